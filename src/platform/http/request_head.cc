#include "platform/http/request_head.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "platform/http/request_bytes.h"
#include "platform/text/ascii.h"
#include "platform/text/words.h"

namespace platform::http {

namespace {

using request_bytes::Blank;
using request_bytes::Is;

inline const char* skip(const char* p, const char* end, request_bytes::Class k) {
  while (p != end && Is(*p, k)) ++p;
  return p;
}

inline const char* skipBlanks(const char* p, const char* end) {
  while (p != end && Blank(*p)) ++p;
  return p;
}

inline const char* trimBack(const char* first, const char* last) {
  while (last != first && Blank(last[-1])) --last;
  return last;
}

// Targets and values are most of a head's bytes, and nearly all of them are
// printable ASCII: eight bytes at a time, the first that is not (a control,
// DEL, or a space in a target) found from the word's bits. Borrows only run
// towards later bytes, so the lowest bit set marks a true one.
using text::words::BelowOrDEL;

inline const char* firstStop(const char* p, std::uint64_t found) { return p + std::countr_zero(found) / 8; }

inline const char* skipTarget(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    if (const std::uint64_t found = BelowOrDEL(text::words::Load(p), 0x21); found != 0) return firstStop(p, found);
  }
  return skip(p, end, request_bytes::kTarget);
}

// A tab is a value's byte too, and the only control that is.
inline const char* skipValue(const char* p, const char* end) {
  while (end - p >= 8) {
    const std::uint64_t found = BelowOrDEL(text::words::Load(p), 0x20);
    if (found == 0) {
      p += 8;
      continue;
    }
    p = firstStop(p, found);
    if (*p != '\t') return p;
    ++p;
  }
  return skip(p, end, request_bytes::kValue);
}

// A field's line ends at `p` in CRLF, and the byte after it must be in to
// tell whether the next line continues the field.
inline HeadParse lineEnd(const char* p, const char* end) {
  if (p == end) return HeadParse::NeedMore;
  if (*p != '\r') return HeadParse::Bad;
  if (end - p < 2) return HeadParse::NeedMore;
  if (p[1] != '\n') return HeadParse::Bad;
  return end - p < 3 ? HeadParse::NeedMore : HeadParse::Complete;
}

// What has come of "HTTP/1.0\r\n" or "HTTP/1.1\r\n", when not all of it.
bool versionSoFar(const char* p, const char* end) {
  static constexpr std::string_view kShape = "HTTP/1.?\r\n";
  for (std::size_t i = 0; p + i != end; ++i) {
    const char c = p[i];
    if (kShape[i] == '?' ? (c != '0' && c != '1') : c != kShape[i]) return false;
  }
  return true;
}

// The version and the CRLF after it, whole: 10 for HTTP/1.0, 11 for
// HTTP/1.1, 0 for anything else.
unsigned version(const char* p) {
  if (p[8] != '\r' || p[9] != '\n') return 0;
  if (std::memcmp(p, "HTTP/1.1", 8) == 0) return 11;
  if (std::memcmp(p, "HTTP/1.0", 8) == 0) return 10;
  return 0;
}

HeadParse requestLine(const char*& p, const char* end, Request& request, Head& head) {
  const char* const method = p;
  p = skip(p, end, request_bytes::kToken);
  if (p == end) return HeadParse::NeedMore;
  if (*p != ' ' || p == method) return HeadParse::Bad;
  const char* const methodEnd = p++;
  const char* const target = p;
  p = skipTarget(p, end);
  if (p == end) return HeadParse::NeedMore;
  if (*p != ' ' || p == target) return HeadParse::Bad;
  head.target = std::string_view(target, static_cast<std::size_t>(p - target));
  ++p;
  if (end - p < 10) return versionSoFar(p, end) ? HeadParse::NeedMore : HeadParse::Bad;
  const unsigned v = version(p);
  if (v == 0) return HeadParse::Bad;
  // Most requests are GETs, which a new Request says already.
  const std::string_view name(method, static_cast<std::size_t>(methodEnd - method));
  if (request.method != name) request.method.assign(name);
  request.version = v;
  p += 10;
  head.lineDone = true;
  return HeadParse::Complete;
}

// The connection options that decide whether the connection stays: a list
// of tokens, empty elements allowed. Anything else refuses the request.
bool connectionOptions(std::string_view value, Head* head) {
  const char* p = value.data();
  const char* const end = p + value.size();
  bool needComma = false;
  for (;;) {
    p = skipBlanks(p, end);
    if (p == end) return true;
    if (*p == ',') {
      needComma = false;
      ++p;
      continue;
    }
    if (needComma || !Is(*p, request_bytes::kToken)) return false;
    const char* const option = p;
    p = skip(p, end, request_bytes::kToken);
    const std::string_view name(option, static_cast<std::size_t>(p - option));
    if (head != nullptr) {
      if (text::EqualFoldASCII(name, "close")) head->close = true;
      if (text::EqualFoldASCII(name, "keep-alive")) head->keepAlive = true;
    }
    needComma = true;
  }
}

// One decimal number, or a list of that number repeated ("5, 5", as a
// proxy may join repeated fields), equal to any Content-Length before it;
// never beside Transfer-Encoding.
bool contentLength(std::string_view value, Head& head) {
  if (head.chunked) return false;
  const char* p = value.data();
  const char* const end = p + value.size();
  for (;;) {
    if (p == end || *p < '0' || *p > '9') return false;
    std::uint64_t n = 0;
    do {
      const auto digit = static_cast<std::uint64_t>(*p - '0');
      if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
      n = n * 10 + digit;
      ++p;
    } while (p != end && *p >= '0' && *p <= '9');
    if (head.contentLength && *head.contentLength != n) return false;
    head.contentLength = n;
    p = skipBlanks(p, end);
    if (p == end) return true;
    if (*p != ',') return false;
    p = skipBlanks(p + 1, end);
  }
}

// A body's framing that every proxy in front of us reads the same way:
// Content-Length, or one Transfer-Encoding of exactly "chunked" and nothing
// else. Anything else could let a body be taken for the next request.
bool transferEncoding(std::string_view value, Head& head) {
  if (head.chunked || head.contentLength) return false;
  head.chunked = text::EqualFoldASCII(value, "chunked");
  return head.chunked;
}

// Names are told apart by length first: most fields have none of these
// lengths, and the rest differ from the name sought in an early byte.
bool headField(std::string_view name, std::string_view value, Request& request, Head& head) {
  switch (name.size()) {
    case 4:
      if (text::EqualFoldASCII(name, "host")) ++head.hosts;
      break;
    case 6:
      if (!head.expectSeen && text::EqualFoldASCII(name, "expect")) {
        head.expectSeen = true;
        head.expectContinue = text::EqualFoldASCII(value, "100-continue");
      }
      break;
    case 10:
      if (text::EqualFoldASCII(name, "connection") && !connectionOptions(value, &head)) return false;
      break;
    case 14:
      if (text::EqualFoldASCII(name, "content-length") && !contentLength(value, head)) return false;
      break;
    case 16:
      if (text::EqualFoldASCII(name, "proxy-connection") && !connectionOptions(value, &head)) return false;
      break;
    case 17:
      if (text::EqualFoldASCII(name, "transfer-encoding") && !transferEncoding(value, head)) return false;
      break;
    default: break;
  }
  request.header.Add(name, value);
  return true;
}

// Framing fields have no place after the body they would frame.
bool trailerField(std::string_view name, std::string_view value) {
  if (text::EqualFoldASCII(name, "content-length") || text::EqualFoldASCII(name, "transfer-encoding")) return false;
  if (text::EqualFoldASCII(name, "connection") || text::EqualFoldASCII(name, "proxy-connection"))
    return connectionOptions(value, nullptr);
  return true;
}

// A value continued on lines that start with blanks (obsolete line folding):
// the lines' texts, each without its blanks at either end, joined by one
// space. `p` is at the first continuation line.
[[gnu::noinline]] HeadParse foldedValue(const char*& p, const char* end, std::string& value) {
  while (Blank(*p)) {
    p = skipBlanks(p, end);
    const char* const part = p;
    p = skipValue(p, end);
    if (const HeadParse ended = lineEnd(p, end); ended != HeadParse::Complete) return ended;
    const char* const partEnd = trimBack(part, p);
    if (partEnd != part) {
      if (!value.empty()) value += ' ';
      value.append(part, partEnd);
    }
    p += 2;
  }
  return HeadParse::Complete;
}

// Field lines up to and with the blank line; `p` moves past each whole one.
template <class OnField>
HeadParse fields(const char*& p, const char* end, OnField onField) {
  for (;;) {
    if (end - p < 2) return HeadParse::NeedMore;
    if (*p == '\r') {
      if (p[1] != '\n') return HeadParse::Bad;
      p += 2;
      return HeadParse::Complete;
    }
    const char* const name = p;
    const char* q = skip(p, end, request_bytes::kToken);
    if (q == end) return HeadParse::NeedMore;
    if (*q != ':' || q == name) return HeadParse::Bad;
    const std::string_view fieldName(name, static_cast<std::size_t>(q - name));
    q = skipBlanks(q + 1, end);
    const char* const value = q;
    q = skipValue(q, end);
    if (const HeadParse ended = lineEnd(q, end); ended != HeadParse::Complete) return ended;
    const char* const valueEnd = trimBack(value, q);
    q += 2;
    if (Blank(*q)) {
      std::string folded(value, valueEnd);
      if (const HeadParse joined = foldedValue(q, end, folded); joined != HeadParse::Complete) return joined;
      if (!onField(fieldName, std::string_view(folded))) return HeadParse::Bad;
    } else if (!onField(fieldName, std::string_view(value, static_cast<std::size_t>(valueEnd - value)))) {
      return HeadParse::Bad;
    }
    p = q;
  }
}

}  // namespace

HeadParse ParseHead(std::string_view bytes, Request& request, Head& head) {
  request.header.Clear();
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* p = begin;
  if (const HeadParse line = requestLine(p, end, request, head); line != HeadParse::Complete) return line;
  const HeadParse parsed = fields(
      p, end, [&](std::string_view name, std::string_view value) { return headField(name, value, request, head); });
  if (parsed == HeadParse::Complete) head.size = static_cast<std::size_t>(p - begin);
  return parsed;
}

bool CheckTrailer(std::string_view section) {
  const char* p = section.data();
  const char* const end = p + section.size();
  return fields(p, end, trailerField) == HeadParse::Complete && p == end;
}

std::size_t FindBlankLine(std::string_view bytes, std::size_t from) {
  std::size_t at = from < 3 ? 3 : from;
  while (at < bytes.size()) {
    const void* found = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    if (bytes[at - 1] == '\r' && bytes[at - 2] == '\n' && bytes[at - 3] == '\r') return at + 1;
    ++at;
  }
  return std::string_view::npos;
}

}  // namespace platform::http
