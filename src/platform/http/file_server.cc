#include "platform/http/file_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "platform/http/byte_range.h"
#include "platform/http/compressed_files.h"
#include "platform/http/content_coding.h"
#include "platform/http/date.h"
#include "platform/http/etag.h"
#include "platform/http/mime_types.h"
#include "platform/http/open_files.h"
#include "platform/http/sniff.h"

namespace platform::http {

namespace {

using TimePoint = HTTPTime;

void plainError(ResponseWriter& w, int status, std::string_view text) {
  Headers& h = w.Header();
  h.Del("Content-Length");
  h.Del("Last-Modified");
  h.Del("Accept-Ranges");
  h.Del("ETag");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(std::string(text) + "\n");
}

bool containsDotDotSegment(std::string_view path) {
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(at, end - at) == "..") return true;
    at = end + 1;
  }
  return false;
}

std::string_view extensionOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

// Conditional requests compare whole seconds, the precision of HTTP dates.
std::optional<TimePoint> headerDate(const Request& r, std::string_view name) {
  std::string_view value = r.header.Get(name);
  if (value.empty()) return std::nullopt;
  return ParseHTTPDate(value);
}

enum class Precondition { Proceed, NotModified, Failed };

// etag: the tag of the representation chosen for this request.
Precondition checkPreconditions(const Request& r, std::optional<TimePoint> modified, std::string_view etag) {
  bool getOrHead = r.method == "GET" || r.method == "HEAD";
  if (modified) {
    if (auto t = headerDate(r, "If-Unmodified-Since"); t && *modified > *t) return Precondition::Failed;
  }
  // When present, If-None-Match decides and If-Modified-Since is not looked at.
  if (r.header.Has("If-None-Match")) {
    if (NoneMatchHits(r.header, etag)) return getOrHead ? Precondition::NotModified : Precondition::Failed;
    return Precondition::Proceed;
  }
  if (getOrHead && modified) {
    if (auto t = headerDate(r, "If-Modified-Since"); t && *modified <= *t) return Precondition::NotModified;
  }
  return Precondition::Proceed;
}

// Ranges apply unless If-Range names another version of the file. Ranges
// are always of the uncoded file, so etag is its tag.
bool rangeApplies(const Request& r, std::optional<TimePoint> modified, std::string_view etag) {
  std::string_view ifRange = r.header.Get("If-Range");
  if (ifRange.empty() || (r.method != "GET" && r.method != "HEAD")) return true;
  if (ifRange.starts_with("\"") || ifRange.starts_with("W/")) return StrongMatch(ifRange, etag);
  auto t = ParseHTTPDate(ifRange);
  return t && modified && *t == *modified;
}

std::string randomBoundary() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return fmt::format("{:016x}{:016x}", gen(), gen());
}

std::string contentRange(const ByteRange& r, std::uint64_t size) {
  return fmt::format("bytes {}-{}/{}", r.start, r.start + r.length - 1, size);
}

// The answer to a file that cannot be reached or opened, by the errno.
void unreachable(ResponseWriter& w, int error) {
  if (error == ENOENT || error == ENOTDIR) return plainError(w, 404, "404 page not found");
  if (error == EACCES || error == EPERM) return plainError(w, 403, "403 Forbidden");
  plainError(w, 500, "500 Internal Server Error");
}

// Answered before the file is looked at: a redirect, or a refused path.
bool answeredByPath(ResponseWriter& w, const Request& r) {
  if (r.path.ends_with("/index.html")) {
    std::string location = "./";
    if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
    w.Header().Set("Location", location);
    w.WriteHeader(301);
    return true;
  }
  if (containsDotDotSegment(r.path)) {
    plainError(w, 400, "invalid URL path");
    return true;
  }
  return false;
}

void serve(ResponseWriter& w, const Request& r, const std::string& filePath, const struct stat& found) {
  // Directory listings are not offered.
  if (S_ISDIR(found.st_mode)) return plainError(w, 403, "403 Forbidden");
  auto kept = OpenKept(filePath, found);
  if (!kept) return unreachable(w, kept.error());
  // Shared: the connection may send the body from it after we return.
  const std::shared_ptr<const OpenFile>& file = (*kept)->file;
  const int fd = file->Get();
  const struct stat& st = (*kept)->st;
  if (S_ISDIR(st.st_mode)) return plainError(w, 403, "403 Forbidden");
  const auto size = static_cast<std::uint64_t>(st.st_size);

  std::optional<TimePoint> modified;
  if (st.st_mtim.tv_sec > 0) modified = TimePoint(std::chrono::seconds(st.st_mtim.tv_sec));
  Headers& h = w.Header();
  if (modified) h.Set("Last-Modified", FormatHTTPDate(*modified));

  // Text files of a worthwhile size go out compressed when the client takes
  // a coding, unless it asks for ranges: those are always of the file as it
  // is. Only types known from the extension count; sniffed ones are sent as
  // they are.
  Coding coding = Coding::Identity;
  std::string_view knownType = h.Has("Content-Type") ? h.Get("Content-Type") : TypeByExtension(extensionOf(filePath));
  if (Compressible(knownType)) {
    AddVaryAcceptEncoding(h);
    if (size >= kMinCompressBytes && size <= kMaxCompressedFileBytes && !r.header.Has("Range"))
      coding = NegotiateCoding(r.header);
  }
  const std::string etag = FileETag(size, st.st_mtim);
  h.Set("ETag", CodedETag(etag, coding));

  switch (checkPreconditions(r, modified, CodedETag(etag, coding))) {
    case Precondition::Failed: w.WriteHeader(412); return;
    case Precondition::NotModified:
      h.Del("Content-Type");
      h.Del("Content-Length");
      w.WriteHeader(304);
      return;
    case Precondition::Proceed: break;
  }

  std::string type;
  if (h.Has("Content-Type")) {
    type = std::string(h.Get("Content-Type"));
  } else {
    type = std::string(TypeByExtension(extensionOf(filePath)));
    if (type.empty()) {
      char head[kSniffLength];
      ssize_t n;
      if (const auto& bytes = (*kept)->bytes) {
        n = static_cast<ssize_t>(std::min(bytes->size(), sizeof head));
        std::copy_n(bytes->data(), n, head);
      } else {
        do n = ::pread(fd, head, sizeof head, 0);
        while (n < 0 && errno == EINTR);
      }
      if (n < 0) return plainError(w, 500, "500 Internal Server Error");
      type = std::string(DetectContentType(std::string_view(head, static_cast<std::size_t>(n))));
    }
    h.Set("Content-Type", type);
  }
  h.Set("Accept-Ranges", "bytes");

  std::vector<ByteRange> ranges;
  if (rangeApplies(r, modified, etag)) {
    auto parsed = ParseByteRanges(r.header.Get("Range"), size);
    if (!parsed) {
      h.Set("Content-Range", fmt::format("bytes */{}", size));
      return plainError(w, 416, parsed.error().message);
    }
    ranges = std::move(*parsed);
    // Overlapping ranges asking for more than the file would only amplify
    // the transfer: send the file once instead.
    std::uint64_t total = 0;
    for (const auto& range : ranges) total += range.length;
    if (total > size) ranges.clear();
  }
  const bool head = r.method == "HEAD";

  if (coding != Coding::Identity) {
    if (auto body = SharedCompressedFiles().Body(fd, filePath, st, coding)) {
      h.Set("Content-Encoding", CodingName(coding));
      h.Set("Content-Length", std::to_string(body->size()));
      w.WriteHeader(200);
      if (!head) w.WriteBuffer(std::move(body));
      return;
    }
    h.Set("ETag", etag);  // it could not be compressed: sent as it is
  }
  if (ranges.empty()) {
    h.Set("Content-Length", std::to_string(size));
    w.WriteHeader(200);
    if (head) return;
    if ((*kept)->bytes)
      w.WriteBuffer((*kept)->bytes);
    else
      w.WriteFile(file, 0, size);
    return;
  }
  if (ranges.size() == 1) {
    h.Set("Content-Range", contentRange(ranges[0], size));
    h.Set("Content-Length", std::to_string(ranges[0].length));
    w.WriteHeader(206);
    if (!head) w.WriteFile(file, ranges[0].start, ranges[0].length);
    return;
  }

  // Several ranges: one multipart/byteranges body, its length known ahead.
  std::string boundary = randomBoundary();
  std::vector<std::string> partHeads;
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    std::string part =
        fmt::format("{}--{}\r\nContent-Range: {}\r\n", i == 0 ? "" : "\r\n", boundary, contentRange(ranges[i], size));
    if (!type.empty()) part += "Content-Type: " + type + "\r\n";
    part += "\r\n";
    length += part.size() + ranges[i].length;
    partHeads.push_back(std::move(part));
  }
  std::string closing = "\r\n--" + boundary + "--\r\n";
  length += closing.size();
  h.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  h.Set("Content-Length", std::to_string(length));
  w.WriteHeader(206);
  if (head) return;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (!w.Write(partHeads[i])) return;
    if (!w.WriteFile(file, ranges[i].start, ranges[i].length)) return;
  }
  w.Write(closing);
}

}  // namespace

void ServeFile(ResponseWriter& w, const Request& r, const std::string& filePath) {
  if (answeredByPath(w, r)) return;
  struct stat st {};
  if (::stat(filePath.c_str(), &st) != 0) return unreachable(w, errno);
  serve(w, r, filePath, st);
}

void ServeFile(ResponseWriter& w, const Request& r, const std::string& filePath, const struct stat& st) {
  if (answeredByPath(w, r)) return;
  serve(w, r, filePath, st);
}

}  // namespace platform::http
