// tmplrender driven as a subprocess, as template authors use it.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class Tmplrender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tmplrender-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "base");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  Outcome run(const std::vector<std::string>& args, const std::string& stdinText) {
    file("stdin.json", stdinText);
    std::string cmd = std::string("'") + TMPLRENDER_PATH + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " < '" + (dir_ / "stdin.json").string() + "' > '" + (dir_ / "out").string() + "' 2> '" +
           (dir_ / "err").string() + "'";
    Outcome o;
    int raw = std::system(cmd.c_str());
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = slurp(dir_ / "out");
    o.err = slurp(dir_ / "err");
    return o;
  }

  fs::path dir_;
};

TEST_F(Tmplrender, RendersTheFirstFilesTemplateByDefault) {
  auto page = file("page.tmpl", R"~(<h1>{{.Title}}</h1>{{template "foot" .}})~");
  auto foot = file("base/foot.tmpl", R"~({{define "foot"}}<a href="{{.URL}}">x</a>{{end}})~");
  auto o = run({page, foot}, R"~({"Title": "<b>", "URL": "javascript:alert(1)"})~");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, R"~(<h1>&lt;b&gt;</h1><a href="#ZgotmplZ">x</a>)~");
  EXPECT_EQ(o.err, "");
}

TEST_F(Tmplrender, NameSelectsTheTemplate) {
  auto base = file("base/default.tmpl", R"~({{define "base"}}[{{.}}]{{end}}top)~");
  auto o = run({"--name", "base", base}, R"~("v")~");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "[v]");
}

TEST_F(Tmplrender, ParseErrorGoesToStandardError) {
  auto bad = file("bad.tmpl", "ok\n{{if .X}}");
  auto o = run({bad}, "{}");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "tmplrender: " + bad + ":2: {{if}} has no {{end}}\n");
}

TEST_F(Tmplrender, ExecutionErrorKeepsTheOutputSoFar) {
  auto page = file("page.tmpl", "<p>{{.A}}</p>{{.B}}");
  auto o = run({page}, R"~({"A": 1})~");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "<p>1</p>");
  EXPECT_EQ(o.err, "tmplrender: " + page + ":1: in template \"page.tmpl\": {{.B}}: map has no member \"B\"\n");
}

TEST_F(Tmplrender, RefusesInputThatIsNotJson) {
  auto page = file("page.tmpl", "x");
  auto o = run({page}, "{nope");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("tmplrender: standard input is not JSON"), std::string::npos) << o.err;
}

TEST_F(Tmplrender, UsageAndUnreadableFiles) {
  auto none = run({}, "{}");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "usage: tmplrender [--name TEMPLATE] FILE... < data.json\n");
  auto missing = run({(dir_ / "missing.tmpl").string()}, "{}");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "tmplrender: cannot read " + (dir_ / "missing.tmpl").string() + "\n");
}

}  // namespace
