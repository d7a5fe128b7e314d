#include "platform/http/byte_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::http {
namespace {

struct RangeCase {
  std::string name;
  std::string header;
  std::uint64_t size;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // start, length
  std::string error;                                            // "" when it parses
};

class Ranges : public testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, Parse) {
  const auto& c = GetParam();
  auto got = ParseByteRanges(c.header, c.size);
  if (!c.error.empty()) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.error);
    return;
  }
  ASSERT_TRUE(got) << got.error().message;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> flat;
  for (auto r : *got) flat.emplace_back(r.start, r.length);
  EXPECT_EQ(flat, c.ranges);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ranges,
    testing::Values(RangeCase{"none", "", 10, {}, ""}, RangeCase{"first", "bytes=0-4", 10, {{0, 5}}, ""},
                    RangeCase{"openEnded", "bytes=5-", 10, {{5, 5}}, ""},
                    RangeCase{"suffix", "bytes=-3", 10, {{7, 3}}, ""},
                    RangeCase{"suffixLongerThanFile", "bytes=-30", 10, {{0, 10}}, ""},
                    RangeCase{"endClipped", "bytes=8-100", 10, {{8, 2}}, ""},
                    RangeCase{"several", "bytes=0-1, 4-5 ,-1", 10, {{0, 2}, {4, 2}, {9, 1}}, ""},
                    RangeCase{"emptyElementsSkipped", "bytes=,0-1,", 10, {{0, 2}}, ""},
                    RangeCase{"oneUnsatisfiableDropped", "bytes=20-30,0-0", 10, {{0, 1}}, ""},
                    RangeCase{"allBeyondEnd", "bytes=10-", 10, {}, "invalid range: failed to overlap"},
                    RangeCase{"zeroSuffix", "bytes=-0", 10, {}, "invalid range: failed to overlap"},
                    RangeCase{"emptyFile", "bytes=0-", 0, {}, "invalid range: failed to overlap"},
                    RangeCase{"otherUnit", "items=0-1", 10, {}, "invalid range"},
                    RangeCase{"noDash", "bytes=5", 10, {}, "invalid range"},
                    RangeCase{"backwards", "bytes=5-2", 10, {}, "invalid range"},
                    RangeCase{"notNumber", "bytes=a-b", 10, {}, "invalid range"},
                    RangeCase{"negativeSuffix", "bytes=--1", 10, {}, "invalid range"}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace platform::http
