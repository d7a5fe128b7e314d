#include "response_framing.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzzing {

namespace {

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The size of a chunk-size line, or -1 when it is no hex number (chunk
// extensions are never sent by the server).
std::int64_t chunkSize(std::string_view line) {
  if (line.empty() || line.size() > 12) return -1;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n, 16);
  if (ec != std::errc() || end != line.data() + line.size()) return -1;
  return static_cast<std::int64_t>(n);
}

// The fault of a chunked body that should fill `body` exactly.
std::string chunkedFault(std::string_view body) {
  for (;;) {
    auto e = body.find("\r\n");
    if (e == std::string_view::npos) return "a chunk size line cut off";
    const std::int64_t n = chunkSize(body.substr(0, e));
    if (n < 0) return "a malformed chunk size";
    body.remove_prefix(e + 2);
    if (n == 0) {
      if (body != "\r\n") return "no end, or bytes, after the last chunk";
      return "";
    }
    const auto size = static_cast<std::size_t>(n);
    if (body.size() < size + 2 || body.substr(size, 2) != "\r\n") return "a chunk shorter than its size";
    body.remove_prefix(size + 2);
  }
}

}  // namespace

std::string FramingFault(const Answer& a) {
  if (!a.fault.empty()) return a.fault;
  std::string_view wire = a.wire;
  const auto headEnd = wire.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return "a response head without its end";
  const std::string_view head = wire.substr(0, headEnd + 2);
  const std::string_view body = wire.substr(headEnd + 4);

  const auto lineEnd = head.find("\r\n");
  const std::string_view status = head.substr(0, lineEnd);
  const std::string_view version = a.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  if (!status.starts_with(version) || status.size() < 13 || !isDigits(status.substr(9, 3)) || status[12] != ' ')
    return "a malformed status line, or one not in the request's version";
  const int code = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
  if (code < 200) return "an interim status as the final answer";

  std::vector<std::string_view> lengths;
  std::vector<std::string> codings;
  bool saysClose = false;
  for (std::size_t p = lineEnd + 2; p < head.size();) {
    const std::size_t e = head.find("\r\n", p);
    const std::string_view line = head.substr(p, e - p);
    p = e + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return "a header line with no name";
    for (char c : line.substr(0, colon))
      if (!isTokenChar(c)) return "a header name with a byte no name may have";
    std::string_view value = line.substr(colon + 1);
    for (char c : value)
      if (c == '\r' || c == '\n' || c == '\0') return "a line break or NUL in a header value";
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    const std::string name = lowered(line.substr(0, colon));
    if (name == "content-length") lengths.push_back(value);
    if (name == "transfer-encoding") codings.push_back(lowered(value));
    if (name == "connection" && lowered(value) == "close") saysClose = true;
  }

  if (lengths.size() > 1) return "more than one Content-Length";
  if (!lengths.empty() && !isDigits(lengths[0])) return "a Content-Length that is no number";
  if (codings.size() > 1 || (!codings.empty() && codings[0] != "chunked"))
    return "a Transfer-Encoding other than one chunked";
  const bool chunked = !codings.empty();
  if (chunked && !lengths.empty()) return "both Content-Length and chunked";
  if (saysClose != a.closeAfter) return "\"Connection: close\" said and done differently";
  if (!a.keepAlive && !a.closeAfter) return "the connection kept after a request that ends it";

  if (a.method == "HEAD" || code == 204 || code == 304) {
    if (!body.empty()) return "a body where none may be";
    if (chunked) return "chunked framing where no body may be";
    if (code == 204 && !lengths.empty()) return "a Content-Length on 204";
    return "";
  }
  if (chunked) return chunkedFault(body);
  if (!lengths.empty()) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(lengths[0].data(), lengths[0].data() + lengths[0].size(), n);
    if (ec != std::errc() || n != body.size()) return "a body of another length than its Content-Length";
    return "";
  }
  if (!a.closeAfter) return "a body with no framing on a connection kept open";
  return "";
}

}  // namespace fuzzing
