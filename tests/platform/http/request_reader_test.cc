// The request reader on raw bytes, without a socket: how it frames a request
// (request line, fields, Content-Length, chunks, trailers, limits), whether
// the connection may stay, and what it leaves for the next request. Every
// case is read from one read and again from reads of one byte each.
#include "platform/http/request_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

// g++ 12 warns about members left to their defaults in aggregate initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::http {
namespace {

using Step = RequestReader::Step;

constexpr RequestReader::Limits kLimits{.maxHeaderBytes = 100, .maxBodyBytes = 16};

// What a handler would see of the request: "METHOD target version", the
// fields one a line, a blank line, the body.
std::string seen(const Request& r) {
  std::string out = r.method + " " + r.target + " " + std::to_string(r.version) + "\n";
  for (const auto& [name, value] : r.header) out += name + ": " + value + "\n";
  return out + "\n" + r.body;
}

struct Outcome {
  Step step;
  std::string seen;
  bool keepAlive;
  std::string rest;  // the bytes after the request: the next request's
};

// Feeds `bytes` in reads of `piece` bytes until the reader needs no more.
Outcome read(std::string_view bytes, std::size_t piece) {
  RequestReader reader(kLimits);
  Request request;
  reader.Begin(request);
  Step step = Step::NeedMore;
  std::size_t fed = 0;
  while (step == Step::NeedMore && fed < bytes.size()) {
    const std::size_t n = std::min(piece, bytes.size() - fed);
    std::memcpy(reader.Buffer().prepare(n).data(), bytes.data() + fed, n);
    reader.Buffer().commit(n);
    fed += n;
    step = reader.Parse();
  }
  const auto buffered = reader.Buffer().data();
  std::string rest(static_cast<const char*>(buffered.data()), buffered.size());
  return {step, seen(request), reader.KeepAlive(), rest + std::string(bytes.substr(fed))};
}

struct Case {
  std::string name;
  std::string bytes;
  Step step;
  std::string seen;               // checked when the request is whole
  std::optional<bool> keepAlive;  // checked when given
  std::string rest;               // checked when the request is whole
};

std::string padded(std::size_t pad) {
  return "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(pad, 'p') + "\r\n\r\n";
}

const Case kCases[] = {
    // The request line.
    {"emptyLineBeforeTheRequestLine", "\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", Step::BadRequest},
    {"twoSpacesBeforeTheTarget", "GET  / HTTP/1.1\r\nHost: x\r\n\r\n", Step::BadRequest},
    {"tabForASpace", "GET\t/ HTTP/1.1\r\nHost: x\r\n\r\n", Step::BadRequest},
    {"methodThatIsNoToken", "GE(T / HTTP/1.1\r\nHost: x\r\n\r\n", Step::BadRequest},
    {"versionInLowerCase", "GET / http/1.1\r\nHost: x\r\n\r\n", Step::BadRequest},
    {"http12", "GET / HTTP/1.2\r\nHost: x\r\n\r\n", Step::BadRequest},
    {"http09", "GET / HTTP/0.9\r\nHost: x\r\n\r\n", Step::BadRequest},
    {"spaceAfterTheVersion", "GET / HTTP/1.1 \r\nHost: x\r\n\r\n", Step::BadRequest},
    {"bareLineFeedAfterTheRequestLine", "GET / HTTP/1.1\nHost: x\r\n\r\n", Step::BadRequest},
    {"anyTokenIsAMethod", "BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n", Step::Complete, "BREW /pot 11\nHost: x\n\n", true},
    {"rawUtf8InTheTarget", "GET /caf\xc3\xa9 HTTP/1.1\r\nHost: x\r\n\r\n", Step::Complete,
     "GET /caf\xc3\xa9 11\nHost: x\n\n"},
    {"http10NeedsNoHost", "GET / HTTP/1.0\r\n\r\n", Step::Complete, "GET / 10\n\n", false},

    // Header fields.
    {"spaceBeforeTheColon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", Step::BadRequest},
    {"emptyName", "GET / HTTP/1.1\r\nHost: x\r\n: v\r\n\r\n", Step::BadRequest},
    {"blanksAroundValuesGo", "GET / HTTP/1.1\r\nHost: \t x \t\r\nX-A:b\tc\r\nX-E:\r\n\r\n", Step::Complete,
     "GET / 11\nHost: x\nX-A: b\tc\nX-E: \n\n"},
    {"bytesOver0x7fInValues", "GET / HTTP/1.1\r\nHost: x\r\nX-T: caf\xc3\xa9\xff\r\n\r\n", Step::Complete,
     "GET / 11\nHost: x\nX-T: caf\xc3\xa9\xff\n\n"},
    {"repeatedNamesKeptInOrder", "GET / HTTP/1.1\r\nVia: 1\r\nHost: x\r\nvia: 2\r\n\r\n", Step::Complete,
     "GET / 11\nVia: 1\nHost: x\nvia: 2\n\n"},
    {"foldedLinesJoinedByASpace", "GET / HTTP/1.1\r\nHost: x\r\nX-F: a \r\n \t b\r\n\tc\r\n\r\n", Step::Complete,
     "GET / 11\nHost: x\nX-F: a b c\n\n"},
    {"foldAfterAnEmptyStart", "GET / HTTP/1.1\r\nX-F:\r\n  a\r\nHost: x\r\n\r\n", Step::Complete,
     "GET / 11\nX-F: a\nHost: x\n\n"},
    {"foldRightAfterTheRequestLine", "GET / HTTP/1.1\r\n Host: x\r\n\r\n", Step::BadRequest},
    {"bareLineFeedEndingAField", "GET / HTTP/1.1\r\nHost: x\nX: y\r\n\r\n", Step::BadRequest},
    {"bareLineFeedForTheBlankLine", "GET / HTTP/1.1\r\nHost: x\r\n\nX: y\r\n\r\n", Step::BadRequest},
    {"carriageReturnInAValue", "GET / HTTP/1.1\r\nHost: x\ry\r\n\r\n", Step::BadRequest},
    {"carriageReturnAloneForTheBlankLine", "GET / HTTP/1.1\r\nHost: x\r\n\rX: y\r\n\r\n", Step::BadRequest},
    {"nulInAValue", std::string("GET / HTTP/1.1\r\nHost: x\r\nX: a\0b\r\n\r\n", 35), Step::BadRequest},
    {"delInAValue", "GET / HTTP/1.1\r\nHost: x\r\nX: a\x7f\r\n\r\n", Step::BadRequest},

    // Content-Length.
    {"lengthListOfOneNumber", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3 , 3\r\n\r\nabc", Step::Complete,
     "POST / 11\nHost: x\nContent-Length: 3 , 3\n\nabc"},
    {"lengthListOfTwoNumbers", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3, 4\r\n\r\nabc", Step::BadRequest},
    {"lengthRepeatedAlike", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
     Step::Complete, "POST / 11\nHost: x\nContent-Length: 3\nContent-Length: 3\n\nabc"},
    {"lengthRepeatedUnlike", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabc",
     Step::BadRequest},
    {"lengthWithAnEmptyElement", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3,,3\r\n\r\nabc", Step::BadRequest},
    {"lengthWithASign", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: +3\r\n\r\nabc", Step::BadRequest},
    {"lengthEmpty", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length:\r\n\r\n", Step::BadRequest},
    {"lengthWithLeadingZeros", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 003\r\n\r\nabc", Step::Complete,
     "POST / 11\nHost: x\nContent-Length: 003\n\nabc"},
    {"lengthPast64Bits", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 18446744073709551616\r\n\r\n",
     Step::BadRequest},
    {"lengthOf64BitsIsTooLarge", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 18446744073709551615\r\n\r\n",
     Step::BodyTooLarge, "", false},
    {"lengthAtTheBodyLimit", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\n\r\n0123456789abcdef", Step::Complete,
     "POST / 11\nHost: x\nContent-Length: 16\n\n0123456789abcdef", true},
    {"lengthOverTheBodyLimit", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n0123456789abcdefg",
     Step::BodyTooLarge, "", false},

    // Chunks.
    {"chunkedInAnyCase", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ChUnKeD\r\n\r\n1\r\na\r\n0\r\n\r\n",
     Step::Complete, "POST / 11\nHost: x\nTransfer-Encoding: ChUnKeD\n\na"},
    {"chunkedFoldedOntoTheNextLine",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:\r\n chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", Step::Complete,
     "POST / 11\nHost: x\nTransfer-Encoding: chunked\n\na"},
    {"chunkedThenLength",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n",
     Step::BadRequest},
    {"chunkSizesInEitherCaseWithLeadingZeros",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000000A\r\n0123456789\r\n000\r\n\r\n",
     Step::Complete, "POST / 11\nHost: x\nTransfer-Encoding: chunked\n\n0123456789"},
    {"chunkSizePast64Bits",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\na\r\n0\r\n\r\n",
     Step::BadRequest},
    {"chunkExtensions",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3 ; a = b;c=\"q \\\" "
     "\xc3\xa9\"\r\nabc\r\n0;z\r\n\r\n",
     Step::Complete, "POST / 11\nHost: x\nTransfer-Encoding: chunked\n\nabc"},
    {"bareLineFeedInAQuotedExtension",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3;a=\"x\ny\"\r\nabc\r\n0\r\n\r\n",
     Step::BadRequest},
    {"blankAfterTheChunkSize", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3 \r\nabc\r\n0\r\n\r\n",
     Step::BadRequest},
    {"extensionWithoutAName", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3;\r\nabc\r\n0\r\n\r\n",
     Step::BadRequest},
    {"extensionWithoutAValue",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3;a=\r\nabc\r\n0\r\n\r\n", Step::BadRequest},
    {"chunkLongerThanItsSize", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n",
     Step::BadRequest},
    {"chunkSizeEndedByABareLineFeed",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\r\n0\r\n\r\n", Step::BadRequest},
    {"carriageReturnAloneInAChunkSizeLine",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\rabc\r\n0\r\n\r\n", Step::BadRequest},
    {"chunkSizeLineOverTheHeaderLimit",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3;" + std::string(100, 'e') +
         "\r\nabc\r\n0\r\n\r\n",
     Step::BadRequest},
    {"trailerFieldsAreDropped",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-T: t\r\nHost: evil\r\n\r\n",
     Step::Complete, "POST / 11\nHost: x\nTransfer-Encoding: chunked\n\na"},
    {"lengthInTheTrailer",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nContent-Length: 1\r\n\r\n",
     Step::BadRequest},
    {"badTrailerField", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX T: t\r\n\r\n",
     Step::BadRequest},
    {"trailerOverTheHeaderLimit",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-T: " + std::string(100, 't') +
         "\r\n\r\n",
     Step::HeaderTooLarge},
    {"chunksAtTheBodyLimit",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n01234567\r\n8\r\n89abcdef\r\n0\r\n\r\n",
     Step::Complete, "POST / 11\nHost: x\nTransfer-Encoding: chunked\n\n0123456789abcdef", true},
    {"chunksOverTheBodyLimit",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n01234567\r\n9\r\n89abcdefg\r\n0\r\n\r\n",
     Step::BodyTooLarge, "", false},

    // Whether the connection stays.
    {"closeAmongTheOptions", "GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, Close\r\n\r\n", Step::Complete,
     "GET / 11\nHost: x\nConnection: keep-alive, Close\n\n", false},
    {"proxyConnectionClose", "GET / HTTP/1.1\r\nHost: x\r\nProxy-Connection: close\r\n\r\n", Step::Complete,
     "GET / 11\nHost: x\nProxy-Connection: close\n\n", false},
    {"emptyOptionsAroundClose", "GET / HTTP/1.1\r\nHost: x\r\nConnection: ,, close ,\r\n\r\n", Step::Complete,
     "GET / 11\nHost: x\nConnection: ,, close ,\n\n", false},
    {"optionsThatAreNoList", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close keep-alive\r\n\r\n", Step::BadRequest},
    {"http10AsksToKeepIt", "GET / HTTP/1.0\r\nConnection: foo, Keep-Alive\r\n\r\n", Step::Complete,
     "GET / 10\nConnection: foo, Keep-Alive\n\n", true},
    {"http10SendsChunks",
     "POST / HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
     Step::Complete, "POST / 10\nConnection: keep-alive\nTransfer-Encoding: chunked\n\na", false},
    {"http10AsksToKeepAndToClose", "GET / HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", Step::Complete,
     "GET / 10\nConnection: keep-alive, close\n\n", false},

    // The head's limit, and the bytes after a request.
    {"headAtTheLimit", padded(64), Step::Complete, "GET / 11\nHost: x\nX-Pad: " + std::string(64, 'p') + "\n\n"},
    {"headOverTheLimit", padded(65), Step::HeaderTooLarge},
    {"nextRequestStays", "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b", Step::Complete, "GET /a 11\nHost: x\n\n", true,
     "GET /b"},
    {"bytesAfterALengthStay", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nabc", Step::Complete,
     "POST / 11\nHost: x\nContent-Length: 1\n\na", true, "bc"},
    {"bytesAfterTheChunksStay",
     "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n\r\nGET", Step::Complete,
     "POST / 11\nHost: x\nTransfer-Encoding: chunked\n\na", true, "\r\nGET"},
};

class Framing : public testing::TestWithParam<Case> {};

TEST_P(Framing, InOneReadAndByteByByte) {
  const Case& c = GetParam();
  for (std::size_t piece : {c.bytes.size(), std::size_t{1}}) {
    SCOPED_TRACE(piece == 1 ? "byte by byte" : "in one read");
    const Outcome got = read(c.bytes, piece);
    ASSERT_EQ(got.step, c.step);
    if (c.keepAlive) {
      EXPECT_EQ(got.keepAlive, *c.keepAlive);
    }
    if (c.step != Step::Complete) continue;
    EXPECT_EQ(got.seen, c.seen);
    EXPECT_EQ(got.rest, c.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Framing, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// One reader takes request after request from the bytes of one connection,
// each framed its own way, nothing of one carried into the next.
TEST(RequestReader, ReadsRequestsOneAfterAnother) {
  const std::string wire =
      "POST /1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nX-T: t\r\n\r\n"
      "POST /2 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\ncd"
      "GET /3 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
      "GET /4 HTTP/1.1\r\nHost: y\r\n\r\n";
  const std::string want[] = {
      "POST /1 11\nHost: x\nTransfer-Encoding: chunked\n\nab",
      "POST /2 11\nHost: x\nContent-Length: 2\n\ncd",
      "GET /3 10\nConnection: keep-alive\n\n",
      "GET /4 11\nHost: y\n\n",
  };
  for (std::size_t piece : {wire.size(), std::size_t{7}}) {
    RequestReader reader(kLimits);
    std::size_t fed = 0;
    for (const std::string& w : want) {
      Request request;
      reader.Begin(request);
      Step step;
      while ((step = reader.Parse()) == Step::NeedMore) {
        ASSERT_LT(fed, wire.size());
        const std::size_t n = std::min(piece, wire.size() - fed);
        std::memcpy(reader.Buffer().prepare(n).data(), wire.data() + fed, n);
        reader.Buffer().commit(n);
        fed += n;
      }
      ASSERT_EQ(step, Step::Complete) << w;
      EXPECT_EQ(seen(request), w);
      EXPECT_TRUE(reader.KeepAlive());
      reader.Release();
    }
    EXPECT_FALSE(reader.Buffered());
  }
}

struct ContinueCase {
  std::string name;
  std::string bytes;
  bool wanted;
};

class Continue : public testing::TestWithParam<ContinueCase> {};

// "100 Continue" goes out only to an HTTP/1.1 client that asked for it, has
// a body to send and has no bytes of it waiting to be read.
TEST_P(Continue, IsSentOnlyWhenTheBodyWaitsForIt) {
  const ContinueCase& c = GetParam();
  RequestReader reader(kLimits);
  Request request;
  reader.Begin(request);
  std::memcpy(reader.Buffer().prepare(c.bytes.size()).data(), c.bytes.data(), c.bytes.size());
  reader.Buffer().commit(c.bytes.size());
  const Step step = reader.Parse();
  ASSERT_TRUE(step == Step::NeedMore || step == Step::Complete);
  EXPECT_EQ(reader.TakeContinue(), c.wanted);
  EXPECT_FALSE(reader.TakeContinue());  // once
}

INSTANTIATE_TEST_SUITE_P(
    Table, Continue,
    testing::Values(
        ContinueCase{"length", "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\nContent-Length: 3\r\n\r\n", true},
        ContinueCase{"chunked",
                     "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n", true},
        ContinueCase{"chunksOnTheirWay",
                     "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n3",
                     false},
        ContinueCase{"noBody", "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n",
                     false},
        ContinueCase{"http10", "POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n", false},
        ContinueCase{"otherExpectation", "POST / HTTP/1.1\r\nHost: x\r\nExpect: 200-ok\r\nContent-Length: 3\r\n\r\n",
                     false}),
    [](const testing::TestParamInfo<ContinueCase>& info) { return info.param.name; });

}  // namespace
}  // namespace platform::http
