// Whole-body coding on both sides of the size where the effort drops.
#include "platform/http/compress.h"

#include <gtest/gtest.h>

#include <random>

#include "support/http/decode.h"

namespace platform::http {
namespace {

// Text like a list page's: words from a small stock, so that it codes
// about as well as one.
std::string pageLike(std::size_t size) {
  static const char* words[] = {"card",      "title", "Story", "ledger",     "storm", "<li class=\"card\">",
                                "Published", "2017",  "by",    "Hollowmere", "</p>",  "tag"};
  std::mt19937 random(20170309);
  std::string text;
  while (text.size() < size) {
    text += words[random() % std::size(words)];
    text += ' ';
  }
  text.resize(size);
  return text;
}

TEST(Compress, EveryCodingDecodesToTheBodyAtAnySize) {
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1000}, std::size_t{2} << 20, (std::size_t{2} << 20) + 1, std::size_t{5} << 20}) {
    const std::string body = pageLike(size);
    for (auto [coding, name] : {std::pair{Coding::Gzip, "gzip"}, std::pair{Coding::Zstd, "zstd"}}) {
      auto coded = Compress(coding, body);
      ASSERT_TRUE(coded.has_value()) << coded.error().message;
      if (size > 1000) {
        EXPECT_LT(coded->size(), body.size() / 3) << name << " " << size;
      }
      auto decoded = support::http::Decode(name, *coded);
      ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
      EXPECT_TRUE(*decoded == body) << name << " " << size;
    }
  }
}

}  // namespace
}  // namespace platform::http
