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
#include "platform/http/plain_answer.h"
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
  WritePlainError(w, status, text);
}

// Compares whole segments, so "/a/../b" and "/a/.." match while "/a..b" does not. The loop also
// ends on an empty path or a trailing slash, as the position then passes the size.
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

// The dot is kept and only the last name counts: "a/b.tar.gz" gives ".gz", "dir.d/readme" gives
// nothing. The result is a view into the argument.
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
  // A tag starts with a quote or W/; anything else is read as a date.
  if (ifRange.starts_with("\"") || ifRange.starts_with("W/")) return StrongMatch(ifRange, etag);
  auto t = ParseHTTPDate(ifRange);
  // The date must be equal, not merely as late. An unreadable date, or a file without a known
  // time, gives false, and the whole file is sent.
  return t && modified && *t == *modified;
}

std::string randomBoundary() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return fmt::format("{:016x}{:016x}", gen(), gen());
}

// The last position is inclusive: start 200 and length 100 of 1000 bytes give "bytes
// 200-299/1000". The length must be at least 1, or the end would fall before the start.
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

// What the steps of an answer learn about the file and settle for it.
struct Target {
  const KeptFile& kept;
  std::uint64_t size = 0;
  std::optional<TimePoint> modified{};
  std::string_view etag{};  // of the file as it is, uncoded (the kept file's)
  Coding coding = Coding::Identity;
};

// Last-Modified, the coding the body will have and the ETag that goes with
// it. Text files of a worthwhile size go out compressed when the client
// takes a coding, unless it asks for ranges: those are always of the file as
// it is. Only types known from the extension count; sniffed ones are sent as
// they are.
Target validators(ResponseWriter& w, const Request& r, const std::string& filePath, const KeptFile& kept) {
  const struct stat& st = kept.st;
  Target t{.kept = kept, .size = static_cast<std::uint64_t>(st.st_size)};
  if (st.st_mtim.tv_sec > 0) t.modified = TimePoint(std::chrono::seconds(st.st_mtim.tv_sec));
  Headers& h = w.Header();
  if (t.modified) h.Set("Last-Modified", kept.lastModified);
  std::string_view knownType = h.Has("Content-Type") ? h.Get("Content-Type") : TypeByExtension(extensionOf(filePath));
  if (Compressible(knownType)) {
    AddVaryAcceptEncoding(h);
    if (t.size >= kMinCompressBytes && t.size <= kMaxCompressedFileBytes && !r.header.Has("Range"))
      t.coding = NegotiateCoding(r.header);
  }
  t.etag = kept.etag;
  if (t.coding == Coding::Identity)
    h.Set("ETag", t.etag);
  else
    h.Set("ETag", CodedETag(t.etag, t.coding));
  return t;
}

// Answers 304 or 412 when the request's conditions say so.
bool answeredByPreconditions(ResponseWriter& w, const Request& r, const Target& t) {
  const std::string coded = t.coding == Coding::Identity ? std::string() : CodedETag(t.etag, t.coding);
  switch (checkPreconditions(r, t.modified, coded.empty() ? t.etag : std::string_view(coded))) {
    case Precondition::Failed: w.WriteHeader(412); return true;
    case Precondition::NotModified:
      w.Header().Del("Content-Type");
      w.Header().Del("Content-Length");
      w.WriteHeader(304);
      return true;
    case Precondition::Proceed: return false;
  }
  return false;
}

// The type a caller set, else the one the extension names, else the one the
// first bytes show; nothing when those cannot be read.
std::optional<std::string> contentType(ResponseWriter& w, const std::string& filePath, const KeptFile& kept) {
  Headers& h = w.Header();
  if (h.Has("Content-Type")) return std::string(h.Get("Content-Type"));
  std::string type(TypeByExtension(extensionOf(filePath)));
  if (type.empty()) {
    char head[kSniffLength];
    ssize_t n;
    if (kept.bytes) {
      n = static_cast<ssize_t>(std::min(kept.bytes->size(), sizeof head));
      std::copy_n(kept.bytes->data(), n, head);
    } else {
      do n = ::pread(kept.file->Get(), head, sizeof head, 0);
      while (n < 0 && errno == EINTR);
    }
    if (n < 0) return std::nullopt;
    type = std::string(DetectContentType(std::string_view(head, static_cast<std::size_t>(n))));
  }
  h.Set("Content-Type", type);
  return type;
}

// The ranges to send, none for the whole file; nothing once a range header
// that cannot be met has been answered 416.
std::optional<std::vector<ByteRange>> rangesToSend(ResponseWriter& w, const Request& r, const Target& t) {
  if (!rangeApplies(r, t.modified, t.etag)) return std::vector<ByteRange>{};
  auto parsed = ParseByteRanges(r.header.Get("Range"), t.size);
  if (!parsed) {
    w.Header().Set("Content-Range", fmt::format("bytes */{}", t.size));
    plainError(w, 416, parsed.error().message);
    return std::nullopt;
  }
  // Overlapping ranges asking for more than the file would only amplify the
  // transfer: send the file once instead.
  std::uint64_t total = 0;
  for (const auto& range : *parsed) total += range.length;
  if (total > t.size) parsed->clear();
  return std::move(*parsed);
}

// The compressed copy of the file; false when it could not be made, and the
// file goes out as it is.
bool sentCoded(ResponseWriter& w, CompressedFiles& coded, const std::string& filePath, const Target& t, bool head) {
  auto body = coded.Body(t.kept.file->Get(), filePath, t.kept.st, t.coding);
  if (!body) {
    w.Header().Set("ETag", t.etag);
    return false;
  }
  Headers& h = w.Header();
  h.Set("Content-Encoding", CodingName(t.coding));
  h.Set("Content-Length", std::to_string(body->size()));
  w.WriteHeader(200);
  if (!head) w.WriteBuffer(std::move(body));
  return true;
}

void sendWhole(ResponseWriter& w, const Target& t, bool head) {
  w.Header().Set("Content-Length", std::to_string(t.size));
  w.WriteHeader(200);
  if (head) return;
  if (t.kept.bytes)
    w.WriteBuffer(t.kept.bytes);
  else
    w.WriteFile(t.kept.file, 0, t.size);
}

void sendRange(ResponseWriter& w, const Target& t, const ByteRange& range, bool head) {
  w.Header().Set("Content-Range", contentRange(range, t.size));
  w.Header().Set("Content-Length", std::to_string(range.length));
  w.WriteHeader(206);
  if (!head) w.WriteFile(t.kept.file, range.start, range.length);
}

// Several ranges: one multipart/byteranges body, its length known ahead.
void sendRanges(ResponseWriter& w, const Target& t, const std::vector<ByteRange>& ranges, const std::string& type,
                bool head) {
  std::string boundary = randomBoundary();
  std::vector<std::string> partHeads;
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    std::string part =
        fmt::format("{}--{}\r\nContent-Range: {}\r\n", i == 0 ? "" : "\r\n", boundary, contentRange(ranges[i], t.size));
    if (!type.empty()) part += "Content-Type: " + type + "\r\n";
    part += "\r\n";
    length += part.size() + ranges[i].length;
    partHeads.push_back(std::move(part));
  }
  std::string closing = "\r\n--" + boundary + "--\r\n";
  length += closing.size();
  w.Header().Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  w.Header().Set("Content-Length", std::to_string(length));
  w.WriteHeader(206);
  if (head) return;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (!w.Write(partHeads[i])) return;
    if (!w.WriteFile(t.kept.file, ranges[i].start, ranges[i].length)) return;
  }
  w.Write(closing);
}

void serve(ResponseWriter& w, const Request& r, const std::string& filePath, const struct stat& found,
           CompressedFiles& coded) {
  // Directory listings are not offered.
  if (S_ISDIR(found.st_mode)) return plainError(w, 403, "403 Forbidden");
  auto opened = OpenKept(filePath, found);
  if (!opened) return unreachable(w, opened.error());
  // Shared: the connection may send the body from it after we return.
  const std::shared_ptr<const KeptFile> kept = *opened;
  if (S_ISDIR(kept->st.st_mode)) return plainError(w, 403, "403 Forbidden");

  const Target t = validators(w, r, filePath, *kept);
  if (answeredByPreconditions(w, r, t)) return;
  const auto type = contentType(w, filePath, *kept);
  if (!type) return plainError(w, 500, "500 Internal Server Error");
  w.Header().Set("Accept-Ranges", "bytes");
  const auto ranges = rangesToSend(w, r, t);
  if (!ranges) return;

  const bool head = r.method == "HEAD";
  if (t.coding != Coding::Identity && sentCoded(w, coded, filePath, t, head)) return;
  if (ranges->empty()) return sendWhole(w, t, head);
  if (ranges->size() == 1) return sendRange(w, t, ranges->front(), head);
  sendRanges(w, t, *ranges, *type, head);
}

}  // namespace

void ServeFile(ResponseWriter& w, const Request& r, const std::string& filePath, CompressedFiles& coded) {
  if (answeredByPath(w, r)) return;
  struct stat st {};
  if (::stat(filePath.c_str(), &st) != 0) return unreachable(w, errno);
  serve(w, r, filePath, st, coded);
}

void ServeFile(ResponseWriter& w, const Request& r, const std::string& filePath, const struct stat& st,
               CompressedFiles& coded) {
  if (answeredByPath(w, r)) return;
  serve(w, r, filePath, st, coded);
}

}  // namespace platform::http
