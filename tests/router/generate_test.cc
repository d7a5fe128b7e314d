#include "router/generate/generate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

bool lowerHex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

TEST(Generate, ShapesAndOrder) {
  std::string a = generate::ID();
  std::this_thread::sleep_for(std::chrono::microseconds(2));
  std::string b = generate::ID();
  EXPECT_EQ(a.size(), 24u);
  EXPECT_TRUE(lowerHex(a) && lowerHex(b));
  EXPECT_LT(a, b) << "IDs sort by creation time";

  // The first 16 characters are the big-endian nanosecond clock.
  auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::stoull(b.substr(0, 16), nullptr, 16), static_cast<unsigned long long>(nanos));
  EXPECT_GT(std::stoull(b.substr(0, 16), nullptr, 16), static_cast<unsigned long long>(nanos) - 1'000'000'000ULL);

  std::string s = generate::SessionID(), t = generate::SessionID();
  EXPECT_EQ(s.size(), 48u);
  EXPECT_TRUE(lowerHex(s));
  EXPECT_NE(s, t);
}

}  // namespace

namespace {

// A random source that plays a script: each step either fails with an
// errno or writes up to `bytes` bytes counting up from 0x10.
struct Step {
  int error;  // 0: write bytes
  std::size_t bytes;
};
std::vector<Step> script;
std::size_t played = 0;
unsigned char nextByte = 0x10;

ssize_t scripted(void* buffer, std::size_t length) {
  if (played == script.size()) return 0;  // a source that has run dry
  Step step = script[played++];
  if (step.error != 0) {
    errno = step.error;
    return -1;
  }
  std::size_t n = std::min(length, step.bytes);
  for (std::size_t i = 0; i < n; ++i) static_cast<unsigned char*>(buffer)[i] = nextByte++;
  return static_cast<ssize_t>(n);
}

class RandomSource : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    played = 0;
    nextByte = 0x10;
    generate::SetRandomSource(scripted);
  }
  void TearDown() override { generate::SetRandomSource(nullptr); }
};

TEST_F(RandomSource, InterruptedAndShortReadsStillFillEveryByte) {
  script = {{EINTR, 0}, {0, 5}, {EINTR, 0}, {EINTR, 0}, {0, 1}, {0, 100}};
  EXPECT_EQ(generate::SessionID(), "101112131415161718191a1b1c1d1e1f2021222324252627");
  EXPECT_EQ(played, script.size());

  played = 0;
  script = {{EINTR, 0}, {0, 2}, {0, 100}};
  EXPECT_TRUE(generate::ID().ends_with("28292a2b"));
}

struct FailureCase {
  const char* name;
  std::vector<Step> steps;
  const char* why;
};

class RandomSourceFailure : public RandomSource, public testing::WithParamInterface<FailureCase> {};

TEST_P(RandomSourceFailure, EndsTheProcessInsteadOfMakingAnIdentifier) {
  script = GetParam().steps;
  const std::string line =
      std::string("generate: the random source failed \\(") + GetParam().why + "\\); no identifier can be made";
  EXPECT_EXIT(generate::SessionID(), testing::ExitedWithCode(1), line);
  played = 0;
  EXPECT_EXIT(generate::ID(), testing::ExitedWithCode(1), line);
}

INSTANTIATE_TEST_SUITE_P(Table, RandomSourceFailure,
                         testing::Values(FailureCase{"ioError", {{EIO, 0}}, "Input/output error"},
                                         FailureCase{"notSupported", {{ENOSYS, 0}}, "Function not implemented"},
                                         FailureCase{"wouldBlock", {{EAGAIN, 0}}, "Resource temporarily unavailable"},
                                         FailureCase{
                                             "afterSomeBytes", {{0, 3}, {EINTR, 0}, {EFAULT, 0}}, "Bad address"},
                                         FailureCase{"noBytes", {{0, 2}}, "it gave no bytes"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
