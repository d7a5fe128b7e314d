#include "router/generate/generate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

bool lowerHex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(Generate, ShapesAndOrder) {
  std::string a = generate::ID();
  std::this_thread::sleep_for(std::chrono::microseconds(2));
  std::string b = generate::ID();
  EXPECT_EQ(a.size(), 24u);
  EXPECT_TRUE(lowerHex(a) && lowerHex(b));
  EXPECT_LT(a, b) << "IDs sort by creation time";

  // The first 16 characters are the big-endian nanosecond clock.
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::stoull(b.substr(0, 16), nullptr, 16), static_cast<unsigned long long>(nanos));
  EXPECT_GT(std::stoull(b.substr(0, 16), nullptr, 16), static_cast<unsigned long long>(nanos) - 1'000'000'000ULL);

  std::string s = generate::SessionID(), t = generate::SessionID();
  EXPECT_EQ(s.size(), 48u);
  EXPECT_TRUE(lowerHex(s));
  EXPECT_NE(s, t);
}

}  // namespace
