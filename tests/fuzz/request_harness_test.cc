// The request target's way through the server in memory, and its framing
// check: well-framed answers pass and each kind of broken one is named.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "memory_site.h"
#include "response_framing.h"

namespace fuzzing {
namespace {

struct FramingCase {
  std::string name;
  Answer answer;
  std::string fault;  // empty: well framed
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

Answer answer(std::string wire, bool closeAfter = false, std::string method = "GET", unsigned version = 11) {
  Answer a;
  a.method = std::move(method);
  a.version = version;
  a.wire = std::move(wire);
  a.closeAfter = closeAfter;
  return a;
}

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, NamesTheFirstFault) { EXPECT_EQ(FramingFault(GetParam().answer), GetParam().fault); }

INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    testing::Values(
        FramingCase{"length", answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"), ""},
        FramingCase{"chunked", answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n"), ""},
        FramingCase{"head_keeps_its_length", answer("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", false, "HEAD"), ""},
        FramingCase{"until_close", answer("HTTP/1.0 200 OK\r\nConnection: close\r\n\r\nhi", true, "GET", 10), ""},
        FramingCase{"short_body", answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nhi"),
                    "a body of another length than its Content-Length"},
        FramingCase{"long_body", answer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nhi"),
                    "a body of another length than its Content-Length"},
        FramingCase{"body_after_head", answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", false, "HEAD"),
                    "a body where none may be"},
        FramingCase{"body_on_304", answer("HTTP/1.1 304 Not Modified\r\n\r\nhi"), "a body where none may be"},
        FramingCase{"length_on_204", answer("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"),
                    "a Content-Length on 204"},
        FramingCase{"two_lengths", answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nhi"),
                    "more than one Content-Length"},
        FramingCase{"both_framings",
                    answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\nhi"),
                    "both Content-Length and chunked"},
        FramingCase{"other_coding", answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n"),
                    "a Transfer-Encoding other than one chunked"},
        FramingCase{"chunk_cut", answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhi\r\n"),
                    "a chunk shorter than its size"},
        FramingCase{"no_last_chunk", answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n"),
                    "a chunk size line cut off"},
        FramingCase{"close_unsaid", answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true),
                    "\"Connection: close\" said and done differently"},
        FramingCase{"unframed_kept", answer("HTTP/1.1 200 OK\r\n\r\nhi"),
                    "a body with no framing on a connection kept open"},
        FramingCase{"version_mismatch", answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, "GET", 10),
                    "a malformed status line, or one not in the request's version"},
        FramingCase{"split_value", answer("HTTP/1.1 200 OK\r\nX-A: a\nb\r\nContent-Length: 0\r\n\r\n"),
                    "a line break or NUL in a header value"},
        FramingCase{"no_head_end", answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"),
                    "a response head without its end"}),
    [](const auto& info) { return info.param.name; });

TEST(Framing, PassesOnTheQueuesOwnFault) {
  Answer a = answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  a.fault = "a response finished twice";
  EXPECT_EQ(FramingFault(a), "a response finished twice");
}

// Echoes the method and path, so that each answer shows its request.
MemorySite echoSite() {
  return MemorySite([](platform::http::ResponseWriter& w,
                       platform::http::Request& r) { w.Write(r.method + " " + r.path + " " + r.body); },
                    {.maxHeaderBytes = 1024, .maxBodyBytes = 8});
}

TEST(MemorySite, AnswersPipelinedRequestsInOrderWhateverTheReads) {
  const std::string bytes =
      "GET /a HTTP/1.1\r\nHost: h\r\n\r\n"
      "POST /b HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n"
      "HEAD /c HTTP/1.1\r\nHost: h\r\n\r\n";
  for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{}, {1, 1, 1, 40, 7}, {200}}) {
    Exchange e = echoSite().Serve(bytes, pieces);
    ASSERT_EQ(e.answers.size(), 3u);
    EXPECT_FALSE(e.refusal);
    EXPECT_TRUE(e.answers[0].wire.ends_with("\r\n\r\nGET /a "));
    EXPECT_TRUE(e.answers[1].wire.ends_with("\r\n\r\nPOST /b hi"));
    EXPECT_EQ(e.answers[2].method, "HEAD");
    EXPECT_NE(e.answers[2].wire.find("\r\nContent-Length: 8\r\n"), std::string::npos);
    EXPECT_TRUE(e.answers[2].wire.ends_with("\r\n\r\n"));
    for (const Answer& a : e.answers) EXPECT_EQ(FramingFault(a), "") << a.wire;
  }
}

TEST(MemorySite, StopsAtARefusalAtACloseAndAtTheEndOfTheBytes) {
  struct Case {
    std::string bytes;
    std::size_t answers;
    std::optional<int> refusal;
  } cases[] = {
      {"GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
       "gzip\r\n\r\n",
       1, 400},
      {"GET /a HTTP/1.1\r\n\r\n", 0, 400},
      {"GET /a HTTP/1.1\r\nHost: h\r\nX: " + std::string(2000, 'x') + "\r\n\r\n", 0, 431},
      {"GET /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n", 1, {}},
      {"POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 9\r\n\r\n123456789GET /b HTTP/1.1\r\nHost: "
       "h\r\n\r\n",
       1,
       {}},
      {"GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHo", 1, {}},
  };
  for (const Case& c : cases) {
    Exchange e = echoSite().Serve(c.bytes, {});
    EXPECT_EQ(e.answers.size(), c.answers) << c.bytes;
    EXPECT_EQ(e.refusal, c.refusal) << c.bytes;
    for (const Answer& a : e.answers) EXPECT_EQ(FramingFault(a), "") << a.wire;
  }
}

}  // namespace
}  // namespace fuzzing
