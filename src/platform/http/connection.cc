#include "platform/http/connection.h"

#include <cerrno>
#include <memory>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "platform/http/plain_answer.h"
#include "platform/http/socket_calls.h"
#include "platform/log/log.h"
#include "platform/task/task.h"

namespace platform::http {

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr auto kLinger = std::chrono::milliseconds(500);

std::string formatEndpoint(const tcp::endpoint& ep) {
  net::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
  std::string ip = a.to_string();
  if (a.is_v6()) ip = "[" + ip + "]";
  return ip + ":" + std::to_string(ep.port());
}

// Control characters in a logged path would forge log lines of their own.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f)
      out += fmt::format("\\x{:02x}", c);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

Connection::Connection(const ConnectionSettings& settings, lanes::Lane& lane, Socket socket)
    : settings_(settings),
      lane_(lane),
      socket_(std::move(socket)),
      deadline_(socket_.get_executor(), [this] { closeNow(); }),
      reader_({.maxHeaderBytes = settings.options.maxHeaderBytes, .maxBodyBytes = settings.options.maxFormBodyBytes}),
      channel_(socket_, settings.options.maxQueuedBytes,
               {.sent = [this](bool closeAfter) { onSent(closeAfter); }, .failed = [this] { closeNow(); }}),
      writer_(channel_),
      acceptedAt_(CoarseNow()) {}

void Connection::Start() {
  deadline_.Bind(weak_from_this());
  channel_.Bind(weak_from_this());
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->begin(); });
}

void Connection::begin() {
  error_code ec;
  socket_.set_option(tcp::no_delay(true), ec);
  socket_.native_non_blocking(true, ec);  // the channel's own writes must never block
  auto peer = socket_.remote_endpoint(ec);
  if (!ec) remote_ = formatEndpoint(peer);
  ReadWatch& watch = ReadWatch::Of(lane_.context);
  if (watch.Watch(socket_.native_handle(), *this, ticket_)) watch_ = &watch;
  readRequest();
}

// ---- Reading ----

void Connection::readRequest() {
  state_ = State::Reading;
  request_.remoteAddr = remote_;
  reader_.Begin(request_);
  begun_ = reader_.Buffered();  // a pipelined request is already here
  if (first_)
    deadline_.Set(acceptedAt_ + options().readTimeout);
  else
    deadline_.Set(CoarseNow() + (begun_ ? options().readTimeout : options().idleTimeout));
  if (begun_)
    parse();
  else
    readMore();
}

void Connection::readMore() {
  if (reader_.TakeContinue()) {
    // The client waits for this before it sends the body.
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       if (self->state_ != State::Reading) return;
                       if (ec) return self->closeNow();
                       self->readMore();
                     });
    return;
  }
  if (watch_ == nullptr) {
    socket_.async_read_some(reader_.Buffer().prepare(kReadChunk),
                            [self = shared_from_this()](error_code ec, std::size_t n) { self->onRead(ec, n); });
    return;
  }
  if (!watch_->Ready(ticket_)) return watch_->Await(ticket_, shared_from_this());
  // More bytes right after a read that filled its room, as in a long body:
  // through the lane's queue, so that the stack does not grow with them.
  if (receiving_) return net::post(socket_.get_executor(), [self = shared_from_this()] { self->receive(); });
  receive();
}

// Straight from the socket: a read that comes back short has emptied it,
// and the next one waits for the lane's watch to report new bytes.
void Connection::receive() {
  if (state_ != State::Reading) return;
  const net::mutable_buffer room = reader_.Buffer().prepare(kReadChunk);
  ssize_t n;
  do {
    n = ReceiveSome(socket_.native_handle(), room.data(), room.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    watch_->Emptied(ticket_);
    return readMore();
  }
  // End of stream or a reset: both are ordinary ends of a connection.
  if (n <= 0) return closeNow();
  const auto got = static_cast<std::size_t>(n);
  if (got < room.size()) watch_->Emptied(ticket_);
  receiving_ = true;
  received(got);
  receiving_ = false;
}

void Connection::Readable() { receive(); }

void Connection::onRead(error_code ec, std::size_t n) {
  if (state_ == State::Closed) return;
  if (state_ == State::Lingering) {
    reader_.Buffer().clear();
    return ec ? closeNow() : drain();
  }
  // End of stream, a reset or a timeout: all are ordinary ends of a connection.
  if (ec) return closeNow();
  received(n);
}

void Connection::received(std::size_t n) {
  reader_.Buffer().commit(n);
  if (!begun_) {
    begun_ = true;
    if (!first_) deadline_.Set(CoarseNow() + options().readTimeout);
  }
  parse();
}

void Connection::parse() {
  switch (reader_.Parse()) {
    case RequestReader::Step::NeedMore: return readMore();
    case RequestReader::Step::Complete: return dispatch(false);
    case RequestReader::Step::BodyTooLarge: return dispatch(true);
    case RequestReader::Step::BadRequest: return answer(400, "Bad Request");
    case RequestReader::Step::HeaderTooLarge: return answer(431, "Request Header Fields Too Large");
  }
}

// ---- Handling ----

void Connection::dispatch(bool bodyTooLarge) {
  if (bodyTooLarge) {
    std::string().swap(request_.body);
    request_.bodyTooLarge = true;
  }
  state_ = State::Handling;
  lane_.inFlight.fetch_add(1, std::memory_order_relaxed);
  // The write deadline runs from the header, through the handler's time too.
  deadline_.Set(reader_.HeaderAt().value_or(CoarseNow()) + options().writeTimeout);
  channel_.Begin();
  writer_.Reset(request_, reader_.KeepAlive() && !lane_.draining.load(std::memory_order_relaxed));
  // At once, on this thread: a hand-over through the lane's queue would cost
  // a turn of its event loop (a poll of epoll among them) for each request.
  runHandler();
}

// A task of its own, so that a handler that waits suspends rather than
// holding the lane's thread.
void Connection::runHandler() {
  // The task holds the connection through handlerHold_, which it takes over
  // at once: a function capturing only `this` needs no allocation.
  handlerHold_ = shared_from_this();
  // A handler that answers without waiting has its response on the wire by
  // the time the task returns: the next request is read right after it,
  // unless this runs inside such a read already (pipelined requests), which
  // goes through the lane's queue so that the stack does not grow with them.
  const bool direct = !sending_;
  if (direct) channel_.Hold();
  task::Start(lane_.context, [this] { handle(); });
  if (!direct) return;
  const std::optional<bool> sent = channel_.Unhold();
  if (!sent) return;
  sending_ = true;
  onSent(*sent);
  sending_ = false;
}

void Connection::handle() {
  const std::shared_ptr<Connection> self = std::move(handlerHold_);
  std::string failure;
  try {
    settings_.handler(writer_, request_);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  if (failure.empty()) return writer_.Finish();
  log::Printf("http: handler failed on {} {}: {}", printable(request_.method), printable(request_.path),
              printable(failure));
  writer_.Abort();
  // Nothing of this request may be touched any more: the connection may
  // already be reading the next one.
}

// An answer the connection gives by itself; it closes after it.
void Connection::answer(int status, std::string_view text) {
  state_ = State::Handling;
  lane_.inFlight.fetch_add(1, std::memory_order_relaxed);
  deadline_.Set(CoarseNow() + options().writeTimeout);
  channel_.Begin();
  channel_.Answer(PlainAnswerBytes(status, text, reader_.ForHead()), true);
}

// The response is on the wire: what the request held goes back at once, not
// when the next request comes, so that idle connections stay small.
void Connection::onSent(bool closeAfter) {
  if (state_ != State::Handling) return;
  lane_.inFlight.fetch_sub(1, std::memory_order_relaxed);
  writer_.Release();
  reader_.Release();
  channel_.Release();
  // Destroyed and made anew in place: assigning an empty Request would keep
  // the capacity of its strings (a moved-in short string is copied into
  // them), and moving it out first costs a third request's worth of moves.
  std::destroy_at(&request_);
  std::construct_at(&request_);
  if (closeAfter) return linger();
  first_ = false;
  readRequest();
}

// ---- Lingering and closing ----

// Closing at once with unread request bytes would make the kernel reset the
// connection and the client could lose the response; so stop sending, then
// read and drop what still comes for a short while.
void Connection::linger() {
  state_ = State::Lingering;
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  deadline_.Set(CoarseNow() + kLinger);
  reader_.Buffer().clear();
  drain();
}

void Connection::drain() {
  socket_.async_read_some(reader_.Buffer().prepare(kReadChunk),
                          [self = shared_from_this()](error_code ec, std::size_t n) { self->onRead(ec, n); });
}

void Connection::closeNow() {
  if (state_ == State::Closed) return;
  if (state_ == State::Handling) lane_.inFlight.fetch_sub(1, std::memory_order_relaxed);
  state_ = State::Closed;
  if (watch_ != nullptr) watch_->Unwatch(ticket_);
  watch_ = nullptr;
  error_code ignored;
  socket_.close(ignored);
  deadline_.Cancel();
  channel_.Close();
}

}  // namespace platform::http
