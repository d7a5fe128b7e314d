// Which of the places is read, and the list of places itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "server/config/config.h"
#include "server/config/temp_dir.h"

namespace {

using config::Config;

std::string file(std::string_view title) { return R"({"view":{"title":")" + std::string(title) + R"("}})"; }

class PlaceOrder : public testing::Test {
 protected:
  // Loads from the given places and returns the title read or the error.
  std::string load(const std::vector<std::string>& paths) {
    Config c;
    auto result = c.Load(paths);
    return result ? c.View.Title : "error: " + result.error().message;
  }

  config_test::TempDir dir_;
};

TEST_F(PlaceOrder, FirstThatOpensWins) {
  const std::string third = dir_.Write("app/talewell.json", file("third"));
  const std::string fourth = dir_.Write("talewell.json", file("fourth"));
  const auto places = config::Places(dir_.Path("app"), dir_.Path("home"));
  ASSERT_EQ(places[2], third);
  ASSERT_EQ(places[3], fourth);
  EXPECT_EQ(load({dir_.Path("none.json"), places[1], places[2], places[3]}), "third");
  EXPECT_EQ(load({dir_.Path("none.json"), places[1], places[3], places[2]}), "fourth");
}

TEST_F(PlaceOrder, MissingPlacesArePassedOver) {
  const std::string notADir = dir_.Write("plain", "{}");
  const std::string good = dir_.Write("good.json", file("good"));
  EXPECT_EQ(load({dir_.Path("missing.json"), dir_.Path("missing/dir/x.json"), notADir + "/x.json",
                  std::string("bad\0name", 8), good}),
            "good");
}

TEST_F(PlaceOrder, UnreadableFileIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, where permission bits do not stop reading";
  const std::string locked = dir_.Write("locked.json", file("locked"));
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  const std::string good = dir_.Write("good.json", file("good"));
  EXPECT_EQ(load({locked, good}), "good");
}

TEST_F(PlaceOrder, RemembersWhichFileWasLoaded) {
  const std::string good = dir_.Write("good.json", file("good"));
  const std::string broken = dir_.Write("broken.json", "{");
  struct stat st {};
  ASSERT_EQ(::stat(good.c_str(), &st), 0);
  Config c;
  ASSERT_TRUE(c.Load(std::vector<std::string>{dir_.Path("missing.json"), good}));
  EXPECT_EQ(c.LoadedPath, good);
  EXPECT_EQ(c.LoadedFile, platform::path::FileIDOf(st));
  ASSERT_FALSE(c.Load(std::vector<std::string>{broken}));
  EXPECT_EQ(c.LoadedPath, good) << "a failed load changes nothing";
}

TEST_F(PlaceOrder, BrokenFirstFileStopsTheSearch) {
  const std::string empty = dir_.Write("empty.json", "");
  const std::string good = dir_.Write("good.json", file("good"));
  EXPECT_EQ(load({empty, good}), "error: EOF");
}

TEST_F(PlaceOrder, DirectoryIsAReadError) {
  const std::string good = dir_.Write("good.json", file("good"));
  std::filesystem::create_directory(dir_.Path("conf.json"));
  EXPECT_EQ(load({dir_.Path("missing.json"), dir_.Path("conf.json"), good}),
            "error: read " + dir_.Path("conf.json") + ": Is a directory");
}

TEST_F(PlaceOrder, NoneFoundListsEveryPlace) {
  EXPECT_EQ(load({"/nonexistent/a.json", "b.json", "../c d.json"}),
            "error: No configuration files found in either: /nonexistent/a.json,b.json,../c d.json");
  EXPECT_EQ(load({}), "error: No configuration files found in either: ");
}

struct PlacesCase {
  std::string name;
  std::string workingDir;
  std::string home;
  std::vector<std::string> want;
};

void PrintTo(const PlacesCase& c, std::ostream* os) { *os << c.name; }

class PlacesTest : public testing::TestWithParam<PlacesCase> {};

TEST_P(PlacesTest, Places) {
  const PlacesCase& c = GetParam();
  EXPECT_EQ(config::Places(c.workingDir, c.home), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PlacesTest,
    testing::Values(PlacesCase{"Typical",
                               "/srv/app",
                               "/home/ann",
                               {"/etc/velmor/talewell.json", "/home/ann/.config/velmor/talewell.json",
                                "/srv/app/talewell.json", "/srv/talewell.json"}},
                    PlacesCase{"EmptyHome",
                               "/srv/app",
                               "",
                               {"/etc/velmor/talewell.json", ".config/velmor/talewell.json", "/srv/app/talewell.json",
                                "/srv/talewell.json"}},
                    PlacesCase{"EmptyWorkingDir",
                               "",
                               "/home/ann",
                               {"/etc/velmor/talewell.json", "/home/ann/.config/velmor/talewell.json", "talewell.json",
                                "../talewell.json"}},
                    PlacesCase{"RootAndUncleanPaths",
                               "/",
                               "/home//ann/./",
                               {"/etc/velmor/talewell.json", "/home/ann/.config/velmor/talewell.json", "/talewell.json",
                                "/talewell.json"}}),
    [](const testing::TestParamInfo<PlacesCase>& info) { return info.param.name; });

}  // namespace
