// The encoding layer over an in-memory writer: which responses it holds and
// codes, its ETags and 304s, its cache, and how it hands the page on.
#include "platform/http/encoding_writer.h"

#include <gtest/gtest.h>

#include "platform/http/etag.h"
#include "support/http/decode.h"
#include "support/recording_writer.h"

// g++ 12 warns about members left to their defaults in designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::http {
namespace {

using testing_support::RecordingWriter;

std::string page(std::size_t size) {
  std::string s = "<!DOCTYPE html><title>Archive</title><ul>";
  for (int i = 0; s.size() < size; ++i)
    s += "<li class=\"card\"><a href=\"/stories/" + std::to_string(i) + "\">Story</a></li>";
  s.resize(size);
  return s;
}

struct Exchange {
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> request;  // request header fields
  std::vector<std::pair<std::string, std::string>> preset;   // response fields the handler sets
  int status = 200;
  std::string body;
};

// How the handler hands over its body: in two writes, or as one shared body.
enum class Form { Pieces, Shared };

// Runs one handler through the layer, the way WithEncoding does.
RecordingWriter run(const Exchange& x, EncodingCaches& caches, Form form = Form::Pieces) {
  Request r;
  r.method = x.method;
  for (const auto& [k, v] : x.request) r.header.Add(k, v);
  RecordingWriter out;
  EncodingWriter w(out, r, caches);
  for (const auto& [k, v] : x.preset) w.Header().Set(k, v);
  w.WriteHeader(x.status);
  if (form == Form::Shared) {
    w.WriteShared(std::make_shared<const SharedBody>(x.body));
  } else {
    w.Write(x.body.substr(0, x.body.size() / 2));
    w.Write(x.body.substr(x.body.size() / 2));
  }
  w.Finish();
  return out;
}

struct LayerCase {
  std::string name;
  Exchange exchange;
  std::string coding;  // expected Content-Encoding, "" for none
  bool etag, vary;
};

class Layer : public testing::TestWithParam<LayerCase> {
 protected:
  void expectLayered(Form form);
};

TEST_P(Layer, CodesAndTagsOnlyWhatItShould) {
  for (Form form : {Form::Pieces, Form::Shared}) {
    SCOPED_TRACE(form == Form::Shared ? "shared body" : "written in pieces");
    expectLayered(form);
  }
}

void Layer::expectLayered(Form form) {
  const LayerCase& c = GetParam();
  EncodingCaches caches(1 << 20, 16 << 20);
  RecordingWriter out = run(c.exchange, caches, form);
  EXPECT_EQ(out.status, c.exchange.status);
  EXPECT_EQ(out.sent.Get("Content-Encoding"), c.coding);
  EXPECT_EQ(out.sent.Has("ETag"), c.etag);
  EXPECT_EQ(out.sent.Get("Vary") == "Accept-Encoding", c.vary);
  // A body the handler coded itself passes as it is.
  const bool ours = c.coding != "br";
  auto decoded = support::http::Decode(ours ? c.coding : "", out.body);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, c.exchange.body);
  if (out.sent.Has("Content-Length")) {
    EXPECT_EQ(out.sent.Get("Content-Length"), std::to_string(out.body.size()));
  }
  if (c.etag) {
    std::string want = CodedETag(ContentETag(c.exchange.body), c.coding == "gzip"   ? Coding::Gzip
                                                               : c.coding == "zstd" ? Coding::Zstd
                                                                                    : Coding::Identity);
    EXPECT_EQ(out.sent.Get("ETag"), want);
  }
}

const auto kGzip = std::pair<std::string, std::string>{"Accept-Encoding", "gzip"};
const auto kBoth = std::pair<std::string, std::string>{"Accept-Encoding", "gzip, zstd"};

INSTANTIATE_TEST_SUITE_P(
    Table, Layer,
    testing::Values(
        LayerCase{"pageWithoutAcceptEncoding", {.body = page(5000)}, "", true, true},
        LayerCase{"pageGzip", {.request = {kGzip}, .body = page(5000)}, "gzip", true, true},
        LayerCase{"pageZstd", {.request = {kBoth}, .body = page(300000)}, "zstd", true, true},
        LayerCase{"pageTooSmall", {.request = {kGzip}, .body = page(kMinCompressBytes - 1)}, "", true, true},
        LayerCase{"pageJustLargeEnough", {.request = {kGzip}, .body = page(kMinCompressBytes)}, "gzip", true, true},
        LayerCase{"emptyPage", {.request = {kGzip}, .body = ""}, "", true, false},
        LayerCase{"plainText",
                  {.request = {kGzip}, .preset = {{"Content-Type", "text/plain"}}, .body = page(3000)},
                  "gzip",
                  true,
                  true},
        LayerCase{"alreadyCompressedType",
                  {.request = {kGzip}, .preset = {{"Content-Type", "image/png"}}, .body = page(3000)},
                  "",
                  false,
                  false},
        LayerCase{"sniffedBinary", {.request = {kGzip}, .body = std::string(3000, '\x01')}, "", true, false},
        LayerCase{"notFound", {.request = {kGzip}, .status = 404, .body = page(3000)}, "", false, false},
        LayerCase{"lengthSetByHandler",
                  {.request = {kGzip}, .preset = {{"Content-Length", "3000"}}, .body = page(3000)},
                  "",
                  false,
                  false},
        LayerCase{"codedByHandler",
                  {.request = {kGzip}, .preset = {{"Content-Encoding", "br"}}, .body = page(3000)},
                  "br",
                  false,
                  false},
        LayerCase{
            "postIsCodedButNotTagged", {.method = "POST", .request = {kGzip}, .body = page(3000)}, "gzip", false, true},
        LayerCase{"head", {.method = "HEAD", .request = {kGzip}, .body = page(3000)}, "gzip", true, true}),
    [](const auto& info) { return info.param.name; });

TEST(LayerRevalidation, IfNoneMatchGets304ForTheRepresentationItNames) {
  EncodingCaches caches(1 << 20, 16 << 20);
  const std::string body = page(8000);
  const std::string tag = ContentETag(body);
  struct Case {
    std::string method, acceptEncoding, ifNoneMatch;
    int status;
  };
  for (const Case& c : {
           Case{"GET", "", tag, 304}, Case{"HEAD", "", tag, 304},
           Case{"GET", "gzip", CodedETag(tag, Coding::Gzip), 304},
           Case{"GET", "zstd", "\"other\", " + CodedETag(tag, Coding::Zstd), 304},
           Case{"GET", "gzip", "W/" + CodedETag(tag, Coding::Gzip), 304}, Case{"GET", "", "*", 304},
           Case{"GET", "gzip", tag, 200},  // the client holds the uncoded page, and now takes gzip
           Case{"GET", "", CodedETag(tag, Coding::Gzip), 200}, Case{"GET", "", "\"stale\"", 200},
           Case{"POST", "", tag, 200},  // the handler has acted already
       }) {
    Exchange x{.method = c.method, .request = {{"If-None-Match", c.ifNoneMatch}}, .body = body};
    if (!c.acceptEncoding.empty()) x.request.emplace_back("Accept-Encoding", c.acceptEncoding);
    for (Form form : {Form::Pieces, Form::Shared}) {
      RecordingWriter out = run(x, caches, form);
      std::string what =
          c.method + " " + c.acceptEncoding + " " + c.ifNoneMatch + (form == Form::Shared ? " (shared)" : "");
      EXPECT_EQ(out.status, c.status) << what;
      if (c.status == 304) {
        EXPECT_TRUE(out.body.empty()) << what;
        EXPECT_EQ(out.sent.Get("Vary"), "Accept-Encoding") << what;
        EXPECT_FALSE(out.sent.Get("ETag").empty()) << what;
        EXPECT_FALSE(out.sent.Has("Content-Encoding")) << what;
        EXPECT_FALSE(out.sent.Has("Content-Length")) << what;
      }
    }
  }
}

TEST(LayerRevalidation, AnETagOfTheHandlersOwnIsKeptAndNotAnswered) {
  EncodingCaches caches(1 << 20, 16 << 20);
  RecordingWriter out =
      run({.request = {{"If-None-Match", "\"mine\""}}, .preset = {{"ETag", "\"mine\""}}, .body = page(3000)}, caches);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.sent.Get("ETag"), "\"mine\"");
}

TEST(LayerCache, TheSamePageIsCompressedOnceAndHitsAreCheckedByteForByte) {
  EncodingCaches caches(8 << 20, 16 << 20);
  const std::string body = page(200000);
  RecordingWriter first = run({.request = {kGzip}, .body = body}, caches);
  EXPECT_EQ(caches.Coded.Count(), 1u);
  RecordingWriter second = run({.request = {kGzip}, .body = body}, caches);
  EXPECT_EQ(caches.Coded.Count(), 1u);
  EXPECT_EQ(second.body, first.body);
  run({.request = {{"Accept-Encoding", "zstd"}}, .body = body}, caches);
  EXPECT_EQ(caches.Coded.Count(), 2u);

  // An entry under the key of this page that was made from other bytes (as
  // a hash collision would be) is never sent for it.
  const std::string other = page(3000);
  auto forged = std::make_shared<CodedPage>();
  forged->raw = body;
  forged->coded = std::make_shared<const std::string>("not the page");
  caches.Coded.Put(CodedETag(ContentETag(other), Coding::Gzip), forged, 100);
  RecordingWriter out = run({.request = {kGzip}, .body = other}, caches);
  EXPECT_EQ(*support::http::Decode("gzip", out.body), other);
}

// A shared body brings its own tag and coded forms: sending it again looks
// nothing up in the page cache, and its coded form is made once.
TEST(LayerCache, ASharedBodyIsCodedOnceByItself) {
  EncodingCaches caches(8 << 20, 16 << 20);
  auto body = std::make_shared<const SharedBody>(page(200000));
  EXPECT_EQ(body->ETag(), ContentETag(body->Bytes()));
  std::string sent[2];
  for (std::string& s : sent) {
    Request r;
    r.header.Add("Accept-Encoding", "gzip");
    RecordingWriter out;
    EncodingWriter w(out, r, caches);
    w.WriteShared(body);
    w.Finish();
    EXPECT_EQ(out.sent.Get("ETag"), CodedETag(body->ETag(), Coding::Gzip));
    s = out.body;
  }
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(*support::http::Decode("gzip", sent[0]), body->Bytes());
  EXPECT_EQ(body->Coded(Coding::Gzip).get(), body->Coded(Coding::Gzip).get());
  EXPECT_EQ(caches.Coded.Count(), 0u);

  // Anything written after it makes the page something else.
  Request r;
  RecordingWriter out;
  EncodingWriter w(out, r, caches);
  w.WriteShared(body);
  w.Write("<p>more</p>");
  w.Finish();
  EXPECT_EQ(out.body, body->Bytes() + "<p>more</p>");
  EXPECT_EQ(out.sent.Get("ETag"), ContentETag(out.body));
}

// An idle buffer is kept for the next page when it is worth keeping: not
// small, not above a quarter of the budget, and not past the budget with
// the idle ones.
TEST(LayerBuffers, IdleBuffersStayWithinTheirBudget) {
  struct Case {
    std::size_t capacity;
    bool kept;
  };
  for (const Case& c :
       {Case{64 << 10, true}, Case{256 << 10, true}, Case{(256 << 10) + 1, false}, Case{1 << 10, false}}) {
    PageBuffers buffers(1 << 20);
    std::string given;
    given.reserve(c.capacity);
    const std::size_t capacity = given.capacity();
    buffers.Give(std::move(given));
    std::string taken = buffers.Take();
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(taken.capacity() == capacity, c.kept) << c.capacity;
  }
  PageBuffers buffers(1 << 20);
  for (int i = 0; i < 5; ++i) {
    std::string given;
    given.reserve(256 << 10);
    buffers.Give(std::move(given));
  }
  int kept = 0;
  while (buffers.Take().capacity() >= (256 << 10)) ++kept;
  EXPECT_EQ(kept, 4) << "four fill the budget";
}

// Records the size of every write, and can play a client that has gone.
class PieceWriter final : public ResponseWriter {
 public:
  Headers& Header() override { return headers; }
  void WriteHeader(int s) override {
    if (status == 0) status = s;
  }
  bool Write(std::string_view bytes) override {
    if (status == 0) status = 200;
    pieces.push_back(bytes.size());
    body.append(bytes);
    return pieces.size() < goneAfter;
  }
  Headers headers;
  int status = 0;
  std::string body;
  std::vector<std::size_t> pieces;
  std::size_t goneAfter = SIZE_MAX;
};

TEST(LayerHandOver, ThePageGoesDownInSlicesAndStopsWhenTheClientIsGone) {
  EncodingCaches caches(1 << 20, 16 << 20);
  Request r;
  const std::string body = page(1000000);
  {
    PieceWriter out;
    EncodingWriter w(out, r, caches);
    w.Write(body);
    w.Finish();
    EXPECT_EQ(out.body, body);
    EXPECT_GT(out.pieces.size(), 10u);
    for (std::size_t n : out.pieces) EXPECT_LE(n, 64u * 1024);
  }
  {
    PieceWriter out;
    out.goneAfter = 2;
    EncodingWriter w(out, r, caches);
    w.Write(body);
    w.Finish();
    EXPECT_EQ(out.pieces.size(), 2u);
  }
}

// A shared body, its coded forms and a coded page from the cache reach the
// writer below as the very bytes that are kept, for every request alike.
TEST(LayerHandOver, KeptBytesGoDownByReference) {
  struct BufferRecording final : ResponseWriter {
    Headers headers;
    std::vector<const std::string*> buffers;
    std::string written;
    Headers& Header() override { return headers; }
    void WriteHeader(int) override {}
    bool Write(std::string_view bytes) override { return written.append(bytes), true; }
    bool WriteBuffer(std::shared_ptr<const std::string> bytes) override { return buffers.push_back(bytes.get()), true; }
  };
  EncodingCaches caches(8 << 20, 16 << 20);
  auto body = std::make_shared<const SharedBody>(page(200000));
  const std::string own = page(300000);
  for (const char* accept : {"", "gzip", "zstd"}) {
    SCOPED_TRACE(accept);
    const Coding coding = *accept ? NegotiateCoding([&] {
      Headers h;
      h.Add("Accept-Encoding", accept);
      return h;
    }())
                                  : Coding::Identity;
    const std::string* sharedBytes = coding == Coding::Identity ? &body->Bytes() : body->Coded(coding).get();
    const std::string* cached = nullptr;
    for (int round = 0; round < 2; ++round) {
      Request r;
      if (*accept) r.header.Add("Accept-Encoding", accept);
      BufferRecording below;
      EncodingWriter w(below, r, caches);
      w.WriteShared(body);
      w.Finish();
      ASSERT_EQ(below.buffers.size(), 1u);
      EXPECT_EQ(below.buffers[0], sharedBytes);
      EXPECT_EQ(below.written, "");

      BufferRecording ownBelow;
      EncodingWriter ownWriter(ownBelow, r, caches);
      ownWriter.Write(own);
      ownWriter.Finish();
      if (coding == Coding::Identity) {
        // The page the handler wrote is this request's own: copied down.
        EXPECT_TRUE(ownBelow.buffers.empty());
        EXPECT_EQ(ownBelow.written, own);
        continue;
      }
      ASSERT_EQ(ownBelow.buffers.size(), 1u);
      if (round == 1) {
        EXPECT_EQ(ownBelow.buffers[0], cached) << "the second request sends the cached coded page";
      }
      cached = ownBelow.buffers[0];
    }
  }
}

TEST(LayerHandOver, APageTooLargeToHoldStreamsOutUncodedAndUntagged) {
  EncodingCaches caches(1 << 20, 16 << 20);
  Request r;
  r.header.Add("Accept-Encoding", "gzip");
  PieceWriter out;
  EncodingWriter w(out, r, caches);
  const std::string block = page(1 << 20);
  std::size_t written = 0;
  while (written <= EncodingWriter::kMaxHeldBytes) {
    EXPECT_TRUE(w.Write(block));
    written += block.size();
  }
  EXPECT_EQ(out.status, 200) << "the head went out once the page outgrew the limit";
  EXPECT_TRUE(w.Write("<p>tail</p>"));
  w.Finish();
  EXPECT_EQ(out.body.size(), written + 11);
  EXPECT_TRUE(out.body.ends_with("<p>tail</p>"));
  EXPECT_FALSE(out.headers.Has("Content-Encoding"));
  EXPECT_FALSE(out.headers.Has("ETag"));
  EXPECT_FALSE(out.headers.Has("Content-Length"));
  EXPECT_EQ(out.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(out.headers.Get("Vary"), "Accept-Encoding");
}

// A file body must reach the writer below as a file, so that the connection
// can send it without copying it through memory.
TEST(LayerFiles, PassTheFileItselfToTheWriterBelow) {
  struct FileCounting final : ResponseWriter {
    Headers headers;
    int files = 0, writes = 0;
    Headers& Header() override { return headers; }
    void WriteHeader(int) override {}
    bool Write(std::string_view) override { return ++writes, true; }
    bool WriteFile(std::shared_ptr<const OpenFile>, std::uint64_t, std::uint64_t) override { return ++files, true; }
  } below;
  Request r;
  r.method = "GET";
  r.header.Add("Accept-Encoding", "gzip");
  EncodingCaches caches(1 << 20, 16 << 20);
  EncodingWriter w(below, r, caches);
  w.Header().Set("Content-Type", "text/css; charset=utf-8");
  w.Header().Set("Content-Length", "3");
  EXPECT_TRUE(w.WriteFile(std::make_shared<OpenFile>(-1), 0, 3));
  w.Finish();
  EXPECT_EQ(below.files, 1);
  EXPECT_EQ(below.writes, 0);
}

}  // namespace
}  // namespace platform::http
