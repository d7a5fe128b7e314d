#include "platform/http/chunked_body.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/http/request_bytes.h"
#include "platform/http/request_head.h"

namespace platform::http {

namespace {

using request_bytes::Blank;
using request_bytes::Is;

const char* skipBlanks(const char* p, const char* end) {
  while (p != end && Blank(*p)) ++p;
  return p;
}

const char* skipToken(const char* p, const char* end) {
  while (p != end && Is(*p, request_bytes::kToken)) ++p;
  return p;
}

unsigned hexDigit(char c) {
  if (c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Past the quoted string whose opening quote is before `p`, or null.
const char* quotedString(const char* p, const char* end) {
  while (p != end) {
    const char c = *p++;
    if (c == '"') return p;
    if (c == '\\') {
      if (p == end || !Is(*p, request_bytes::kValue)) return nullptr;
      ++p;
    } else if (!Is(c, request_bytes::kQuoted)) {
      return nullptr;
    }
  }
  return nullptr;
}

// A chunk-size line without its CRLF: the size in hex, then extensions
// ";name" or ";name=value" (a token or a quoted string) with blanks allowed
// around ";" and "=". Nothing else may stand in it, no control byte least
// of all: a proxy that took a bare LF in it for the line's end would read
// the rest of the body differently.
bool chunkSize(std::string_view line, std::uint64_t& size) {
  const char* p = line.data();
  const char* const end = p + line.size();
  const char* const digits = p;
  size = 0;
  for (; p != end && Is(*p, request_bytes::kHex); ++p) {
    if (size > std::numeric_limits<std::uint64_t>::max() >> 4) return false;
    size = size << 4 | hexDigit(*p);
  }
  if (p == digits) return false;
  while (p != end) {
    p = skipBlanks(p, end);
    if (p == end || *p != ';') return false;
    p = skipBlanks(p + 1, end);
    const char* const name = p;
    p = skipToken(p, end);
    if (p == name) return false;
    const char* const nameEnd = p;
    p = skipBlanks(p, end);
    if (p == end) return p == nameEnd;  // no blanks at the line's end
    if (*p != '=') continue;            // the next extension, or a fault
    p = skipBlanks(p + 1, end);
    if (p != end && *p == '"') {
      p = quotedString(p + 1, end);
      if (p == nullptr) return false;
    } else {
      const char* const value = p;
      p = skipToken(p, end);
      if (p == value) return false;
    }
  }
  return true;
}

}  // namespace

void ChunkedBody::Begin() {
  state_ = State::SizeLine;
  remaining_ = 0;
  scanned_ = 0;
}

ChunkedBody::Step ChunkedBody::Read(std::string_view bytes, std::string& body, const Limits& limits,
                                    std::size_t& used) {
  used = 0;
  for (;;) {
    const std::string_view rest = bytes.substr(used);
    switch (state_) {
      case State::SizeLine:
        if (Step step; !sizeLine(rest, body, limits, used, step)) return step;
        break;
      case State::Data: {
        if (rest.empty()) return Step::NeedMore;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, rest.size()));
        body.append(rest.data(), n);
        used += n;
        remaining_ -= n;
        if (remaining_ != 0) return Step::NeedMore;
        state_ = State::DataEnd;
        break;
      }
      case State::DataEnd:
        if (rest.size() < 2) return rest.empty() || rest[0] == '\r' ? Step::NeedMore : Step::Bad;
        if (rest[0] != '\r' || rest[1] != '\n') return Step::Bad;
        used += 2;
        state_ = State::SizeLine;
        break;
      case State::Trailer:
        if (Step step; !trailer(rest, limits, used, step)) return step;
        break;
      case State::Done: return Step::Complete;
    }
  }
}

// The line's end is found by its CR, so that a CR alone is refused as soon
// as the byte after it comes.
bool ChunkedBody::sizeLine(std::string_view bytes, std::string& body, const Limits& limits, std::size_t& used,
                           Step& step) {
  const std::string_view window = bytes.substr(0, limits.maxLineBytes);
  const std::size_t from = std::min(scanned_, window.size());
  const void* const found = std::memchr(window.data() + from, '\r', window.size() - from);
  const bool full = window.size() == limits.maxLineBytes;
  const std::size_t cr =
      found == nullptr ? window.size() : static_cast<std::size_t>(static_cast<const char*>(found) - window.data());
  if (cr + 1 >= window.size()) {
    step = full ? Step::Bad : Step::NeedMore;
    scanned_ = cr;
    return false;
  }
  std::uint64_t size = 0;
  if (window[cr + 1] != '\n' || !chunkSize(window.substr(0, cr), size)) {
    step = Step::Bad;
    return false;
  }
  used += cr + 2;
  scanned_ = 0;
  if (size == 0) {
    state_ = State::Trailer;
    return true;
  }
  if (size > limits.maxBodyBytes - body.size()) {
    step = Step::BodyTooLarge;
    return false;
  }
  remaining_ = size;
  state_ = State::Data;
  return true;
}

bool ChunkedBody::trailer(std::string_view bytes, const Limits& limits, std::size_t& used, Step& step) {
  step = Step::NeedMore;
  if (bytes.size() < 2) return false;
  std::size_t end = 2;
  if (bytes[0] == '\r') {
    if (bytes[1] != '\n') {
      step = Step::Bad;
      return false;
    }
  } else {
    const std::string_view window = bytes.substr(0, limits.maxTrailerBytes);
    end = FindBlankLine(window, scanned_);
    if (end == std::string_view::npos) {
      if (window.size() == limits.maxTrailerBytes) step = Step::TrailerTooLarge;
      scanned_ = window.size();
      return false;
    }
    if (!CheckTrailer(window.substr(0, end))) {
      step = Step::Bad;
      return false;
    }
  }
  used += end;
  state_ = State::Done;
  return true;
}

}  // namespace platform::http
