// The bounded cache, and the compressed bodies of files kept in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/http/bounded_cache.h"
#include "platform/http/compressed_files.h"
#include "support/http/decode.h"

namespace platform::http {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const std::string> value(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

TEST(BoundedCache, KeepsTheMostRecentlyUsedWithinItsBudget) {
  // Each entry weighs its value's 20 bytes and its key's 1 byte, so the
  // budget of 100 holds four. Ops: "+k" puts k, "?k" finds it. Looking is
  // itself a use, so only the end of each sequence is looked at.
  struct Case {
    std::vector<std::string> ops;
    std::string present;
  };
  for (const Case& c : {
           Case{{"+a", "+b", "+c", "+d"}, "abcd"},
           Case{{"+a", "+b", "+c", "+d", "+e"}, "bcde"},
           Case{{"+a", "+b", "+c", "+d", "?a", "+e"}, "acde"},
           Case{{"+a", "+b", "+c", "+d", "+a", "+e"}, "acde"},   // replacing renews
           Case{{"+a", "+b", "+c", "+d", "?zz", "+e"}, "bcde"},  // a miss renews nothing
           Case{{"+a", "+b", "+c", "+d", "?b", "?a", "+e", "+f"}, "abef"},
       }) {
    BoundedCache<std::string> cache(100);
    std::string ops;
    for (const auto& op : c.ops) {
      ops += op + " ";
      std::string key = op.substr(1);
      if (op[0] == '+')
        cache.Put(key, value(std::string(20, key[0])), 20);
      else
        cache.Find(key);
      EXPECT_LE(cache.Weight(), 100u) << ops;
    }
    std::string present;
    for (char k : std::string("abcdef"))
      if (cache.Find(std::string(1, k))) present += k;
    EXPECT_EQ(present, c.present) << ops;
    EXPECT_EQ(cache.Count(), c.present.size()) << ops;
  }
}

TEST(BoundedCache, FindingRenewsAndReplacingReweighs) {
  BoundedCache<std::string> cache(1000);
  cache.Put("k", value("one"), 100);
  EXPECT_EQ(cache.Weight(), 101u);
  cache.Put("k", value("two"), 50);
  EXPECT_EQ(cache.Weight(), 51u);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(*cache.Find("k"), "two");
}

TEST(BoundedCache, AnEntryOverAQuarterOfTheBudgetIsNotKeptAndEvictsNothing) {
  BoundedCache<std::string> cache(400);
  cache.Put("a", value("a"), 90);
  cache.Put("big", value("big"), 101);
  EXPECT_EQ(cache.Find("big"), nullptr);
  EXPECT_NE(cache.Find("a"), nullptr);
  // Replacing a kept value by one too large drops the old one too.
  cache.Put("a", value("huge"), 1000);
  EXPECT_EQ(cache.Find("a"), nullptr);
  EXPECT_EQ(cache.Weight(), 0u);
}

TEST(BoundedCache, ADroppedValueLivesOnWhileInUse) {
  BoundedCache<std::string> cache(100);
  cache.Put("a", value(std::string(20, 'a')), 20);
  auto held = cache.Find("a");
  for (char k : std::string("bcdefgh")) cache.Put(std::string(1, k), value("x"), 20);
  EXPECT_EQ(cache.Find("a"), nullptr);
  EXPECT_EQ(*held, std::string(20, 'a'));
}

TEST(BoundedCache, ManyThreadsStayWithinTheBudget) {
  BoundedCache<std::string> cache(10000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 2000; ++i) {
        std::string key = std::to_string((i * 7 + t) % 300);
        if (auto found = cache.Find(key)) {
          EXPECT_EQ(*found, key);
        }
        cache.Put(key, value(key), 100 + static_cast<std::size_t>(i % 50));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(cache.Weight(), 10000u);
  EXPECT_GT(cache.Count(), 0u);
}

class FileBodies : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-compressed-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content, int secondsAgo = 100) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    return path;
  }
  // The body as the file responder asks for it: open, stat, then Body.
  std::shared_ptr<const std::string> body(CompressedFiles& files, const std::string& path, Coding coding) {
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    auto b = files.Body(fd, path, st, coding);
    ::close(fd);
    return b;
  }

  fs::path dir_;
};

std::string cssText(std::size_t size) {
  std::string s;
  while (s.size() < size) s += ".card-title { color: #" + std::to_string(s.size() % 997) + "; }\n";
  s.resize(size);
  return s;
}

TEST_F(FileBodies, DecodeToTheFileAndAreMadeOncePerVersion) {
  const std::string content = cssText(20000);
  std::string path = write("site.css", content);
  CompressedFiles files(1 << 20);
  for (Coding coding : {Coding::Gzip, Coding::Zstd}) {
    auto first = body(files, path, coding);
    ASSERT_NE(first, nullptr);
    EXPECT_LT(first->size(), content.size() / 3);
    auto decoded = support::http::Decode(CodingName(coding), *first);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, content);
    EXPECT_EQ(body(files, path, coding), first) << "the same file version is compressed once";
  }
  // A new version (other bytes, same size, another time) is compressed anew.
  std::string changed = content;
  changed[100] = '#';
  write("site.css", changed, 50);
  auto after = body(files, path, Coding::Gzip);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(*support::http::Decode("gzip", *after), changed);

  // Another file moved into its place with the same size and time is not
  // taken for the one before it.
  std::string other = changed;
  other[200] = '@';
  std::string elsewhere = write("other.css", other);
  fs::last_write_time(elsewhere, fs::last_write_time(path));
  fs::rename(elsewhere, path);
  auto moved = body(files, path, Coding::Gzip);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(*support::http::Decode("gzip", *moved), other);
}

TEST_F(FileBodies, NoneForIdentityLargeFilesOrFilesThatChangedUnderfoot) {
  CompressedFiles files(64 << 20);
  std::string small = write("a.css", cssText(5000));
  EXPECT_EQ(body(files, small, Coding::Identity), nullptr);

  std::string large = write("large.css", cssText(kMaxCompressedFileBytes + 1));
  EXPECT_EQ(body(files, large, Coding::Gzip), nullptr);
  std::string limit = write("limit.css", cssText(kMaxCompressedFileBytes));
  EXPECT_NE(body(files, limit, Coding::Zstd), nullptr);

  // The status was taken before the file was rewritten: neither the old
  // size nor the old time reads back, so nothing is sent or kept.
  int fd = ::open(small.c_str(), O_RDONLY);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  write("a.css", cssText(4000), 10);
  EXPECT_EQ(files.Body(fd, small, st, Coding::Gzip), nullptr);
  write("a.css", cssText(5000), 5);
  EXPECT_EQ(files.Body(fd, small, st, Coding::Gzip), nullptr);
  ::close(fd);
}

TEST_F(FileBodies, ManyFilesStayWithinTheBudget) {
  CompressedFiles files(64 * 1024);
  for (int i = 0; i < 200; ++i) {
    std::string path = write("f" + std::to_string(i) + ".css", cssText(3000 + static_cast<std::size_t>(i) * 37));
    ASSERT_NE(body(files, path, i % 2 ? Coding::Gzip : Coding::Zstd), nullptr);
    EXPECT_LE(files.Weight(), 64u * 1024);
  }
}

}  // namespace
}  // namespace platform::http
