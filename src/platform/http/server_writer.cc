#include "platform/http/server_writer.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <time.h>
#include <unistd.h>

#include "platform/http/date.h"
#include "platform/http/field_check.h"
#include "platform/http/plain_answer.h"
#include "platform/http/sniff.h"
#include "platform/http/spare_bytes.h"
#include "platform/http/status.h"
#include "platform/text/ascii.h"

namespace platform::http {

namespace {

// Formatting the date once per second per thread instead of per response,
// from the kernel's clock as of its last tick: a second's resolution is all
// the field has.
std::string_view currentDate() {
  thread_local std::time_t cachedSecond = 0;
  thread_local std::string cached;
  timespec now;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (now.tv_sec != cachedSecond || cached.empty()) {
    cachedSecond = now.tv_sec;
    cached = FormatHTTPDate(std::chrono::system_clock::from_time_t(now.tv_sec));
  }
  return cached;
}

void appendNumber(std::string& out, std::uint64_t n, int base = 10) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n, base);
  out.append(buf, end);
}

std::optional<std::uint64_t> parseLength(std::string_view text) {
  std::uint64_t n = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

void ServerResponseWriter::Reset(const Request& request, bool keepAlive) {
  request_ = &request;
  headers_.Clear();
  body_.clear();
  wire_.clear();
  status_ = 0;
  version_ = request.version;
  head_ = request.method == "HEAD";
  keepAlive_ = keepAlive;
  committed_ = false;
  gone_ = false;
  closeAfter_ = false;
  framing_ = Framing::None;
  declaredLength_.reset();
  bodyBytes_ = 0;
}

void ServerResponseWriter::Release() {
  constexpr std::size_t kKeep = 4 * 1024;
  request_ = nullptr;
  headers_ = Headers{};
  if (body_.capacity() > kKeep) std::string().swap(body_);
  if (wire_.capacity() > kKeep) std::string().swap(wire_);
}

bool ServerResponseWriter::bodyAllowed() const {
  return status_ != 204 && status_ != 304 && !(status_ >= 100 && status_ < 200);
}

void ServerResponseWriter::WriteHeader(int status) {
  if (status_ != 0) return;
  if (status < 100 || status > 999) status = 500;
  // Informational answers are not offered to handlers; the final status follows.
  if (status < 200) return;
  status_ = status;
  if (!bodyAllowed()) return;
  if (std::string_view cl = headers_.Get("Content-Length"); !cl.empty()) {
    declaredLength_ = parseLength(cl);
    if (!declaredLength_) headers_.Del("Content-Length");
  }
}

bool ServerResponseWriter::count(std::uint64_t& length) {
  bool whole = true;
  if (declaredLength_) {
    std::uint64_t left = *declaredLength_ - bodyBytes_;
    if (length > left) {
      length = left;
      whole = false;
    }
  }
  bodyBytes_ += length;
  return whole;
}

bool ServerResponseWriter::Write(std::string_view bytes) {
  if (gone_) return false;
  if (status_ == 0) WriteHeader(200);
  if (!bodyAllowed() || bytes.empty()) return true;
  std::uint64_t length = bytes.size();
  bool whole = count(length);
  bytes = bytes.substr(0, static_cast<std::size_t>(length));
  if (head_) {
    // Nothing of the body goes out; its start is kept for sniffing the type.
    if (body_.size() < kSniffLength) body_.append(bytes.substr(0, kSniffLength - body_.size()));
    return whole;
  }
  if (!committed_) {
    body_.append(bytes);
    if (body_.size() > kBufferLimit) commit(false);
  } else {
    if (framing_ == Framing::Chunked)
      appendChunk(bytes);
    else
      wire_.append(bytes);
    if (wire_.size() >= kBufferLimit && !out_.Send(wire_)) gone_ = true;
  }
  return !gone_ && whole;
}

bool ServerResponseWriter::WriteFile(std::shared_ptr<const OpenFile> file, std::uint64_t offset, std::uint64_t length) {
  if (gone_) return false;
  if (status_ == 0) WriteHeader(200);
  if (!bodyAllowed() || length == 0) return true;
  // Small regions, and a type still to be sniffed, take the way through Write.
  const bool sniffing = !headers_.Has("Content-Type") && body_.size() < kSniffLength;
  if (length <= kCopyFileLimit || (sniffing && !committed_ && !head_))
    return ResponseWriter::WriteFile(std::move(file), offset, length);
  if (head_) {
    if (sniffing) {
      char start[kSniffLength];
      auto want = std::min<std::uint64_t>(length, kSniffLength - body_.size());
      ssize_t n = ::pread(file->Get(), start, static_cast<std::size_t>(want), static_cast<off_t>(offset));
      if (n > 0) body_.append(start, static_cast<std::size_t>(n));
    }
    return count(length);
  }
  bool whole = count(length);
  if (!committed_) commit(false);
  if (framing_ == Framing::Chunked) {
    appendNumber(wire_, length, 16);
    wire_.append("\r\n");
  }
  if (!gone_ && !wire_.empty() && !out_.Send(wire_)) gone_ = true;
  if (!gone_ && !out_.SendFile(std::move(file), offset, length)) gone_ = true;
  if (framing_ == Framing::Chunked) wire_.append("\r\n");
  return !gone_ && whole;
}

bool ServerResponseWriter::WriteBuffer(std::shared_ptr<const std::string> bytes) {
  if (gone_) return false;
  if (status_ == 0) WriteHeader(200);
  if (!bodyAllowed() || bytes->empty()) return true;
  // Without a declared length the framing of a small body would change, and
  // a type still to be sniffed from bytes written before needs them joined.
  const bool sniffingHeld = !headers_.Has("Content-Type") && !body_.empty() && body_.size() < kSniffLength;
  if (head_ || bytes->size() <= kCopyFileLimit || (!committed_ && (!declaredLength_ || sniffingHeld)))
    return Write(*bytes);
  std::uint64_t length = bytes->size();
  bool whole = count(length);
  if (!committed_) {
    if (body_.empty() && !headers_.Has("Content-Type")) headers_.Set("Content-Type", DetectContentType(*bytes));
    commit(false);
  }
  if (framing_ == Framing::Chunked) {
    appendNumber(wire_, length, 16);
    wire_.append("\r\n");
  }
  if (!gone_ && !wire_.empty() && !out_.Send(wire_)) gone_ = true;
  if (!gone_ && length > 0 && !out_.SendBuffer(std::move(bytes), length)) gone_ = true;
  if (framing_ == Framing::Chunked) wire_.append("\r\n");
  return !gone_ && whole;
}

void ServerResponseWriter::setOwn(std::string_view name, std::string_view value, bool present) {
  if (present)
    headers_.Set(name, value);
  else
    own_[ownCount_++] = {name, value};
}

namespace {

// What the handler set of the fields the writer decides on, found in one
// pass over its list rather than a lookup each.
struct ServerFields {
  bool contentLength = false;
  bool contentType = false;
  bool date = false;
  bool transferEncoding = false;
  bool connection = false;
  bool closeAsked = false;  // the first Connection field says "close"
};

ServerFields serverFields(const Headers& headers) {
  ServerFields found;
  for (const auto& [name, value] : headers) {
    switch (name.size()) {
      case 4: found.date = found.date || text::EqualFoldASCII(name, "Date"); break;
      case 10:
        if (!found.connection && text::EqualFoldASCII(name, "Connection")) {
          found.connection = true;
          found.closeAsked = text::EqualFoldASCII(value, "close");
        }
        break;
      case 12: found.contentType = found.contentType || text::EqualFoldASCII(name, "Content-Type"); break;
      case 14: found.contentLength = found.contentLength || text::EqualFoldASCII(name, "Content-Length"); break;
      case 17:
        found.transferEncoding = found.transferEncoding || text::EqualFoldASCII(name, "Transfer-Encoding");
        break;
      default: break;
    }
  }
  return found;
}

}  // namespace

void ServerResponseWriter::commit(bool last) {
  committed_ = true;
  ownCount_ = 0;
  const bool allowed = bodyAllowed();
  const auto lengthOf = [this](std::uint64_t n) {
    const char* end = std::to_chars(lengthText_, lengthText_ + sizeof lengthText_, n).ptr;
    return std::string_view(lengthText_, static_cast<std::size_t>(end - lengthText_));
  };
  ServerFields set = serverFields(headers_);
  // A handler that saw the method as HEAD (an override) and sent no body:
  // the method on the wire decides the framing, so say there is none.
  if (last && allowed && !head_ && bodyBytes_ == 0 && declaredLength_ && request_ && request_->method == "HEAD") {
    declaredLength_ = 0;
    setOwn("Content-Length", "0", set.contentLength);
  }
  if (set.transferEncoding) headers_.Del("Transfer-Encoding");  // the framing is ours to choose
  if (!allowed) {
    framing_ = Framing::None;
    if (set.contentLength) headers_.Del("Content-Length");
    if (status_ == 304 && set.contentType) {
      headers_.Del("Content-Type");
      set.contentType = false;
    }
  } else if (head_) {
    framing_ = Framing::None;
    if (!declaredLength_ && bodyBytes_ > 0) setOwn("Content-Length", lengthOf(bodyBytes_), set.contentLength);
  } else if (declaredLength_) {
    framing_ = Framing::Length;
  } else if (last) {
    framing_ = Framing::Length;
    setOwn("Content-Length", lengthOf(body_.size()), set.contentLength);
  } else if (version_ >= 11) {
    framing_ = Framing::Chunked;
    setOwn("Transfer-Encoding", "chunked", false);
  } else {
    framing_ = Framing::UntilClose;
    closeAfter_ = true;
  }

  if (allowed && !body_.empty() && !set.contentType) setOwn("Content-Type", DetectContentType(body_), false);
  if (!set.date) setOwn("Date", currentDate(), false);
  if (!keepAlive_ || set.closeAsked) closeAfter_ = true;
  if (last && declaredLength_ && !head_ && bodyBytes_ < *declaredLength_) closeAfter_ = true;
  if (closeAfter_)
    setOwn("Connection", "close", set.connection);
  else if (version_ == 10)
    setOwn("Connection", "keep-alive", set.connection);

  appendHead();
  if (!head_ && allowed) {
    if (framing_ == Framing::Chunked)
      appendChunk(body_);
    else
      wire_.append(body_);
  }
  body_.clear();
  if (!last && !out_.Send(wire_)) gone_ = true;
}

// The head is measured first and then written in place: one size check
// instead of one per piece, and every field's bytes copied once.
void ServerResponseWriter::appendHead() {
  char status[24];
  const auto statusEnd = std::to_chars(status, status + sizeof status, status_).ptr;
  const std::string_view code(status, static_cast<std::size_t>(statusEnd - status));
  const std::string_view reason = StatusText(status_);
  std::size_t size = 9 + code.size() + 1 + (reason.empty() ? 12 + code.size() : reason.size()) + 2 + 2;
  for (const auto& [name, value] : headers_) size += name.size() + 2 + value.size() + 2;
  for (std::size_t i = 0; i < ownCount_; ++i) size += own_[i].name.size() + 2 + own_[i].value.size() + 2;

  if (wire_.empty() && wire_.capacity() <= std::string().capacity()) wire_ = TakeSpareBytes();
  const std::size_t at = wire_.size();
  wire_.reserve(at + size + body_.size());
  wire_.resize_and_overwrite(at + size, [&](char* out, std::size_t) {
    char* p = out + at;
    auto put = [&p](std::string_view bytes) {
      std::memcpy(p, bytes.data(), bytes.size());
      p += bytes.size();
    };
    put(version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
    put(code);
    *p++ = ' ';
    if (reason.empty()) {
      put("status code ");
      put(code);
    } else {
      put(reason);
    }
    put("\r\n");
    // The clean fields lead the list, checked when their run was made.
    const std::size_t clean = headers_.CleanFields();
    const std::string_view cleanBytes = headers_.CleanBytes();
    if (!cleanBytes.empty()) put(cleanBytes);
    std::size_t index = 0;
    for (const auto& [name, value] : headers_) {
      if (index++ < clean) {
        if (!cleanBytes.empty()) continue;
        put(name);
        put(": ");
        put(value);
        put("\r\n");
        continue;
      }
      if (!FieldNameValid(name)) continue;
      put(name);
      put(": ");
      // A line break in a value would let it smuggle in fields of its own.
      // Nearly no value holds one, and memchr looks at many bytes a step.
      char* const start = p;
      put(value);
      if (FieldValueHasBreak(value))
        for (char* c = start; c != p; ++c)
          if (*c == '\r' || *c == '\n' || *c == '\0') *c = ' ';
      put("\r\n");
    }
    for (std::size_t i = 0; i < ownCount_; ++i) {
      put(own_[i].name);
      put(": ");
      put(own_[i].value);
      put("\r\n");
    }
    put("\r\n");
    return static_cast<std::size_t>(p - out);  // less when a field was left out
  });
}

void ServerResponseWriter::appendChunk(std::string_view bytes) {
  if (bytes.empty()) return;  // an empty chunk would end the body
  appendNumber(wire_, bytes.size(), 16);
  wire_.append("\r\n").append(bytes).append("\r\n");
}

void ServerResponseWriter::Finish() {
  if (gone_) {
    wire_.clear();
    out_.Finish(wire_, true);
    return;
  }
  if (status_ == 0) WriteHeader(200);
  if (!committed_) {
    commit(true);
  } else if (framing_ == Framing::Chunked) {
    wire_.append("0\r\n\r\n");
  } else if (framing_ == Framing::UntilClose ||
             (framing_ == Framing::Length && bodyBytes_ < declaredLength_.value_or(0))) {
    closeAfter_ = true;
  }
  out_.Finish(wire_, closeAfter_);
}

void ServerResponseWriter::Abort() {
  if (committed_ || gone_) {
    wire_.clear();
    out_.Finish(wire_, true);
    return;
  }
  headers_.Clear();
  body_.clear();
  status_ = 0;
  declaredLength_.reset();
  bodyBytes_ = 0;
  keepAlive_ = false;
  WritePlainError(*this, 500, "Internal Server Error");
  Finish();
}

}  // namespace platform::http
