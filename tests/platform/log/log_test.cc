#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

TEST(Log, OneTimestampedLinePerMessage) {
  testing::internal::CaptureStderr();
  platform::log::Print("Running: http://:8080");
  platform::log::Printf("Removed {} sessions.", 3);
  platform::log::Print("ends in a newline already\n");
  std::string out = testing::internal::GetCapturedStderr();
  std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*))");
  std::istringstream in(out);
  std::vector<std::string> messages;
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    messages.push_back(m[1]);
  }
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Running: http://:8080", "Removed 3 sessions.", "ends in a newline already"}));
}

TEST(Log, ConcurrentLinesNeverInterleave) {
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) platform::log::Print(std::string(300, static_cast<char>('a' + t)));
    });
  for (auto& th : threads) th.join();
  std::istringstream in(testing::internal::GetCapturedStderr());
  int lines = 0;
  for (std::string l; std::getline(in, l); ++lines) {
    ASSERT_EQ(l.size(), 20u + 300u);
    EXPECT_EQ(l.find_first_not_of(l[20], 20), std::string::npos) << "a line mixes two messages";
  }
  EXPECT_EQ(lines, 8 * 200);
}

}  // namespace
