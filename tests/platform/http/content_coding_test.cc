// Choosing a content coding from Accept-Encoding, and which types compress.
#include "platform/http/content_coding.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::http {
namespace {

struct NegotiationCase {
  std::string name;
  std::vector<std::string> fields;  // one Accept-Encoding field each
  Coding want;
};

class Negotiation : public testing::TestWithParam<NegotiationCase> {};

TEST_P(Negotiation, PicksWhatTheClientWeighsHighest) {
  Headers h;
  for (const auto& f : GetParam().fields) h.Add("Accept-Encoding", f);
  EXPECT_EQ(CodingName(NegotiateCoding(h)), CodingName(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Negotiation,
    testing::Values(NegotiationCase{"absent", {}, Coding::Identity}, NegotiationCase{"empty", {""}, Coding::Identity},
                    NegotiationCase{"onlySpaces", {"  ,  "}, Coding::Identity},
                    NegotiationCase{"gzip", {"gzip"}, Coding::Gzip},
                    NegotiationCase{"browserOverHTTP", {"gzip, deflate"}, Coding::Gzip},
                    NegotiationCase{"browserOverHTTPS", {"gzip, deflate, br, zstd"}, Coding::Zstd},
                    NegotiationCase{"tieGoesToZstd", {"zstd;q=0.5, gzip;q=0.5"}, Coding::Zstd},
                    NegotiationCase{"gzipWeighedHigher", {"zstd;q=0.4, gzip;q=0.5"}, Coding::Gzip},
                    NegotiationCase{"upperCase", {"GZIP;Q=1"}, Coding::Gzip},
                    NegotiationCase{"xGzipAlias", {"x-gzip"}, Coding::Gzip},
                    NegotiationCase{"spacesAroundWeight", {"gzip ; q = 0.8 , zstd ; q=0.9"}, Coding::Zstd},
                    NegotiationCase{"fieldsCombine", {"gzip;q=0.1", "zstd;q=0.2"}, Coding::Zstd},
                    NegotiationCase{"excluded", {"gzip;q=0"}, Coding::Identity},
                    NegotiationCase{"excludedWithDecimals", {"gzip;q=0.000, zstd;q=0.001"}, Coding::Zstd},
                    NegotiationCase{"identityPreferred", {"identity;q=1, gzip;q=0.5"}, Coding::Identity},
                    NegotiationCase{"identityTiedLoses", {"identity, gzip"}, Coding::Gzip},
                    NegotiationCase{"identityExcludedNothingElse", {"identity;q=0"}, Coding::Identity},
                    NegotiationCase{"starIsEverything", {"*"}, Coding::Zstd},
                    NegotiationCase{"starWithGzipExcluded", {"gzip;q=0, *;q=0.3"}, Coding::Zstd},
                    NegotiationCase{"starExcludedGzipNamed", {"*;q=0, gzip"}, Coding::Gzip},
                    NegotiationCase{"starExcludedAlone", {"*;q=0"}, Coding::Identity},
                    NegotiationCase{"namedBeatsStar", {"zstd;q=0.2, *;q=0.9"}, Coding::Gzip},
                    NegotiationCase{"unknownCodingsOnly", {"br, compress, deflate"}, Coding::Identity},
                    NegotiationCase{"firstMentionCounts", {"gzip;q=0, gzip;q=1"}, Coding::Identity},
                    NegotiationCase{"qAboveOneIgnored", {"gzip;q=2"}, Coding::Identity},
                    NegotiationCase{"qWithTooManyDigitsIgnored", {"gzip;q=0.5000"}, Coding::Identity},
                    NegotiationCase{"qNotANumberIgnored", {"gzip;q=high, zstd;q=0.1"}, Coding::Zstd},
                    NegotiationCase{"qOneWithFractionIgnored", {"gzip;q=1.001"}, Coding::Identity},
                    NegotiationCase{"otherParametersIgnored", {"gzip;level=9"}, Coding::Gzip},
                    NegotiationCase{"garbage", {";;;,,=q;q=;gzip=1"}, Coding::Identity},
                    NegotiationCase{"nameIsWholeToken", {"gzipx, xgzip, zstd2"}, Coding::Identity}),
    [](const auto& info) { return info.param.name; });

TEST(Compressible, TextFormatsButNotCompressedOnes) {
  for (const char* type :
       {"text/html; charset=utf-8", "text/css; charset=utf-8", "text/javascript; charset=utf-8", "text/plain",
        "TEXT/HTML", "image/svg+xml", "application/json", "application/manifest+json", "application/javascript",
        "application/xml", "application/atom+xml; charset=utf-8", " text/html "})
    EXPECT_TRUE(Compressible(type)) << type;
  for (const char* type :
       {"", "image/png", "image/jpeg", "image/webp", "font/woff2", "application/octet-stream", "application/gzip",
        "application/zip", "application/pdf", "video/mp4", "text/event-stream", "application/jsonp", "text"})
    EXPECT_FALSE(Compressible(type)) << type;
}

TEST(Compressible, VaryKeepsWhatItNamedAndSaysAcceptEncodingOnce) {
  struct Case {
    std::vector<std::string> before;
    std::string after;
  };
  for (const Case& c :
       {Case{{}, "Accept-Encoding"}, Case{{"Cookie"}, "Cookie, Accept-Encoding"},
        Case{{"Cookie", "Origin"}, "Cookie, Origin, Accept-Encoding"}, Case{{"accept-encoding"}, "accept-encoding"},
        Case{{"Cookie, Accept-Encoding"}, "Cookie, Accept-Encoding"}, Case{{"*"}, "*"}}) {
    Headers h;
    for (const auto& v : c.before) h.Add("Vary", v);
    AddVaryAcceptEncoding(h);
    AddVaryAcceptEncoding(h);
    EXPECT_EQ(h.Values("Vary").size(), 1u);
    EXPECT_EQ(h.Get("Vary"), c.after);
  }
}

}  // namespace
}  // namespace platform::http
