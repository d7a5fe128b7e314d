#include "view/renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include "support/recording_writer.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RecordingWriter;

// A working directory of its own with small views: "index" and "login" as
// start-up registers them, plus views that fail in particular ways.
class Renderer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "talewell-view.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = fs::path(pattern) / "view/templates";
    fs::create_directories(root / "base");
    write("base/default.tmpl",
          R"({{define "base"}}<!DOCTYPE html><title>{{.Title}}</title>{{template "body" .}}{{end}})");
    write("index.tmpl", R"({{define "body"}}<p>{{.Text}}</p>{{end}})");
    write("login.tmpl", R"({{define "body"}}<form></form>{{end}})");
    write("pager.tmpl", "");  // the index view's links between pages
    write("tags.tmpl", R"({{define "body"}}<ul></ul>{{end}})");
    write("half.tmpl", R"({{define "body"}}<p>before</p>{{.Missing}}<p>after</p>{{end}})");
    write("nobase.tmpl", R"({{define "body"}}x{{end}})");
    write("base/plain.tmpl", R"({{define "other"}}y{{end}})");
    write("frag.tmpl", R"({{define "body"}}<p>fragment wins</p>{{end}})");
    write("withfragment.tmpl", R"({{define "body"}}<p>own file</p>{{end}})");
    write("long.tmpl", R"({{define "body"}}{{range .Rows}}<p>{{.}}</p>{{end}}{{end}})");
    ASSERT_EQ(::chdir(pattern.c_str()), 0);
    view::Init();
    view::Register("half", "base/default");
    view::Register("nobase", "base/plain");
    view::Register("withfragment", "base/default", {"frag"});
    view::Register("long", "base/default");
  }
  static void write(const std::string& name, const std::string& text) { std::ofstream(root / name) << text; }
  static RecordingWriter render(std::string_view name, const char* json) {
    RecordingWriter w;
    view::Render(w, name, 200, boost::json::parse(json));
    return w;
  }
  static inline fs::path root;
};

TEST_F(Renderer, ExecutesBaseWithTheModelEscaped) {
  auto w = render("index", R"({"Title":"A & B","Text":"<b>hi</b>"})");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "<!DOCTYPE html><title>A &amp; B</title><p>&lt;b&gt;hi&lt;/b&gt;</p>");
}

TEST_F(Renderer, UnregisteredNameAnswers500) {
  auto w = render("nope", "{}");
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body, "Template not found: nope");
}

TEST_F(Renderer, FilesAreReadOnEveryRender) {
  write("index.tmpl", R"({{define "body"}}<p>edited {{.Text}}</p>{{end}})");
  EXPECT_EQ(render("index", R"({"Title":"t","Text":"x"})").body, "<!DOCTYPE html><title>t</title><p>edited x</p>");

  write("index.tmpl", R"({{define "body"}}<p>{{.Text</p>{{end}})");
  auto broken = render("index", R"({"Title":"t","Text":"x"})");
  EXPECT_EQ(broken.status, 500);
  EXPECT_TRUE(broken.body.starts_with("Failed to run template index: ")) << broken.body;
  EXPECT_EQ(broken.sent.Get("Content-Type"), "text/plain; charset=utf-8");

  fs::rename(root / "base/default.tmpl", root / "saved.tmpl");
  for (const char* name : {"index", "login"}) {
    auto missing = render(name, "{}");
    EXPECT_EQ(missing.status, 500);
    EXPECT_TRUE(missing.body.starts_with(std::string("Failed to run template ") + name + ": ")) << missing.body;
  }
  fs::rename(root / "saved.tmpl", root / "base/default.tmpl");
  write("index.tmpl", R"({{define "body"}}<p>{{.Text}}</p>{{end}})");
  EXPECT_EQ(render("index", R"({"Title":"t","Text":"back"})").body, "<!DOCTYPE html><title>t</title><p>back</p>");
}

TEST_F(Renderer, FailureHalfWayKeepsTheOutputAndLogsOnce) {
  testing::internal::CaptureStderr();
  auto w = render("half", R"({"Title":"t"})");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(w.status, 200) << "the status had gone out";
  EXPECT_EQ(w.body, "<!DOCTYPE html><title>t</title><p>before</p>");
  EXPECT_NE(log.find("Template error: "), std::string::npos) << log;
  EXPECT_NE(log.find("Missing"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(Renderer, StopsWhenTheClientIsGone) {
  // About 1 MB of output, which goes to the writer in 16 KiB pieces.
  boost::json::array rows;
  for (int i = 0; i < 50000; ++i) rows.emplace_back("row " + std::to_string(i));
  boost::json::value model = boost::json::object{{"Title", "t"}, {"Rows", rows}};
  RecordingWriter open;
  view::Render(open, "long", 200, model);
  EXPECT_GT(open.body.size(), 500000u);

  testing::internal::CaptureStderr();
  RecordingWriter gone;
  gone.clientGone = true;
  view::Render(gone, "long", 200, model);
  EXPECT_EQ(gone.refusedWrites, 1) << "the render went on after the first refused write";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a client that left is no template error";
}

TEST_F(Renderer, NoBaseSendsTheStatusWithAnEmptyBody) {
  testing::internal::CaptureStderr();
  auto w = render("nobase", "{}");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "");
  EXPECT_NE(log.find("Template error: "), std::string::npos);
}

TEST_F(Renderer, FragmentsParseAfterTheBaseAndReplaceItsDefinitions) {
  EXPECT_EQ(render("withfragment", R"({"Title":"t","Text":"x"})").body,
            "<!DOCTYPE html><title>t</title><p>fragment wins</p>");
}

}  // namespace
