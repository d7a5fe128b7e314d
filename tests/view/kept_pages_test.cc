#include "view/kept_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "support/recording_writer.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RecordingWriter;

// A view model that counts how often a template reads it.
struct Shown {
  boost::json::value value;
  std::atomic<int>* renders = nullptr;

  platform::tmpl::Datum Record() const {
    ++*renders;
    return platform::tmpl::Datum::Ref(value);
  }
  bool operator==(const Shown& other) const { return value == other.value; }
};

constexpr const char* kIndex = R"({{define "body"}}<p>{{.Text}}</p>{{range .Rows}}<i>{{.}}</i>{{end}}{{end}})";

class KeptPages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "talewell-kept.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = fs::path(pattern) / "view/templates";
    fs::create_directories(root / "base");
    write("base/default.tmpl", R"({{define "base"}}{{template "body" .}}{{end}})");
    write("index.tmpl", kIndex);
    write("login.tmpl", "");
    write("pager.tmpl", "");  // the index view's links between pages
    write("tags.tmpl", "");
    write("half.tmpl", R"({{define "body"}}<p>before</p>{{.Missing}}{{end}})");
    ASSERT_EQ(::chdir(pattern.c_str()), 0);
    view::Init();
    view::Register("half", "base/default");
  }
  static void write(const std::string& name, const std::string& text) { std::ofstream(root / name) << text; }

  Shown shown(const char* text, int rows = 0) {
    boost::json::array list;
    for (int i = 0; i < rows; ++i) list.emplace_back(i);
    return Shown{boost::json::object{{"Text", text}, {"Rows", list}}, &renders};
  }
  std::string render(view::KeptPages<Shown>& kept, Shown model, std::string_view name = "index") {
    RecordingWriter w;
    kept.Render(w, name, 200, std::move(model));
    EXPECT_EQ(w.status, 200);
    return w.body;
  }

  static inline fs::path root;
  std::atomic<int> renders = 0;
};

TEST_F(KeptPages, AnEqualModelGetsTheKeptPageAndAnotherOneItsOwn) {
  view::KeptPages<Shown> kept(8, 1 << 20);
  EXPECT_EQ(render(kept, shown("a & b")), "<p>a &amp; b</p>");
  EXPECT_EQ(render(kept, shown("a & b")), "<p>a &amp; b</p>");
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(render(kept, shown("c")), "<p>c</p>");
  EXPECT_EQ(render(kept, shown("a & b")), "<p>a &amp; b</p>");
  EXPECT_EQ(renders, 2);
}

TEST_F(KeptPages, AnEditedTemplateRendersAfresh) {
  view::KeptPages<Shown> kept(8, 1 << 20);
  EXPECT_EQ(render(kept, shown("x")), "<p>x</p>");
  write("index.tmpl", R"({{define "body"}}<b>{{.Text}}</b>{{end}})");
  EXPECT_EQ(render(kept, shown("x")), "<b>x</b>");
  write("index.tmpl", kIndex);
  EXPECT_EQ(render(kept, shown("x")), "<p>x</p>");
  EXPECT_EQ(renders, 3);

  RecordingWriter missing;
  kept.Render(missing, "nope", 200, shown("x"));
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "Template not found: nope");
}

TEST_F(KeptPages, APageCutShortIsSentButNotKept) {
  view::KeptPages<Shown> kept(8, 1 << 20);
  testing::internal::CaptureStderr();
  EXPECT_EQ(render(kept, shown("x"), "half"), "<p>before</p>");
  EXPECT_EQ(render(kept, shown("x"), "half"), "<p>before</p>");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << "each render logs its error: " << log;
}

TEST_F(KeptPages, TheLeastRecentlySentPageGoesFirst) {
  view::KeptPages<Shown> byCount(2, 1 << 20);
  for (const char* text : {"a", "b", "a", "c"}) render(byCount, shown(text));
  EXPECT_EQ(renders, 3);
  render(byCount, shown("a"));
  EXPECT_EQ(renders, 3) << "a was sent after b, so b made room for c";
  render(byCount, shown("b"));
  EXPECT_EQ(renders, 4);

  // Pages of one size, two of which fit: a third pushes the oldest out.
  const std::size_t size = render(byCount, shown("d", 40)).size();
  renders = 0;
  view::KeptPages<Shown> byBytes(8, 2 * size + size / 2);
  for (const char* text : {"a", "b", "c", "b", "c", "a"}) render(byBytes, shown(text, 40));
  EXPECT_EQ(renders, 4);
  view::KeptPages<Shown> tooSmall(8, size - 1);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(render(tooSmall, shown("e", 40)).size(), size);
  EXPECT_EQ(renders, 6) << "a page over the budget is never kept";
}

TEST_F(KeptPages, RequestsArrivingTogetherShareOneRender) {
  view::KeptPages<Shown> kept(8, 8 << 20);
  std::vector<std::string> bodies(16);
  std::vector<std::thread> readers;
  for (auto& body : bodies) readers.emplace_back([&] { body = render(kept, shown("same", 100000)); });
  for (auto& t : readers) t.join();
  EXPECT_EQ(renders, 1);
  for (const auto& body : bodies) EXPECT_EQ(body, bodies.front());
  EXPECT_TRUE(bodies.front().starts_with("<p>same</p><i>0</i><i>1</i>"));
}

}  // namespace
