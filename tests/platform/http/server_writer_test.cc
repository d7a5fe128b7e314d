// The exact bytes the server's response writer hands to the wire, without a
// socket: status line, framing, chunking, HEAD, bodiless statuses, close.
#include "platform/http/server_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

namespace platform::http {
namespace {

// Renders what it is given as the bytes the connection would write.
class RecordingQueue final : public WireQueue {
 public:
  bool Send(std::string& bytes) override {
    wire += bytes;
    bytes.clear();
    return true;
  }
  bool SendFile(std::shared_ptr<const OpenFile> file, std::uint64_t offset, std::uint64_t length) override {
    ++filesSent;
    std::string buf(length, '\0');
    EXPECT_EQ(::pread(file->Get(), buf.data(), length, static_cast<off_t>(offset)), static_cast<ssize_t>(length));
    wire += buf;
    return true;
  }
  bool SendBuffer(std::shared_ptr<const std::string> bytes, std::uint64_t length) override {
    ++buffersSent;
    wire.append(*bytes, 0, length);
    return true;
  }
  void Finish(std::string& bytes, bool closeAfter) override {
    wire += bytes;
    bytes.clear();
    finished = true;
    closed = closeAfter;
  }

  std::string wire;
  int filesSent = 0;
  int buffersSent = 0;
  bool finished = false;
  bool closed = false;
};

constexpr std::string_view kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

std::string numbered(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// A file of `content` for the cases that send from one.
std::shared_ptr<const OpenFile> fileOf(const std::string& content) {
  char name[] = "/tmp/tw-writer-XXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  ::unlink(name);
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  return std::make_shared<const OpenFile>(fd);
}

const std::string kBig = numbered(70000);                          // over the 64 KiB held back
const std::string kFileBody = numbered(100000);                    // sent from the file
const std::string kPage = "<!DOCTYPE html><p>" + numbered(99982);  // a shared buffer of 100000

std::shared_ptr<const std::string> shared(const std::string& bytes) {
  return std::make_shared<const std::string>(bytes);
}

struct WireCase {
  std::string name;
  std::string method = "GET";
  unsigned version = 11;
  bool keepAlive = true;
  std::function<void(ServerResponseWriter&, Request&)> handler;
  bool aborts = false;
  std::string wire;
  bool closeAfter = false;
  int filesSent = 0;
  int buffersSent = 0;  // queued by reference
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

// The writer dates what it sends unless the handler did; a date it added
// itself is shown as the fixed one.
std::string fixedDate(std::string wire) {
  std::size_t at = wire.find("\r\nDate: ");
  if (at != std::string::npos) wire.replace(at + 8, kDate.size(), kDate);
  return wire;
}

class WriterBytes : public testing::TestWithParam<WireCase> {};

TEST_P(WriterBytes, AreExactly) {
  const WireCase& c = GetParam();
  Request request;
  request.method = c.method;
  request.version = c.version;
  RecordingQueue queue;
  ServerResponseWriter w(queue);
  w.Reset(request, c.keepAlive);
  w.Header().Set("Date", kDate);
  c.handler(w, request);
  if (c.aborts)
    w.Abort();
  else
    w.Finish();
  EXPECT_TRUE(queue.finished);
  EXPECT_EQ(fixedDate(queue.wire), c.wire);
  EXPECT_EQ(queue.closed, c.closeAfter);
  EXPECT_EQ(queue.filesSent, c.filesSent);
  EXPECT_EQ(queue.buffersSent, c.buffersSent);
}

const std::string kHead = "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n";

std::string hex(std::size_t n) {
  char buf[20];
  return std::string(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%zx", n)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriterBytes,
    testing::Values(
        WireCase{.name = "smallBodyGetsALength",
                 .handler = [](auto& w, auto&) { w.Write("hello"); },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Length: 5\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello"},
        WireCase{.name = "noBodyAtAll",
                 .handler = [](auto& w, auto&) { w.WriteHeader(404); },
                 .wire = "HTTP/1.1 404 Not Found\r\n" + kHead + "Content-Length: 0\r\n\r\n"},
        WireCase{.name = "headKeepsTheLengthAndDropsTheBody",
                 .method = "HEAD",
                 .handler = [](auto& w, auto&) { w.Write("<p>hello</p>"); },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Length: 12\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"},
        WireCase{.name = "bodilessStatusDropsBodyAndLength",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Length", "5");
                       w.WriteHeader(304);
                       w.Write("hello");
                     },
                 .wire = "HTTP/1.1 304 Not Modified\r\n" + kHead + "\r\n"},
        WireCase{.name = "unknownStatusIsNamedByNumber",
                 .handler = [](auto& w, auto&) { w.WriteHeader(299); },
                 .wire = "HTTP/1.1 299 status code 299\r\n" + kHead + "Content-Length: 0\r\n\r\n"},
        WireCase{.name = "largeBodyIsChunked",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Type", "text/plain");
                       w.Write(kBig);
                       w.Write("tail");
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(kBig.size()) + "\r\n" +
                         kBig + "\r\n4\r\ntail\r\n0\r\n\r\n"},
        WireCase{.name = "largeBodyOverHTTP10EndsWithTheConnection",
                 .version = 10,
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Type", "text/plain");
                       w.Write(kBig);
                     },
                 .wire = "HTTP/1.0 200 OK\r\n" + kHead + "Content-Type: text/plain\r\nConnection: close\r\n\r\n" + kBig,
                 .closeAfter = true},
        WireCase{.name = "http10KeptAliveSaysSo",
                 .version = 10,
                 .handler = [](auto& w, auto&) { w.Write("ok"); },
                 .wire = "HTTP/1.0 200 OK\r\n" + kHead +
                         "Content-Length: 2\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
                         "keep-alive\r\n\r\nok"},
        WireCase{.name = "notKeptAliveCloses",
                 .keepAlive = false,
                 .handler = [](auto& w, auto&) { w.Write("ok"); },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Length: 2\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\nok",
                 .closeAfter = true},
        WireCase{.name = "bodyShorterThanDeclaredCloses",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Length", "4");
                       w.Write("ab");
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Length: 4\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\nab",
                 .closeAfter = true},
        WireCase{.name = "bodyLongerThanDeclaredIsCut",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Length", "4");
                       EXPECT_FALSE(w.Write("abcdef"));
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Length: 4\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nabcd"},
        // A GET whose handler saw the method as HEAD (the X-Method override)
        // and sent no body: the length says so and the connection stays.
        WireCase{.name = "headStyleAnswerToAGet",
                 .handler =
                     [](auto& w, Request& r) {
                       r.method = "HEAD";
                       w.Header().Set("Content-Type", "text/css");
                       w.Header().Set("Content-Length", "10");
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead + "Content-Type: text/css\r\nContent-Length: 0\r\n\r\n"},
        WireCase{.name = "largeFileRegionIsSentFromTheFile",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Type", "application/octet-stream");
                       w.Header().Set("Content-Length", "100000");
                       EXPECT_TRUE(w.WriteFile(fileOf(kFileBody), 0, 100000));
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\n" + kFileBody,
                 .filesSent = 1},
        WireCase{.name = "fileRegionInChunks",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Type", "application/octet-stream");
                       EXPECT_TRUE(w.WriteFile(fileOf(kFileBody), 10, 99990));
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(99990) +
                         "\r\n" + kFileBody.substr(10) + "\r\n0\r\n\r\n",
                 .filesSent = 1},
        WireCase{.name = "smallFileRegionIsCopied",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Type", "text/plain");
                       EXPECT_TRUE(w.WriteFile(fileOf("0123456789"), 2, 3));
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead + "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\n234"},
        WireCase{.name = "headOfAFileSendsNothingOfIt",
                 .method = "HEAD",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Type", "application/octet-stream");
                       w.Header().Set("Content-Length", "100000");
                       EXPECT_TRUE(w.WriteFile(fileOf(kFileBody), 0, 100000));
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\n"},
        WireCase{.name = "sharedBufferGoesByReferenceAfterTheHead",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Length", "100000");
                       EXPECT_TRUE(w.WriteBuffer(shared(kPage)));
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Length: 100000\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + kPage,
                 .buffersSent = 1},
        WireCase{.name = "sharedBufferIsCutToTheDeclaredLength",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Type", "text/html");
                       w.Header().Set("Content-Length", "80000");
                       EXPECT_FALSE(w.WriteBuffer(shared(kPage)));
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead + "Content-Type: text/html\r\nContent-Length: 80000\r\n\r\n" +
                         kPage.substr(0, 80000),
                 .buffersSent = 1},
        WireCase{.name = "sharedBufferInAChunkedStream",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Type", "text/html");
                       w.Write(kBig);
                       EXPECT_TRUE(w.WriteBuffer(shared(kPage)));
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(kBig.size()) + "\r\n" +
                         kBig + "\r\n" + hex(kPage.size()) + "\r\n" + kPage + "\r\n0\r\n\r\n",
                 .buffersSent = 1},
        // Without a declared length the body is framed as if written.
        WireCase{.name = "sharedBufferWithoutALengthIsCopied",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Type", "text/html");
                       EXPECT_TRUE(w.WriteBuffer(shared("<p>small</p>" + numbered(20000))));
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead + "Content-Type: text/html\r\nContent-Length: 20012\r\n\r\n" +
                         "<p>small</p>" + numbered(20000)},
        WireCase{.name = "headOfASharedBufferSendsNothingOfIt",
                 .method = "HEAD",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("Content-Length", "100000");
                       EXPECT_TRUE(w.WriteBuffer(shared(kPage)));
                     },
                 .wire = "HTTP/1.1 200 OK\r\n" + kHead +
                         "Content-Length: 100000\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"},
        WireCase{.name = "failureBeforeAnythingWentOutIsAPlain500",
                 .handler =
                     [](auto& w, auto&) {
                       w.Header().Set("X-Lost", "1");
                       w.Write("partial");
                     },
                 .aborts = true,
                 .wire = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\n"
                         "X-Content-Type-Options: nosniff\r\nContent-Length: 22\r\n" +
                         kHead +
                         "Connection: close\r\n\r\n"
                         "Internal Server Error\n",
                 .closeAfter = true}),
    [](const testing::TestParamInfo<WireCase>& info) { return info.param.name; });

}  // namespace
}  // namespace platform::http
