// Connections and the listener. Every connection lives on one lane's
// io_context, behind a strand of its own since a lane may be run by more than
// one thread while its handlers block. The handler runs on the lane outside
// the strand, so the strand stays free for the writes a handler waits on.
#include "platform/http/server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include "platform/http/io_threads.h"
#include "platform/http/server_writer.h"
#include "platform/log/log.h"

namespace platform::http {

namespace net = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;
using Strand = net::strand<net::io_context::executor_type>;
using Socket = tcp::socket::rebind_executor<Strand>::other;
using Timer = net::basic_waitable_timer<Clock, net::wait_traits<Clock>, Strand>;

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
// Buffers grown by a large request or response are given back afterwards,
// so that thousands of idle connections stay small.
constexpr std::size_t kKeepCapacity = 64 * 1024;
constexpr auto kLinger = std::chrono::milliseconds(500);

class Connection;

// The parts of the server every connection reads, and the list of live
// connections, which stopping needs to release handlers waiting on them.
struct Shared {
  ServerOptions options;
  Handler handler;
  std::mutex mu;
  std::vector<Connection*> live;
};

// Fills a Request straight from Beast's parser callbacks, with no
// intermediate message object.
class RequestParser final : public bhttp::basic_parser<true> {
 public:
  RequestParser(Request& request, std::size_t maxBody) : request_(request), maxBody_(maxBody) {}

  std::string target;
  bool headerDone = false;
  bool bodyTooLarge = false;

 private:
  void on_request_impl(bhttp::verb, boost::beast::string_view method,
                       boost::beast::string_view requestTarget, int version, error_code&) override {
    request_.method.assign(method.data(), method.size());
    target.assign(requestTarget.data(), requestTarget.size());
    request_.version = static_cast<unsigned>(version);
  }
  void on_response_impl(int, boost::beast::string_view, int, error_code&) override {}
  void on_field_impl(bhttp::field, boost::beast::string_view name, boost::beast::string_view value,
                     error_code&) override {
    request_.header.Add(std::string_view(name.data(), name.size()),
                        std::string_view(value.data(), value.size()));
  }
  void on_header_impl(error_code&) override { headerDone = true; }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    if (length && *length <= maxBody_) request_.body.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(boost::beast::string_view body, error_code& ec) override {
    return append(body, ec);
  }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 error_code& ec) override {
    return append(body, ec);
  }
  void on_finish_impl(error_code&) override {}

  std::size_t append(boost::beast::string_view body, error_code& ec) {
    if (request_.body.size() + body.size() > maxBody_) {
      bodyTooLarge = true;
      ec = bhttp::error::body_limit;
      return 0;
    }
    request_.body.append(body.data(), body.size());
    return body.size();
  }

  Request& request_;
  std::size_t maxBody_;
};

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

std::string plainAnswer(int status, std::string_view text) {
  std::string body = std::to_string(status) + " " + std::string(text);
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
      "Content-Length: {}\r\n\r\n{}",
      status, text, body.size(), body);
}

// A connection moves through phases: Idle (waiting for a request), Reading,
// Handling (the handler runs and writes the response) and Closing. The
// strand owns the socket's reads, the parser and the timer; the handler
// writes the response straight to the socket when it can, so that a quick
// response needs no hop back to the strand. Whatever both sides touch is
// guarded by mu_, and the socket is only closed under it.
class Connection final : public std::enable_shared_from_this<Connection>, public ResponseSink {
 public:
  Connection(Shared& shared, Lane& lane, Socket socket)
      : shared_(shared),
        lane_(lane),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        writer_(*this) {
    const auto& o = shared_.options;
    timerCap_ = std::max(std::min({o.readTimeout, o.writeTimeout, o.idleTimeout}),
                         std::chrono::milliseconds(1));
    std::lock_guard lock(shared_.mu);
    shared_.live.push_back(this);
  }

  ~Connection() override {
    std::lock_guard lock(shared_.mu);
    std::erase(shared_.live, this);
  }

  // From here on the connection's own work runs on its strand.
  void Start() {
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->begin(); });
  }

  // The server is going away: a handler waiting for a write to drain would
  // wait for ever, so let it fail instead.
  void Abandon() {
    {
      std::lock_guard lock(mu_);
      gone_ = true;
    }
    drained_.notify_all();
  }

  // Handler side: the response writer hands its bytes over here.
  bool Send(std::string& bytes) override { return handOver(bytes, false, false); }
  void Finish(std::string& bytes, bool closeAfter) override { handOver(bytes, true, closeAfter); }

 private:
  enum class Phase { Idle, Reading, Handling, Closing };
  // What must happen once a response is complete.
  enum class Next { Nothing, ReadRequest, Linger, Close };

  const ServerOptions& options() const { return shared_.options; }

  void begin() {
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    auto peer = socket_.remote_endpoint(ec);
    if (!ec) remote_ = formatEndpoint(peer);
    idleSince_ = Clock::now();
    ensureTimer(idleSince_ + options().idleTimeout);
    beginRequest();
  }

  // ---- reading a request (strand) ----

  void beginRequest() {
    resetRequest();
    if (readBuf_.size() > 0) {
      markBegun();  // a pipelined request is already here
      parse();
    } else {
      readMore();
    }
  }

  void resetRequest() {
    request_ = Request{};
    request_.remoteAddr = remote_;
    parser_.emplace(request_, options().maxFormBodyBytes);
    parser_->header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(options().maxHeaderBytes, UINT32_MAX)));
    parser_->body_limit(boost::none);  // our own limit, in RequestParser
    parser_->eager(false);             // stop after the header to check it
    begun_ = false;
    headerChecked_ = false;
    continuePending_ = false;
    bodyTooLarge_ = false;
  }

  void markBegun() {
    if (begun_) return;
    begun_ = true;
    readDeadline_ = Clock::now() + options().readTimeout;
    {
      std::lock_guard lock(mu_);
      phase_ = Phase::Reading;
    }
    ensureTimer(readDeadline_);
  }

  void readMore() {
    if (continuePending_) {
      // The client waits for this before it sends the body.
      continuePending_ = false;
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = shared_from_this()](error_code ec, std::size_t) {
                         if (self->closed_) return;
                         if (ec) return self->closeNow();
                         self->readMore();
                       });
      return;
    }
    readPending_ = true;
    socket_.async_read_some(readBuf_.prepare(kReadChunk),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              self->onRead(ec, n);
                            });
  }

  void onRead(error_code ec, std::size_t n) {
    readPending_ = false;
    if (closed_) return;
    if (!ec) readBuf_.commit(n);
    Phase phase;
    {
      std::lock_guard lock(mu_);
      if (phase_ == Phase::Handling) {
        // Read ahead while the handler runs; the handler's side picks it
        // up when the response is done.
        readAheadDone_ = true;
        readFailed_ = static_cast<bool>(ec);
        return;
      }
      phase = phase_;
    }
    if (phase == Phase::Closing) {
      readBuf_.clear();
      if (ec) return closeNow();
      return readMoreToDrop();
    }
    // End of stream, a reset or a timeout: all are ordinary ends of a connection.
    if (ec) return closeNow();
    // A read begun while the previous request was handled brings the next one.
    if (parser_->is_done()) resetRequest();
    markBegun();
    parse();
  }

  void parse() {
    for (;;) {
      if (parser_->is_done()) return dispatch();
      if (readBuf_.size() == 0) return readMore();
      error_code ec;
      std::size_t used = parser_->put(readBuf_.data(), ec);
      readBuf_.consume(used);
      if (ec == bhttp::error::need_more) return readMore();
      if (ec == bhttp::error::header_limit) return reject(431, "Request Header Fields Too Large");
      if (ec == bhttp::error::body_limit && parser_->bodyTooLarge) {
        bodyTooLarge_ = true;
        return dispatch();
      }
      if (ec) return reject(400, "Bad Request");
      if (parser_->headerDone && !headerChecked_) {
        headerChecked_ = true;
        if (!checkHeader()) return;
        parser_->eager(true);
      }
    }
  }

  // False when the request was answered or handed on already.
  bool checkHeader() {
    if (!request_.SetTarget(parser_->target)) {
      reject(400, "Bad Request");
      return false;
    }
    keepAlive_ = parser_->keep_alive();
    writeDeadline_ = Clock::now() + options().writeTimeout;
    auto length = parser_->content_length();
    if (length && *length > options().maxFormBodyBytes) {
      bodyTooLarge_ = true;
      dispatch();
      return false;
    }
    bool hasBody = parser_->chunked() || (length && *length > 0);
    continuePending_ = hasBody && request_.version == 11 &&
                       EqualFold(request_.header.Get("Expect"), "100-continue");
    return true;
  }

  // ---- running the handler (strand hands over, lane runs) ----

  void dispatch() {
    if (bodyTooLarge_) {
      request_.body.clear();
      request_.body.shrink_to_fit();
      request_.bodyTooLarge = true;
      keepAlive_ = false;  // the unread body is still on its way
    }
    if (!headerChecked_) writeDeadline_ = Clock::now() + options().writeTimeout;
    const bool buffered = readBuf_.size() > 0;
    {
      std::lock_guard lock(mu_);
      phase_ = Phase::Handling;
      inFlight_ = false;
      readAheadDone_ = buffered;  // a pipelined request already waits
      readFailed_ = false;
    }
    // From here the write deadline runs, through the handler's time as well.
    ensureTimer(writeDeadline_);
    writer_.Reset(request_, keepAlive_);
    // Deferred to the lane itself, not the strand: it runs on this thread
    // right after the current completion, from the thread's own queue, with
    // no other thread woken.
    net::defer(lane_.context, [self = shared_from_this()] { self->runHandler(); });
    if (!buffered) readMore();
  }

  void runHandler() {
    HandlerScope busy(lane_);
    std::string failure;
    try {
      shared_.handler(writer_, request_);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    if (failure.empty()) {
      writer_.Finish();
      return;
    }
    log::Printf("http: handler failed on {} {}: {}", printable(request_.method),
                printable(request_.path), printable(failure));
    writer_.Abort();
    // Nothing of this request may be touched any more: the strand may
    // already be reading the next one.
  }

  // Handler side of the hand-over. Bytes go straight to the socket while it
  // takes them; the rest is left to the strand, and the next piece waits
  // until it is written, which is what holds back a handler streaming to a
  // slow client. The wait ends at the write deadline at the latest, as the
  // timer that would cut the connection then may itself be held up behind
  // blocked handlers.
  bool handOver(std::string& bytes, bool last, bool closeAfter) {
    std::unique_lock lock(mu_);
    if (!drained_.wait_until(lock, writeDeadline_, [this] { return !inFlight_ || gone_; })) {
      gone_ = true;
      lock.unlock();
      post(Next::Close);
      return false;
    }
    if (gone_) return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(socket_.native_handle(), bytes.data() + sent, bytes.size() - sent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        gone_ = true;
        lock.unlock();
        post(Next::Close);
        return false;
      }
    }
    closeAfter_ = closeAfter;
    last_ = last;
    if (sent == bytes.size()) {
      bytes.clear();
      if (!last) return true;
      Next next = finishLocked();
      lock.unlock();
      post(next);
      return true;
    }
    outgoing_.assign(bytes, sent);
    bytes.clear();
    inFlight_ = true;
    lock.unlock();
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->writeOutgoing(); });
    return true;
  }

  // The response is complete (mu_ held): the phase after it.
  Next finishLocked() {
    if (closeAfter_) {
      phase_ = Phase::Closing;
      return Next::Linger;
    }
    phase_ = Phase::Idle;
    idleSince_ = Clock::now();
    if (!readAheadDone_) return Next::Nothing;  // the pending read carries on
    readAheadDone_ = false;
    return readFailed_ ? Next::Close : Next::ReadRequest;
  }

  void post(Next next) {
    if (next == Next::Nothing) return;
    net::post(socket_.get_executor(), [self = shared_from_this(), next] { self->proceed(next); });
  }

  void proceed(Next next) {
    if (closed_) return;
    switch (next) {
      case Next::Nothing: return;
      case Next::ReadRequest: return beginRequest();
      case Next::Linger: return lingerClose();
      case Next::Close: return closeNow();
    }
  }

  // ---- writing (strand) ----

  void writeOutgoing() {
    if (closed_) return;
    net::async_write(socket_, net::buffer(outgoing_),
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       self->onWritten(ec);
                     });
  }

  void onWritten(error_code ec) {
    if (closed_) return;
    if (ec) return closeNow();
    Next next = Next::Nothing;
    bool last;
    {
      std::lock_guard lock(mu_);
      inFlight_ = false;
      last = last_;
      if (last) next = finishLocked();
    }
    drained_.notify_all();
    if (!last) return;  // the handler may be filling outgoing_ again
    outgoing_.clear();
    if (outgoing_.capacity() > kKeepCapacity) std::string().swap(outgoing_);
    proceed(next);
  }

  // An answer the strand gives by itself; the connection closes after it.
  void reject(int status, std::string_view text) {
    writeDeadline_ = Clock::now() + options().writeTimeout;
    {
      std::lock_guard lock(mu_);
      phase_ = Phase::Handling;
      outgoing_ = plainAnswer(status, text);
      inFlight_ = true;
      last_ = true;
      closeAfter_ = true;
    }
    ensureTimer(writeDeadline_);
    writeOutgoing();
  }

  // Closing at once with unread request bytes would make the kernel reset
  // the connection and the client could lose the response; so stop sending,
  // then read and drop what still comes for a short while.
  void lingerClose() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    lingerDeadline_ = Clock::now() + kLinger;
    ensureTimer(lingerDeadline_);
    // A read still under way owns the buffer's memory; it drains into it.
    if (readPending_) return;
    readBuf_ = {};
    readMoreToDrop();
  }

  void readMoreToDrop() {
    readPending_ = true;
    socket_.async_read_some(readBuf_.prepare(kReadChunk),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              self->onRead(ec, n);
                            });
  }

  void closeNow() {
    if (closed_) return;
    closed_ = true;
    {
      std::lock_guard lock(mu_);
      error_code ignored;
      socket_.close(ignored);
      gone_ = true;
    }
    timer_.cancel();
    drained_.notify_all();
  }

  // ---- deadlines (strand) ----
  // One timer per connection, re-armed lazily: it fires at least every
  // shortest-timeout interval and then compares the clock with the deadline
  // of the phase the connection is in, so moving a deadline later costs
  // nothing and the handler's side never touches the timer.

  Clock::time_point currentDeadline() {
    std::lock_guard lock(mu_);
    switch (phase_) {
      case Phase::Idle: return idleSince_ + options().idleTimeout;
      case Phase::Reading: return readDeadline_;
      case Phase::Handling: return writeDeadline_;
      case Phase::Closing: return lingerDeadline_;
    }
    return Clock::now();
  }

  void ensureTimer(Clock::time_point at) {
    if (!timerArmed_ || at < timerExpiry_) armTimer(at);
  }

  void armTimer(Clock::time_point at) {
    at = std::min(at, Clock::now() + timerCap_);
    timerArmed_ = true;
    timerExpiry_ = at;
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this(), generation = ++timerGeneration_](error_code) {
      self->onTimer(generation);
    });
  }

  void onTimer(std::uint64_t generation) {
    if (generation != timerGeneration_ || closed_) return;
    timerArmed_ = false;
    Clock::time_point deadline = currentDeadline();
    if (Clock::now() >= deadline) return closeNow();
    armTimer(deadline);
  }

  Shared& shared_;
  Lane& lane_;
  Socket socket_;
  Timer timer_;
  std::string remote_;

  // The strand only.
  boost::beast::flat_buffer readBuf_;
  Request request_;
  std::optional<RequestParser> parser_;
  bool readPending_ = false;
  bool begun_ = false;
  bool headerChecked_ = false;
  bool continuePending_ = false;
  bool bodyTooLarge_ = false;
  bool keepAlive_ = true;
  bool closed_ = false;
  Clock::time_point readDeadline_{};
  Clock::time_point writeDeadline_{};  // also read by the handler's side, set before it runs
  Clock::time_point lingerDeadline_{};
  Clock::time_point timerExpiry_{};
  std::chrono::milliseconds timerCap_{};
  bool timerArmed_ = false;
  std::uint64_t timerGeneration_ = 0;

  // The handler's thread only, between dispatch and the end of the response.
  ServerResponseWriter writer_;

  // Shared between the two sides.
  std::mutex mu_;
  std::condition_variable drained_;
  Phase phase_ = Phase::Idle;
  Clock::time_point idleSince_{};
  std::string outgoing_;  // bytes the strand is writing
  bool inFlight_ = false;
  bool last_ = false;
  bool closeAfter_ = false;
  bool readAheadDone_ = false;
  bool readFailed_ = false;
  bool gone_ = false;
};

bool transientAcceptError(const error_code& ec) {
  namespace errc = boost::system::errc;
  return ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system ||
         ec == errc::no_buffer_space || ec == errc::not_enough_memory ||
         ec == errc::connection_aborted || ec == errc::protocol_error ||
         ec == errc::operation_not_permitted || ec == errc::interrupted;
}

std::string displayAddress(const std::string& host, std::int64_t port) {
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

}  // namespace

class Server::Impl {
 public:
  Impl(ServerOptions options, Handler handler)
      : shared_{.options = options, .handler = std::move(handler), .mu = {}, .live = {}},
        threads_({.lanes = options.ioThreads != 0 ? options.ioThreads
                                                  : std::max(std::thread::hardware_concurrency(), 1u),
                  .maxExtra = options.maxExtraThreads}) {
    retryTimer_.emplace(threads_[0].context);
  }

  Result<void> Listen() {
    const auto& o = shared_.options;
    std::string address = displayAddress(o.host, o.port);
    if (o.port < 0 || o.port > 65535)
      return Fail(fmt::format("listen tcp {}: address {}: invalid port", address, o.port));
    auto port = static_cast<std::uint16_t>(o.port);

    tcp::endpoint endpoint;
    if (o.host.empty()) {
      endpoint = tcp::endpoint(tcp::v6(), port);
    } else {
      error_code ec;
      tcp::resolver resolver(threads_[0].context);
      auto results = resolver.resolve(o.host, std::to_string(port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
      if (ec) return Fail(fmt::format("listen tcp {}: lookup {}: {}", address, o.host, ec.message()));
      // Prefer IPv4, as "localhost" usually means 127.0.0.1 to the clients.
      auto it = std::find_if(results.begin(), results.end(),
                             [](const auto& r) { return r.endpoint().address().is_v4(); });
      endpoint = (it != results.end() ? *it : *results.begin()).endpoint();
    }

    acceptor_.emplace(threads_[0].context);
    error_code ec;
    auto fail = [&](std::string_view step) {
      acceptor_.reset();
      return Fail(fmt::format("listen tcp {}: {}: {}", address, step, ec.message()));
    };
    acceptor_->open(endpoint.protocol(), ec);
    if (ec && o.host.empty()) {
      // No IPv6 on this machine: all IPv4 interfaces instead.
      endpoint = tcp::endpoint(tcp::v4(), port);
      ec.clear();
      acceptor_->open(endpoint.protocol(), ec);
    }
    if (ec) return fail("socket");
    acceptor_->set_option(net::socket_base::reuse_address(true), ec);
    if (endpoint.protocol() == tcp::v6() && o.host.empty())
      acceptor_->set_option(net::ip::v6_only(false), ec);
    ec.clear();
    acceptor_->bind(endpoint, ec);
    if (ec) return fail("bind");
    acceptor_->listen(net::socket_base::max_listen_connections, ec);
    if (ec) return fail("listen");
    port_ = acceptor_->local_endpoint(ec).port();
    return {};
  }

  std::uint16_t Port() const { return port_; }

  Result<void> Serve() {
    if (!acceptor_) return Fail("http: Serve called before Listen");
    net::post(threads_[0].context, [this] { accept(); });
    threads_.Run();
    std::lock_guard lock(mu_);
    if (!serveError_.empty()) return Fail(serveError_);
    return {};
  }

  void Stop() {
    threads_.Stop();
    // A handler waiting for its writes would wait for ever on a stopped lane.
    std::lock_guard lock(shared_.mu);
    for (Connection* c : shared_.live) c->Abandon();
  }

  std::size_t ThreadCount() const { return threads_.ThreadCount(); }

  ~Impl() { Stop(); }

 private:
  void accept() {
    Lane& lane = threads_[nextLane_++ % threads_.Size()];
    acceptor_->async_accept(net::make_strand(lane.context), [this, &lane](error_code ec, Socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        if (!transientAcceptError(ec)) {
          {
            std::lock_guard lock(mu_);
            serveError_ = fmt::format("accept tcp: {}", ec.message());
          }
          Stop();
          return;
        }
        // Out of descriptors or similar: wait a little and try again.
        log::Printf("http: Accept error: {}; retrying in {}ms", ec.message(), retryDelay_.count());
        retryTimer_->expires_after(retryDelay_);
        retryTimer_->async_wait([this](error_code e) {
          if (!e) accept();
        });
        retryDelay_ = std::min(retryDelay_ * 2, std::chrono::milliseconds(1000));
        return;
      }
      retryDelay_ = std::chrono::milliseconds(5);
      auto connection = std::make_shared<Connection>(shared_, lane, std::move(socket));
      connection->Start();
      accept();
    });
  }

  Shared shared_;
  // Declared after shared_: connections still queued in the lanes when they
  // are destroyed take themselves off shared_'s list.
  IoThreads threads_;
  std::optional<tcp::acceptor> acceptor_;
  std::optional<net::steady_timer> retryTimer_;
  std::size_t nextLane_ = 0;
  std::chrono::milliseconds retryDelay_{5};
  std::uint16_t port_ = 0;
  std::mutex mu_;
  std::string serveError_;
};

Server::Server(ServerOptions options, Handler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}
Server::~Server() = default;
Result<void> Server::Listen() { return impl_->Listen(); }
std::uint16_t Server::Port() const { return impl_->Port(); }
Result<void> Server::Serve() { return impl_->Serve(); }
void Server::Stop() { impl_->Stop(); }
std::size_t Server::ThreadCount() const { return impl_->ThreadCount(); }

}  // namespace platform::http
