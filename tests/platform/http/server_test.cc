// The server over real loopback connections: framing, keep-alive, bad input
// and handlers that block.
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/http/gate.h"
#include "platform/http/running_server.h"
#include "platform/task/wait.h"
#include "support/http/http_client.h"

// g++ 12 warns about members left to their defaults in designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::http {
namespace {

using support::http::ClientRequest;
using support::http::Connection;
using support::http::Response;
using namespace std::chrono_literals;

// The connection is moved out of the result, so the caller owns it and decides when it goes away.
Connection connect(const RunningServer& s) {
  auto c = Connection::Open(s.Port());
  EXPECT_TRUE(c) << c.error().message;
  return std::move(*c);
}

// A failed exchange is recorded and an empty Response returned, so a test's later checks fail one
// by one instead of reading a result that isn't there.
Response roundTrip(Connection& c, const ClientRequest& r) {
  auto got = c.RoundTrip(r);
  EXPECT_TRUE(got) << got.error().message;
  return got ? *got : Response{};
}

// Makes n lower-case letters that differ by position: byte 0 is 'a', byte 1 is 'h'. The 7-step
// repeats every 26 bytes, and i / 251 shifts it by one more letter at each 251-byte block: byte
// 251 is 'q' where the plain step would give 'p'. A piece that is lost, doubled or out of place
// therefore shows up in a comparison, and n = 0 gives an empty string.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

TEST(Server, KeepAliveCarriesSeveralRequests) {
  std::mutex mu;
  std::set<std::string> peers;
  RunningServer s([&](ResponseWriter& w, Request& r) {
    {
      // The handler runs on a server thread. The test reads the set only after the last answer has
      // come back.
      std::lock_guard lock(mu);
      peers.insert(r.remoteAddr);
    }
    w.Write("path " + r.path + " query " + r.rawQuery);
  });
  Connection c = connect(s);
  for (std::string target : {"/a%20b?x=1", "/second", "/third"}) {
    Response r = roundTrip(c, {.target = target});
    EXPECT_EQ(r.status, 200);
    // The handler declares no length. The body is small enough to be complete before the head goes
    // out, so the server can count it.
    EXPECT_EQ(r.framing, Response::Framing::Length);
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(r.Header("Date").empty());
    // HTTP/1.1 connections persist by default, so nothing needs to be announced.
    EXPECT_FALSE(r.HasHeader("Connection"));
  }
  Response last = roundTrip(c, {.target = "/a%20b?x=1"});
  // The path reaches the handler with %20 decoded to a space and without its query, which is
  // handed over as it was sent.
  EXPECT_EQ(last.body, "path /a b query x=1");
  EXPECT_EQ(peers.size(), 1u);  // every request came over the one connection
  EXPECT_TRUE(peers.begin()->starts_with("127.0.0.1:"));
}

TEST(Server, ConnectionCloseAndHTTP10) {
  RunningServer s([](ResponseWriter& w, Request&) { w.Write("ok"); });
  {
    Connection c = connect(s);
    Response r = roundTrip(c, {.headers = {{"Connection", "close"}}});
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_TRUE(c.WaitClosed());
  }
  {
    Connection c = connect(s);
    // Version 10 stands for HTTP/1.0, where a connection closes after the answer unless the client
    // asks to keep it.
    Response r = roundTrip(c, {.version = 10});
    EXPECT_EQ(r.version, 10u);
    EXPECT_EQ(r.body, "ok");
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_TRUE(c.WaitClosed());
  }
  {
    Connection c = connect(s);
    ClientRequest keep{.headers = {{"Connection", "keep-alive"}}, .version = 10};
    EXPECT_EQ(roundTrip(c, keep).Header("Connection"), "keep-alive");
    // The second exchange on the same connection shows that the keep-alive was honoured and not
    // just echoed.
    EXPECT_EQ(roundTrip(c, keep).body, "ok");
  }
}

TEST(Server, PipelinedRequestsAreAnsweredInOrder) {
  RunningServer s([](ResponseWriter& w, Request& r) {
    // The first answer is the slowest while the other three requests are already sent, so answers
    // given in order of completion would come back shuffled.
    if (r.path == "/1") std::this_thread::sleep_for(100ms);
    w.Write(r.path);
  });
  Connection c = connect(s);
  ASSERT_TRUE(
      c.SendRaw("GET /1 HTTP/1.1\r\nHost: x\r\n\r\n"
                "HEAD /2 HTTP/1.1\r\nHost: x\r\n\r\n"
                "POST /3 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                "GET /4 HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto r1 = c.Read();
  // The argument tells the client that this answers a HEAD. Without it the client would wait for
  // the two bytes that Content-Length promises and take them from the start of the answer to /3.
  auto r2 = c.Read(true);
  auto r3 = c.Read();
  auto r4 = c.Read();
  ASSERT_TRUE(r1 && r2 && r3 && r4);
  EXPECT_EQ(r1->body, "/1");
  EXPECT_EQ(r2->Header("Content-Length"), "2");
  EXPECT_EQ(r3->body, "/3");
  EXPECT_EQ(r4->body, "/4");
}

// A response that is on the wire before its handler returns has the next
// request read at once; a long run of pipelined requests, some answered at
// once and some after a wait, all get their answers in order.
TEST(Server, LongPipelinesAreAnsweredInOrder) {
  RunningServer s([](ResponseWriter& w, Request& r) {
    // One request in ten waits, 200 of the 2000, so answers that are ready at once keep queueing
    // behind ones that are not.
    if (r.path.ends_with("7")) task::SleepUntil(task::Clock::now() + 1ms);
    w.Write(r.path);
  });
  Connection c = connect(s);
  constexpr int kRequests = 2000;
  std::string all;
  for (int i = 0; i < kRequests; ++i) all += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  // All 2000 requests, about 61 kB, are handed over before the first answer is read.
  ASSERT_TRUE(c.SendRaw(all));
  for (int i = 0; i < kRequests; ++i) {
    auto r = c.Read();
    ASSERT_TRUE(r) << i << ": " << r.error().message;
    // Stops at the first mismatch: once one answer is out of step, those after it would fail as
    // well.
    ASSERT_EQ(r->body, "/" + std::to_string(i));
  }
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct TypeCase {
  std::string name;
  std::string body;
  std::string presetType;  // set by the handler when not empty
  std::string wantType;    // "" when no Content-Type may be sent
};

// Holds no state; it exists to bind the table's rows to the test.
class SniffedType : public testing::TestWithParam<TypeCase> {};

TEST_P(SniffedType, OverTheWire) {
  const TypeCase& c = GetParam();
  // An empty body means that the handler never calls Write, so the "noBody" row covers an answer
  // from a handler that wrote nothing at all.
  RunningServer s([&](ResponseWriter& w, Request&) {
    if (!c.presetType.empty()) w.Header().Set("Content-Type", c.presetType);
    if (!c.body.empty()) w.Write(c.body);
  });
  Connection conn = connect(s);
  Response r = roundTrip(conn, {});
  EXPECT_EQ(r.Header("Content-Type"), c.wantType);
  // Comparing the value alone would not tell a missing field from an empty one.
  EXPECT_EQ(r.HasHeader("Content-Type"), !c.wantType.empty());
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(c.body.size()));
  EXPECT_EQ(r.body, c.body);
}

// The binary rows give their length because they contain NUL bytes. Built from the bare literal,
// the PNG would be cut from 12 bytes to 8, and the "binary" row would be empty and test the same
// thing as "noBody". The "handlerType" body looks like HTML, so it shows that a type set by the
// handler wins over sniffing.
INSTANTIATE_TEST_SUITE_P(
    Table, SniffedType,
    testing::Values(TypeCase{"html", "<!DOCTYPE html><title>x</title>", "", "text/html; charset=utf-8"},
                    TypeCase{"text", "just words", "", "text/plain; charset=utf-8"},
                    TypeCase{"png", std::string("\x89PNG\x0D\x0A\x1A\x0A\x00\x00\x00\x0D", 12), "", "image/png"},
                    TypeCase{"binary", std::string("\x00\x01\x02", 3), "", "application/octet-stream"},
                    TypeCase{"handlerType", "<html>", "application/json", "application/json"},
                    TypeCase{"noBody", "", "", ""}),
    [](const testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

TEST(Server, HeadHasLengthButNoBody) {
  RunningServer s([](ResponseWriter& w, Request&) { w.Write("<html><body>hello</body></html>"); });
  Connection c = connect(s);
  Response head = roundTrip(c, {.method = "HEAD"});
  EXPECT_EQ(head.status, 200);
  // The length is that of the body a GET would get: 6 + 6 + 5 + 7 + 7 = 31 bytes.
  EXPECT_EQ(head.Header("Content-Length"), "31");
  EXPECT_EQ(head.Header("Content-Type"), "text/html; charset=utf-8");
  // Had a body been sent, this response would be read out of it.
  Response get = roundTrip(c, {});
  EXPECT_EQ(get.body, "<html><body>hello</body></html>");
}

TEST(Server, StatusWithoutBodyDropsWhatTheHandlerWrites) {
  RunningServer s([](ResponseWriter& w, Request& r) {
    // The handler declares and writes a body although neither status may have one. Both the length
    // and the five bytes must be dropped, or the client could take "hello" for the start of the
    // next response.
    w.Header().Set("Content-Length", "5");
    w.WriteHeader(r.path == "/204" ? 204 : 304);
    w.Write("hello");
  });
  Connection c = connect(s);
  for (const char* target : {"/204", "/304"}) {
    Response r = roundTrip(c, {.target = target});
    EXPECT_FALSE(r.HasHeader("Content-Length")) << target;
    EXPECT_FALSE(r.HasHeader("Content-Type")) << target;
  }
  EXPECT_EQ(roundTrip(c, {.target = "/204"}).status, 204);  // still in step
}

TEST(Server, HeaderValuesCannotSplitTheResponse) {
  RunningServer s([](ResponseWriter& w, Request&) {
    // Each CR and each LF becomes one space, hence the two spaces in the expected value. The rest
    // stays part of X-Echo and never becomes a field of its own.
    w.Header().Set("X-Echo", "a\r\nSet-Cookie: evil=1");
    // The length of 7 keeps the embedded NUL and what follows it. NUL and line breaks inside the
    // value turn into spaces, and the break at the end leaves nothing behind.
    w.Header().Set("X-Nul", std::string_view("b\0c\n\nd\r", 7));
    // A value can be mended, but a name with a space in it is not a token, so the whole field is
    // left out.
    w.Header().Set("Bad Name", "x");
    w.Write("ok");
  });
  Connection c = connect(s);
  Response r = roundTrip(c, {});
  EXPECT_EQ(r.Header("X-Echo"), "a  Set-Cookie: evil=1");
  EXPECT_EQ(r.Header("X-Nul"), "b c  d");
  EXPECT_FALSE(r.HasHeader("Set-Cookie"));
  EXPECT_FALSE(r.HasHeader("Bad Name"));
}

// Field names that are not HTTP tokens are left out of the head, whatever
// their length and wherever the bad byte stands; every token byte passes.
TEST(Server, OnlyTokenFieldNamesGoOnTheWire) {
  struct Case {
    std::string_view name;
    bool sent;
  };
  // The names are shorter than, exactly and longer than 16 bytes, and the bad byte stands early,
  // in the middle or near the end. In "Trailing-Space-Name " it is the 20th byte, so a check that
  // looked only at the first 16 would let it through. The array is static so that the handler can
  // use it without a capture.
  static constexpr Case kCases[] = {
      {"X-Short", true},
      {"Sixteen-Bytes-Ok", true},
      {"X-Plain-Name-9-Long", true},
      {"X_Under_Score_Name", true},
      {"X!#$%&'*+.^`|~-0123", true},
      {"Trailing-Space-Name ", false},
      {"Colon:In-The-Middle", false},
      {"Tab\tIn-A-Long-Name", false},
      {"X-Caf\xc3\xa9-Name", false},
      {std::string_view("Nul\0Inside-The-Name", 20), false},
      {"(X)", false},
      {"X-Slash/Name", false},
  };
  RunningServer s([](ResponseWriter& w, Request&) {
    // Good and bad names are set on the same response, so dropping one must not disturb its
    // neighbours.
    for (const Case& c : kCases) w.Header().Set(c.name, "v");
    w.Write("ok");
  });
  Connection c = connect(s);
  Response r = roundTrip(c, {});
  EXPECT_EQ(r.body, "ok");
  for (const Case& k : kCases) EXPECT_EQ(r.HasHeader(k.name), k.sent) << k.name;
}

// Header lists, response buffers and parsers are kept per thread and
// reused: whatever an earlier answer held, on any connection of the lane, a
// later one carries only its own fields and bytes.
TEST(Server, AnswersOnReusedMemoryCarryNothingOver) {
  struct Case {
    const char* target;
    int fields;              // X-Field-i set by the handler
    std::size_t fieldBytes;  // the length of each of their values
    std::size_t bodyBytes;
  };
  // Large answers alternate with small ones, so that anything left from the larger would show in
  // the smaller. "/few" appears twice, once after many fields and once after a long body.
  const Case cases[] = {
      {"/many-long", 20, 600, 40 * 1024},  // more slots and longer strings than are kept
      {"/few", 1, 3, 2},
      {"/none", 0, 0, 0},
      {"/some", 5, 40, 300},
      {"/long-body", 2, 10, 60 * 1024},
      {"/few", 1, 3, 2},
  };
  RunningServer s(
      [&](ResponseWriter& w, Request& r) {
        for (const Case& c : cases) {
          // Takes the first row with this target. The two "/few" rows are equal, so it doesn't
          // matter which one is found.
          if (r.path != c.target) continue;
          for (int i = 0; i < c.fields; ++i)
            w.Header().Set("X-Field-" + std::to_string(i), std::string(c.fieldBytes, static_cast<char>('a' + i)));
          // A long value with a break in it is mended wherever it sits.
          if (c.fields > 3) w.Header().Set("X-Broken", std::string(100, 'x') + "\r\nX-Smuggled: 1");
          // Sends back how many Via fields the handler saw, which exposes request fields left over
          // from an earlier request.
          w.Header().Set("X-Via-Count", std::to_string(r.header.Count("Via")));
          w.Write(pattern(c.bodyBytes));
          return;
        }
      },
      {.ioThreads = 1});
  // Two connections on the single lane take turns, so each answer follows one given on the other
  // connection.
  Connection a = connect(s);
  Connection b = connect(s);
  // The second round starts after every size has been through, so even the first row runs on
  // memory that has been used.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      for (Connection* conn : {&a, &b}) {
        support::http::Fields sent;
        // Only the rows with an odd number of fields, "/few" and "/some", send Via. The requests
        // in between send none and must count 0.
        if (c.fields % 2 == 1) sent = {{"Via", "1.1 one"}, {"Via", "1.1 two"}};
        Response r = roundTrip(*conn, {.target = c.target, .headers = sent});
        SCOPED_TRACE(c.target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, pattern(c.bodyBytes));
        int own = 0;
        for (const auto& [name, value] : r.headers) {
          if (!name.starts_with("X-Field-")) continue;
          // "X-Field-" is 8 characters long, so "X-Field-12" gives 12. A number not below c.fields
          // can only come from another answer.
          const int i = std::stoi(name.substr(8));
          EXPECT_LT(i, c.fields) << name;
          EXPECT_EQ(value, std::string(c.fieldBytes, static_cast<char>('a' + i))) << name;
          ++own;
        }
        // Together with the check on each number and value, the count catches fields that are
        // missing or sent twice.
        EXPECT_EQ(own, c.fields);
        EXPECT_EQ(r.HasHeader("X-Broken"), c.fields > 3);
        EXPECT_FALSE(r.HasHeader("X-Smuggled"));
        EXPECT_EQ(r.Header("X-Via-Count"), c.fields % 2 == 1 ? "2" : "0");
      }
    }
  }
}

TEST(Server, LargeBodiesStream) {
  // 3,145,745 bytes, which the handler sends as 314 writes of 10,000 and a last one of 5,745. The
  // total is too large to hold back, so the head must go out before the length is known.
  const std::string big = pattern(3 * 1024 * 1024 + 17);
  RunningServer s([&](ResponseWriter& w, Request& r) {
    // The same writes with a declared length must be sent with that length instead of in chunks.
    if (r.path == "/declared") w.Header().Set("Content-Length", std::to_string(big.size()));
    for (std::size_t at = 0; at < big.size(); at += 10000)
      if (!w.Write(std::string_view(big).substr(at, 10000))) return;
  });
  Connection c = connect(s);
  Response chunked = roundTrip(c, {});
  EXPECT_EQ(chunked.framing, Response::Framing::Chunked);
  EXPECT_EQ(chunked.Header("Content-Type"), "text/plain; charset=utf-8");
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of 3 MiB.
  EXPECT_TRUE(chunked.body == big);

  Response declared = roundTrip(c, {.target = "/declared"});
  EXPECT_EQ(declared.framing, Response::Framing::Length);
  EXPECT_TRUE(declared.body == big);

  // HTTP/1.0 has no chunked coding. With no length declared, closing the connection is the only
  // way to mark the end of the body.
  Connection old = connect(s);
  Response untilClose = roundTrip(old, {.version = 10});
  EXPECT_EQ(untilClose.framing, Response::Framing::UntilClose);
  EXPECT_EQ(untilClose.Header("Connection"), "close");
  EXPECT_TRUE(untilClose.body == big);
}

TEST(Server, DeclaredLengthIsEnforced) {
  RunningServer s([](ResponseWriter& w, Request& r) {
    w.Header().Set("Content-Length", "4");
    // "too long" has 8 bytes against a declared 4: the write reports failure, yet its first four
    // bytes, "too ", are still sent. "ab" stays two bytes short.
    bool accepted = w.Write(r.path == "/long" ? "too long" : "ab");
    if (r.path == "/long") {
      EXPECT_FALSE(accepted);
    }
  });
  Connection c = connect(s);
  EXPECT_EQ(roundTrip(c, {.target = "/long"}).body, "too ");
  // Nothing beyond the length went out: the connection is still in step.
  EXPECT_EQ(roundTrip(c, {.target = "/long"}).body, "too ");

  // A body shorter than declared ends the connection rather than leave the
  // client waiting for the rest.
  Connection c2 = connect(s);
  EXPECT_FALSE(c2.RoundTrip({.target = "/short"}));
}

// Handlers run on the I/O threads, so these run with one I/O thread as
// well, where every connection shares it.
std::string ioThreadsName(const testing::TestParamInfo<unsigned>& info) {
  // Gives names such as "ioThreads2"; test names may not contain punctuation.
  return "ioThreads" + std::to_string(info.param);
}

// A handler's writes are queued, never waited on: a client that does not
// read costs the queued bytes, up to the cap, and no thread. With one lane,
// one thread and nothing to lend, anything else would stop the server.
TEST(Server, ClientThatNeverReadsHoldsNoThread) {
  std::atomic<std::size_t> written = 0;
  // Set once, on whichever way the writing loop ends. Only the request that is never read gets
  // that far, since "/other" returns earlier.
  std::promise<bool> finished;
  ServerOptions options;
  options.ioThreads = 1;
  options.maxQueuedBytes = 4 << 20;
  RunningServer s(
      [&](ResponseWriter& w, Request& r) {
        if (r.path == "/other") {
          w.Write("other");
          return;
        }
        std::string piece(64 * 1024, 'x');
        // The bound of 1 GiB ends the loop with false if no write is ever refused, so the test
        // fails instead of writing forever.
        while (written < (1u << 30)) {
          if (!w.Write(piece)) {
            finished.set_value(true);
            return;
          }
          // Counts accepted pieces only. The 4 MiB cap is worth 64 pieces of 64 KiB, plus whatever
          // the socket buffers take.
          written += piece.size();
        }
        finished.set_value(false);
      },
      options);
  Connection c = connect(s);
  ASSERT_TRUE(c.Send({}));  // and never read
  auto f = finished.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(f.get());                              // the writes failed once the cap was reached
  EXPECT_LT(written.load(), std::size_t{64} << 20);  // the cap and the socket buffers
  auto other = support::http::Fetch(s.Port(), {.target = "/other"}, 2s);
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(other->body, "other");
  EXPECT_TRUE(c.WaitClosed(2s));  // a response it can no longer complete
  EXPECT_EQ(s.server().ThreadCount(), 1u);
}

// Raw bytes to send and the status they must be refused with.
struct BadInputCase {
  std::string name;
  std::string bytes;
  int status;
};

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, IsAnsweredAndClosed) {
  // Must stay 0. In the rows that hide a second request behind an oddly framed body, this also
  // shows that "/smuggled" was never taken for a request.
  std::atomic<int> calls = 0;
  RunningServer s([&](ResponseWriter& w, Request&) {
    ++calls;
    w.Write("handled");
  });
  Connection c = connect(s);
  // Sent raw, so that the bytes arrive exactly as the table has them.
  ASSERT_TRUE(c.SendRaw(GetParam().bytes));
  // A refused HEAD gets no body either: the client reads none.
  auto r = c.Read(GetParam().bytes.starts_with("HEAD "));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, GetParam().status);
  EXPECT_EQ(r->Header("Connection"), "close");
  EXPECT_EQ(r->Header("Content-Type"), "text/plain; charset=utf-8");
  // A byte after the answer would be read as a response of its own.
  auto rest = c.ReadUntilClosed();
  ASSERT_TRUE(rest) << rest.error().message;
  EXPECT_EQ(*rest, "");
  EXPECT_EQ(calls.load(), 0);
  // The server carries on.
  EXPECT_TRUE(support::http::Fetch(s.Port(), {}));
}

// The two rows with a NUL in them state their lengths, 47 and 31, or they would end at the NUL and
// never be complete requests. In the 431 rows the value of X-Big alone is 10 bytes over 1 MiB.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    testing::Values(
        BadInputCase{"garbageRequestLine", "GARBAGE\r\n\r\n", 400},
        BadInputCase{"missingVersion", "GET /\r\n\r\n", 400},
        BadInputCase{"headerWithoutColon", "GET / HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n", 400},
        BadInputCase{"badPercentEscape", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        BadInputCase{"relativeTarget", "GET x/y HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        BadInputCase{"badContentLength", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: ten\r\n\r\n", 400},
        BadInputCase{"badChunk", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        BadInputCase{"http2Version", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 400},
        // A body framed in any way but these two could be read differently by
        // a proxy in front, and its bytes be taken for the next request.
        BadInputCase{"chunkedThenGzip",
                     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"
                     "0\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n",
                     400},
        BadInputCase{"gzipOnly",
                     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n"
                     "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n",
                     400},
        BadInputCase{"xchunked", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n0\r\n\r\n", 400},
        BadInputCase{"chunkedTwice",
                     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", 400},
        BadInputCase{"chunkedInTwoFields",
                     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                     400},
        BadInputCase{"chunkedAndLength",
                     "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "0\r\n\r\n",
                     400},
        BadInputCase{"noHost", "GET / HTTP/1.1\r\n\r\n", 400},
        BadInputCase{"twoHosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        BadInputCase{"headWithBadFieldName", std::string("HEAD /ui/icons/ HTTP/1.0\r\n\0ontent-Length: 0\r\n\r\n", 47),
                     400},
        BadInputCase{"headWithBadTarget", std::string("HEAD /a\x7f\0 HTTP/1.1\r\nHost: x\r\n\r\n", 31), 400},
        BadInputCase{"headWithoutHost", "HEAD / HTTP/1.1\r\n\r\n", 400},
        BadInputCase{"headOverOneMiB",
                     "HEAD / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string((1 << 20) + 10, 'a') + "\r\n\r\n", 431},
        BadInputCase{"headersOverOneMiB",
                     "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string((1 << 20) + 10, 'a') + "\r\n\r\n", 431}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

TEST(Server, BodiesOverTheLimitAreNotRead) {
  std::mutex mu;
  std::vector<std::pair<bool, std::size_t>> seen;  // bodyTooLarge, body size
  ServerOptions options;
  // The three requests below stand on either side of this limit: 5000 bytes declared, 1200 in
  // chunks, and 902.
  options.maxFormBodyBytes = 1000;
  RunningServer s(
      [&](ResponseWriter& w, Request& r) {
        (void)r.ParseForm();
        {
          std::lock_guard lock(mu);
          seen.emplace_back(r.bodyTooLarge, r.body.size());
        }
        w.Write(r.FormValue("q").empty() ? "no form" : "form");
      },
      options);
  const std::string type = "Content-Type: application/x-www-form-urlencoded\r\n";
  {
    Connection c = connect(s);
    // The declared length alone shows that the body is too large.
    ASSERT_TRUE(c.SendRaw("POST /?q=1 HTTP/1.1\r\nHost: x\r\n" + type + "Content-Length: 5000\r\n\r\n" +
                          std::string(5000, 'a')));
    auto r = c.Read();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "form");  // the query still counts
    // The refused body may still be in the socket. Keeping the connection would mean reading those
    // bytes as the next request.
    EXPECT_EQ(r->Header("Connection"), "close");
    EXPECT_TRUE(c.WaitClosed());
  }
  {
    Connection c = connect(s);
    // Each chunk is 600 bytes, 258 in hex, and so under the limit. Only their sum of 1200 exceeds
    // it, which the server can't know until the second chunk.
    std::string chunk = std::string(600, 'b');
    ASSERT_TRUE(c.SendRaw("POST / HTTP/1.1\r\nHost: x\r\n" + type + "Transfer-Encoding: chunked\r\n\r\n" + "258\r\n" +
                          chunk + "\r\n258\r\n" + chunk + "\r\n0\r\n\r\n"));
    auto r = c.Read();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->Header("Connection"), "close");
    EXPECT_TRUE(c.WaitClosed());
  }
  {
    Connection c = connect(s);
    EXPECT_EQ(roundTrip(c, {.method = "POST",
                            .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                            .body = "q=" + std::string(900, 'c')})
                  .body,
              "form");
  }
  std::lock_guard lock(mu);
  // The exchanges ran one after another, so the entries stand in the order of the blocks above.
  ASSERT_EQ(seen.size(), 3u);
  // A body over the limit reaches the handler empty, not cut off at 1000 bytes.
  EXPECT_EQ(seen[0], std::make_pair(true, std::size_t{0}));
  EXPECT_EQ(seen[1], std::make_pair(true, std::size_t{0}));
  // "q=" and 900 letters make 902 bytes, which arrive whole.
  EXPECT_EQ(seen[2], std::make_pair(false, std::size_t{902}));
}

// A kept-alive connection that has been answered holds nothing of its
// request while it waits for the next one.
TEST(Server, IdleConnectionsGiveBackTheirRequestsMemory) {
  // Blocks of 1 MiB and more each get a mapping of their own, so that the
  // ones still alive can be counted.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  RunningServer s([](ResponseWriter& w, Request& r) {
    (void)r.ParseForm();
    w.Write(r.FormValue("a").empty() ? "no" : "yes");
  });
  // hblkhd is the number of bytes in blocks with a mapping of their own. It covers the whole
  // process, client side included, which is why the test compares it with a value taken
  // beforehand.
  const auto mapped = [] { return static_cast<std::int64_t>(mallinfo2().hblkhd); };
  const std::int64_t before = mapped();
  std::vector<Connection> idle;
  for (int i = 0; i < 10; ++i) {
    idle.push_back(connect(s));
    // Each body is 3 MiB, well over the threshold set above, so it is counted for as long as it is
    // held. The connection stays open in the vector.
    Response r = roundTrip(idle.back(), {.method = "POST",
                                         .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                         .body = "a=" + std::string(3 << 20, 'x')});
    EXPECT_EQ(r.body, "yes");
  }
  // The connections let go once their answers are written, just after the
  // client has read them; holding on would keep 30 MiB of bodies.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (mapped() - before >= (4 << 20) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  // Leaves room for a single 3 MiB block; two bodies still held would exceed it.
  EXPECT_LT(mapped() - before, 4 << 20);
}

TEST(Server, ChunkedRequestBodyAndExpectContinue) {
  RunningServer s([](ResponseWriter& w, Request& r) { w.Write("got " + r.body); });
  Connection c = connect(s);
  // Chunks of 3 and 2 bytes join to "abcde". The extension after the semicolon is no part of the
  // size or the data.
  ASSERT_TRUE(
      c.SendRaw("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n"));
  auto chunked = c.Read();
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->body, "got abcde");

  // Only the head is sent. The client holds back the four bytes until the server has asked for
  // them with a 100, which arrives as a response of its own ahead of the final one.
  ASSERT_TRUE(c.SendRaw("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  auto interim = c.Read();
  ASSERT_TRUE(interim) << interim.error().message;
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(c.SendRaw("wxyz"));
  auto final = c.Read();
  ASSERT_TRUE(final);
  EXPECT_EQ(final->body, "got wxyz");
}

TEST(Server, HandlerExceptionsBecomePlain500s) {
  RunningServer s([](ResponseWriter& w, Request& r) {
    if (r.path == "/late") {
      w.Write(std::string(200 * 1024, 'x'));  // more than is held back: already on its way
      throw std::runtime_error("late failure");
    }
    // This field and the partial body are still held back when the exception comes, so the server
    // can discard both and send a 500 in their place.
    w.Header().Set("X-Lost", "1");
    w.Write("partial");
    throw std::runtime_error("early failure");
  });
  {
    Connection c = connect(s);
    Response r = roundTrip(c, {.target = "/early", .headers = {{"Cookie", "sessid=secret"}}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Internal Server Error\n");
    EXPECT_FALSE(r.HasHeader("X-Lost"));
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(c.WaitClosed());
  }
  {
    Connection c = connect(s);
    auto r = c.RoundTrip({.target = "/late"});
    // The status has already gone out and can't become a 500, so breaking off is the only way left
    // to report the failure.
    EXPECT_FALSE(r);  // cut short: the chunked body never ends
  }
  EXPECT_TRUE(support::http::Fetch(s.Port(), {.target = "/early"}));
}

class SlowHandler : public testing::TestWithParam<unsigned> {};

TEST_P(SlowHandler, DoesNotHoldUpOthers) {
  // Declared before the server so that it outlives the handlers that wait on it.
  Gate gate;
  ServerOptions options;
  options.ioThreads = GetParam();
  RunningServer s(
      [&](ResponseWriter& w, Request& r) {
        if (r.path == "/slow") gate.Wait();
        w.Write("done");
      },
      options);
  std::vector<Connection> slow;
  // Eight waiting requests outnumber the one or two threads, so handlers that each held a thread
  // would leave none for "/fast".
  for (int i = 0; i < 8; ++i) {
    slow.push_back(connect(s));
    ASSERT_TRUE(slow.back().Send({.target = "/slow"}));
  }
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (gate.Waiting() < 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Makes sure that all eight are really waiting before the fast requests are timed.
  EXPECT_EQ(gate.Waiting(), 8);
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto fast = support::http::Fetch(s.Port(), {.target = "/fast"}, 2s);
    ASSERT_TRUE(fast) << fast.error().message;
    EXPECT_EQ(fast->body, "done");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
  EXPECT_EQ(s.server().ThreadCount(), GetParam());  // the waits hold no thread
  gate.Open();
  for (auto& c : slow) {
    auto r = c.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "done");
  }
  // A connection whose request had to wait can still be used afterwards.
  EXPECT_EQ(roundTrip(slow.front(), {.target = "/fast"}).body, "done");
}

INSTANTIATE_TEST_SUITE_P(Threads, SlowHandler, testing::Values(1u, 2u), ioThreadsName);

TEST(Server, StopReleasesHandlersWaitingOnClientsAndWaitsForTheRest) {
  std::atomic<bool> streaming = false, writeFailed = false, sleeping = false, sleeperDone = false;
  // Uses Server directly, because the test itself decides when Stop is called and when Serve has
  // returned.
  Server server({.host = "127.0.0.1", .ioThreads = 1}, [&](ResponseWriter& w, Request& r) {
    if (r.path == "/stream") {
      streaming = true;
      std::string piece(64 * 1024, 'x');
      // Writes until a write is refused; nothing else ends this loop.
      while (w.Write(piece)) {
      }
      writeFailed = true;
      return;
    }
    sleeping = true;
    // Blocks the thread itself instead of suspending the task, so the stop has to wait until the
    // handler is through.
    std::this_thread::sleep_for(300ms);
    sleeperDone = true;
  });
  ASSERT_TRUE(server.Listen());
  std::thread serving([&] { (void)server.Serve(); });
  auto reader = Connection::Open(server.Port());
  auto sleeper = Connection::Open(server.Port());
  // EXPECT and not ASSERT: returning from here would destroy a thread that has not been joined,
  // which ends the whole program.
  EXPECT_TRUE(reader && reader->Send({.target = "/stream"}));  // and never read
  EXPECT_TRUE(sleeper && sleeper->Send({.target = "/sleep"}));
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!(streaming && sleeping) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(streaming && sleeping);
  std::this_thread::sleep_for(100ms);  // long enough for the writer to fill the socket
  auto start = std::chrono::steady_clock::now();
  server.Stop();
  // Once Serve has returned both handlers must be finished, so the flags are checked only after
  // this.
  serving.join();
  // Released by the stop, well before the 10 s write timeout would end the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(writeFailed);
  EXPECT_TRUE(sleeperDone);
}

TEST(Server, ResetsAndAbandonedConnectionsAreHarmless) {
  std::promise<void> handled;
  std::atomic<bool> once = false;
  RunningServer s([&](ResponseWriter& w, Request&) {
    // Gives the client's reset time to arrive before the handler writes.
    std::this_thread::sleep_for(50ms);
    w.Write(std::string(300 * 1024, 'z'));
    // The last fetch runs this handler again, and setting a promise a second time would throw.
    if (!once.exchange(true)) handled.set_value();
  });
  // The first client leaves in the middle of the request line, so no handler runs for it. The
  // second leaves after a complete request, whose handler then writes to a connection that is
  // gone.
  for (std::string_view partial : {"GET / HT", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    auto raw = Connection::Open(s.Port());
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->SendRaw(partial));
    raw->Reset();
  }
  ASSERT_EQ(handled.get_future().wait_for(5s), std::future_status::ready);
  auto r = support::http::Fetch(s.Port(), {});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body.size(), 300u * 1024);
}

TEST(Server, ManyConcurrentClients) {
  RunningServer s([](ResponseWriter& w, Request& r) { w.Write(r.path); });
  std::atomic<int> ok = 0;
  std::vector<std::thread> clients;
  for (int t = 0; t < 16; ++t) {
    clients.emplace_back([&, t] {
      for (int k = 0; k < 5; ++k) {
        auto c = Connection::Open(s.Port());
        if (!c) continue;
        for (int i = 0; i < 10; ++i) {
          // The path differs between threads and between the requests of a connection, so an
          // answer that reached the wrong client or came out of order would not match.
          std::string target = "/" + std::to_string(t) + "/" + std::to_string(i);
          auto r = c->RoundTrip({.target = target});
          // Failures in the client threads simply leave the count short; the comparison with 16 *
          // 5 * 10 = 800 at the end reports them.
          if (r && r->body == target) ++ok;
        }
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(ok.load(), 16 * 5 * 10);
}

TEST(ServerListen, ReportsErrors) {
  Server first({.host = "127.0.0.1"}, [](ResponseWriter&, Request&) {});
  ASSERT_TRUE(first.Listen());
  // No port was asked for, so the system picks a free one, and Port() must report the real number
  // after Listen.
  ASSERT_NE(first.Port(), 0);

  Server taken({.host = "127.0.0.1", .port = first.Port()}, [](ResponseWriter&, Request&) {});
  auto inUse = taken.Listen();
  ASSERT_FALSE(inUse);
  EXPECT_NE(inUse.error().message.find("Address already in use"), std::string::npos) << inUse.error().message;
  EXPECT_NE(inUse.error().message.find("127.0.0.1:" + std::to_string(first.Port())), std::string::npos);

  // Cut down to 16 bits these would be usable ports: -1 becomes 65535, 65536 becomes 0, which
  // means any free port, and 70000 becomes 4464. They have to be refused before that happens.
  for (std::int64_t port : {-1, 65536, 70000}) {
    Server bad({.host = "127.0.0.1", .port = port}, [](ResponseWriter&, Request&) {});
    auto e = bad.Listen();
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().message.find("invalid port"), std::string::npos) << e.error().message;
  }
  Server notListening({}, [](ResponseWriter&, Request&) {});
  // Without a Listen before it, Serve must return an error and not block.
  EXPECT_FALSE(notListening.Serve());
}

TEST(ServerListen, EmptyHostListensOnAllInterfaces) {
  Server any({.host = ""}, [](ResponseWriter& w, Request&) { w.Write("any"); });
  ASSERT_TRUE(any.Listen());
  std::thread t([&] { (void)any.Serve(); });
  auto r = support::http::Fetch(any.Port(), {});
  // The server is stopped and its thread joined before the first check that could leave the test,
  // since destroying a joinable thread ends the program.
  any.Stop();
  t.join();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "any");
}

}  // namespace
}  // namespace platform::http
