#include "platform/fs/read_file.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using platform::fs::ReadFile;

class ReadFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/talewell-fs.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& contents) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  std::string dir_;
};

TEST_F(ReadFileTest, ReadsEveryByte) {
  std::string large;
  for (int i = 0; i < 40000; ++i) large.push_back(static_cast<char>(i % 251));  // NULs too, past one read
  EXPECT_EQ(ReadFile(write("large", large)).value(), large);
  EXPECT_EQ(ReadFile(write("empty", "")).value(), "");
}

TEST_F(ReadFileTest, SaysWhichStepFailedAndWhy) {
  struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir_ + "/missing", "open " + dir_ + "/missing: No such file or directory"},
      {dir_, "read " + dir_ + ": Is a directory"},
  };
  for (const auto& c : cases) {
    auto text = ReadFile(c.path);
    ASSERT_FALSE(text) << c.path;
    EXPECT_EQ(text.error().message, c.message);
  }
}

}  // namespace
