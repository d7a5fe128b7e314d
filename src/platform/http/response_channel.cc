#include "platform/http/response_channel.h"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include "platform/http/socket_calls.h"
#include "platform/http/spare_bytes.h"

namespace platform::http {

namespace {

// Small pieces (a head before a file) wait for the rest of the response, so
// that a response goes out in as few writes as it can.
constexpr std::uint64_t kWriteAt = 16 * 1024;
constexpr int kGather = 16;
constexpr std::size_t kSendfileStep = std::size_t{1} << 30;

}  // namespace

bool ResponseChannel::admit(std::uint64_t length) {
  if (closed_.load(std::memory_order_acquire)) return false;
  if (queued_.fetch_add(length, std::memory_order_relaxed) + length <= maxQueued_) return true;
  // The client reads far slower than the handler writes: the response is
  // given up rather than held in memory without bound.
  net::dispatch(socket_.get_executor(), [this, owner = owner_.lock()] { fail(); });
  return false;
}

bool ResponseChannel::Send(std::string& bytes) {
  const std::uint64_t length = bytes.size();
  if (!admit(length)) {
    bytes.clear();
    return false;
  }
  Piece piece{.bytes = std::move(bytes), .shared = nullptr, .file = nullptr, .offset = 0, .length = length};
  bytes.clear();
  net::dispatch(socket_.get_executor(), [this, owner = owner_.lock(), piece = std::move(piece)]() mutable {
    put(std::move(piece), false, false);
  });
  return true;
}

bool ResponseChannel::SendFile(std::shared_ptr<const OpenFile> file, std::uint64_t offset, std::uint64_t length) {
  if (!admit(0)) return false;  // the file's bytes never sit in memory
  Piece piece{.bytes = {}, .shared = nullptr, .file = std::move(file), .offset = offset, .length = length};
  net::dispatch(socket_.get_executor(), [this, owner = owner_.lock(), piece = std::move(piece)]() mutable {
    put(std::move(piece), false, false);
  });
  return true;
}

bool ResponseChannel::SendBuffer(std::shared_ptr<const std::string> bytes, std::uint64_t length) {
  if (!admit(0)) return false;  // shared, not the connection's own
  Piece piece{.bytes = {}, .shared = std::move(bytes), .file = nullptr, .offset = 0, .length = length};
  net::dispatch(socket_.get_executor(), [this, owner = owner_.lock(), piece = std::move(piece)]() mutable {
    put(std::move(piece), false, false);
  });
  return true;
}

void ResponseChannel::Finish(std::string& bytes, bool closeAfter) {
  const std::uint64_t length = bytes.size();
  queued_.fetch_add(length, std::memory_order_relaxed);
  Piece piece{.bytes = std::move(bytes), .shared = nullptr, .file = nullptr, .offset = 0, .length = length};
  bytes.clear();
  // A handler's task runs on the lane's thread: then the caller holds the
  // connection, and the piece goes straight on.
  if (socket_.get_executor().running_in_this_thread()) return put(std::move(piece), true, closeAfter);
  net::dispatch(socket_.get_executor(), [this, owner = owner_.lock(), piece = std::move(piece), closeAfter]() mutable {
    put(std::move(piece), true, closeAfter);
  });
}

void ResponseChannel::Begin() {
  finished_ = false;
  closeAfter_ = false;
  queued_.store(0, std::memory_order_relaxed);
}

void ResponseChannel::Answer(std::string bytes, bool closeAfter) {
  const std::uint64_t length = bytes.size();
  queued_.fetch_add(length, std::memory_order_relaxed);
  put({.bytes = std::move(bytes), .shared = nullptr, .file = nullptr, .offset = 0, .length = length}, true, closeAfter);
}

void ResponseChannel::Close() {
  closed_.store(true, std::memory_order_release);
  pieces_.clear();
  front_ = 0;
  pending_ = 0;
  finished_ = false;
}

void ResponseChannel::Release() {
  if (pieces_.capacity() > 8) std::vector<Piece>().swap(pieces_);
}

std::optional<bool> ResponseChannel::Unhold() {
  held_ = false;
  std::optional<bool> sent = heldSent_;
  heldSent_.reset();
  if (closed_.load(std::memory_order_relaxed)) return std::nullopt;
  return sent;
}

void ResponseChannel::put(Piece piece, bool last, bool closeAfter) {
  if (closed_.load(std::memory_order_relaxed)) return;
  if (piece.length > 0) {
    pending_ += piece.length;
    pieces_.push_back(std::move(piece));
  }
  if (last) {
    finished_ = true;
    closeAfter_ = closeAfter;
  }
  if (!waiting_ && (finished_ || pending_ >= kWriteAt)) pump();
}

void ResponseChannel::pump() {
  while (front_ < pieces_.size()) {
    bool progressed = pieces_[front_].file ? writeFile(pieces_[front_]) : writeBytes();
    if (!progressed) return;  // waiting for the socket, or failed
  }
  pieces_.clear();
  front_ = 0;
  pending_ = 0;
  if (!finished_) return;
  finished_ = false;
  if (held_) {
    heldSent_ = closeAfter_;
    return;
  }
  // From the lane's queue, never from inside a call of the handler's
  // thread, which may still be on its way out of the writer.
  net::post(socket_.get_executor(), [this, owner = owner_.lock(), close = closeAfter_] {
    if (!closed_.load(std::memory_order_relaxed)) events_.sent(close);
  });
}

std::string_view ResponseChannel::rest(const Piece& piece) {
  std::string_view all =
      piece.shared ? std::string_view(*piece.shared).substr(0, piece.length) : std::string_view(piece.bytes);
  return all.substr(static_cast<std::size_t>(piece.offset));
}

bool ResponseChannel::writeBytes() {
  iovec iov[kGather];
  int count = 0;
  std::size_t i = front_;
  for (; i < pieces_.size() && count < kGather && !pieces_[i].file; ++i) {
    std::string_view r = rest(pieces_[i]);
    iov[count++] = {const_cast<char*>(r.data()), r.size()};
  }
  // A file region follows: let the kernel join the head to its first bytes.
  int flags = MSG_NOSIGNAL | (i < pieces_.size() && pieces_[i].file ? MSG_MORE : 0);
  ssize_t n = SendPieces(socket_.native_handle(), iov, static_cast<std::size_t>(count), flags);
  if (n < 0) {
    if (errno == EINTR) return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitWritable();
      return false;
    }
    fail();
    return false;
  }
  auto left = static_cast<std::size_t>(n);
  std::uint64_t own = 0;
  while (left > 0) {
    Piece& p = pieces_[front_];
    std::size_t unwritten = rest(p).size();
    std::size_t take = std::min(unwritten, left);
    p.offset += take;
    left -= take;
    if (!p.shared) own += take;
    if (take == unwritten) {
      GiveSpareBytes(std::move(p.bytes));
      p.shared.reset();
      ++front_;
    }
  }
  queued_.fetch_sub(own, std::memory_order_relaxed);
  return true;
}

bool ResponseChannel::writeFile(Piece& piece) {
  auto offset = static_cast<off_t>(piece.offset);
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.length, kSendfileStep));
  ssize_t n = ::sendfile(socket_.native_handle(), piece.file->Get(), &offset, want);
  if (n > 0) {
    piece.offset += static_cast<std::uint64_t>(n);
    piece.length -= static_cast<std::uint64_t>(n);
    if (piece.length == 0) {
      piece.file.reset();
      ++front_;
    }
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    waitWritable();
    return false;
  }
  fail();  // the file ended early (it shrank) or cannot be read
  return false;
}

void ResponseChannel::waitWritable() {
  waiting_ = true;
  socket_.async_wait(tcp::socket::wait_write, [this, owner = owner_.lock()](error_code ec) {
    waiting_ = false;
    if (closed_.load(std::memory_order_relaxed)) return;
    if (ec) return fail();
    pump();
  });
}

void ResponseChannel::fail() {
  if (closed_.load(std::memory_order_relaxed)) return;
  Close();
  events_.failed();
}

}  // namespace platform::http
