// Template sets: how the files of one set combine, where each template
// comes from, and executing one set from many threads.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "platform/tmpl/tmpl_testing.h"

namespace platform::tmpl {
namespace {

using testing::Render;

TEST(Set, LaterFileReplacesADefinition) {
  auto r = Render({{"a.tmpl", R"~({{define "x"}}A{{end}})~"}, {"b.tmpl", R"~({{define "x"}}B{{end}})~"}}, "x", "{}");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "B");
}

TEST(Set, EmptyBodyNeverReplaces) {
  auto r = Render(
      {{"a.tmpl", R"~({{define "x"}}A{{end}})~"}, {"b.tmpl", "{{define \"x\"}} \n {{end}}{{define \"y\"}}{{end}}"}},
      "x", "{}");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "A");
}

TEST(Set, TwoDefinitionsInOneFileFail) {
  auto r = Render({{"a.tmpl", "{{define \"x\"}}A{{end}}\n{{define \"x\"}}B{{end}}"}}, "x", "{}");
  EXPECT_EQ(r.error, "a.tmpl:2: template \"x\" is defined twice in this file (first on line 1)");
}

TEST(Set, EmptyThenFullDefinitionInOneFileTakesTheFullOne) {
  auto r = Render({{"a.tmpl", R"~({{define "x"}}{{end}}{{define "x"}}B{{end}})~"}}, "x", "{}");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "B");
}

TEST(Set, FileTextIsATemplateNamedAfterTheFileAndCallsAcrossFiles) {
  std::vector<Source> files = {
      {"view/templates/index.tmpl", R"~({{define "content"}}<h1>{{.Title}}</h1>{{end}})~"},
      {"view/templates/base/default.tmpl", R"~(<html>{{template "content" .}}</html>)~"},
  };
  auto r = Render(files, "default.tmpl", R"~({"Title": "<T>"})~");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "<html><h1>&lt;T&gt;</h1></html>");
}

TEST(Set, BlockIsADefaultThatALaterFileOverrides) {
  std::vector<Source> base = {{"base.tmpl", R"~({{define "base"}}[{{block "side" .}}default {{.}}{{end}}]{{end}})~"}};
  EXPECT_EQ(Render(base, "base", R"~("d")~").output, "[default d]");
  std::vector<Source> overridden = base;
  overridden.push_back({"fragment.tmpl", R"~({{define "side"}}custom {{.}}{{end}})~"});
  EXPECT_EQ(Render(overridden, "base", R"~("d")~").output, "[custom d]");
}

TEST(Set, UndefinedTemplateNameIsAClearError) {
  auto r = Render({{"a.tmpl", "x"}}, "base", "{}");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, "template \"base\" is not defined in the set \"test\"");
}

TEST(Set, AnEscapingErrorBelongsToItsTemplateOnly) {
  std::vector<Source> files = {{"a.tmpl", R"~({{define "good"}}ok{{end}}{{define "bad"}}<a href="{{.}}{{end}})~"}};
  auto set = Parse("s", files);
  ASSERT_TRUE(set.has_value()) << set.error().message;
  StringSink good, bad;
  EXPECT_TRUE((*set)->Execute("good", boost::json::value(), good).has_value());
  EXPECT_EQ(good.Text(), "ok");
  auto failed = (*set)->Execute("bad", boost::json::value(), bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message,
            "a.tmpl:1: template \"bad\" ends in URL, in a double-quoted attribute (at its start), not in HTML text");
  EXPECT_EQ((*set)->Names(), (std::vector<std::string>{"a.tmpl", "bad", "good"}));
}

// One template called from several contexts is escaped once for each, and
// executing the set again gives the same bytes.
TEST(Set, SharedTemplateEscapedPerContextAndStableAcrossExecutions) {
  std::vector<Source> files = {
      {"p.tmpl", R"~({{define "v"}}{{.}}{{end}}<a title="{{template "v" .}}" href="/t/{{template "v" .}}">)~"
                 R"~({{template "v" .}}</a><script>var x = {{template "v" .}};</script>)~"}};
  auto set = Parse("s", files);
  ASSERT_TRUE(set.has_value()) << set.error().message;
  const auto data = boost::json::parse(R"~("<b c>")~");
  const std::string want =
      R"~(<a title="&lt;b c&gt;" href="/t/%3Cb%20c%3E">&lt;b c&gt;</a><script>var x = "\u003cb c\u003e";</script>)~";
  for (int i = 0; i < 2; ++i) {
    StringSink out;
    ASSERT_TRUE((*set)->Execute("p.tmpl", data, out).has_value());
    EXPECT_EQ(out.Text(), want);
  }
}

TEST(Set, ExecuteConcurrentlyOnOneSet) {
  std::vector<Source> files = {
      {"list.tmpl", R"~({{define "row"}}<tr><td><a href="/p/{{.Name}}" title="{{.Name}}">{{.Name}}</a></td>)~"
                    R"~(<td onclick="f({{.N}})">{{printf "%03d" .N}}</td></tr>{{end}})~"
                    R"~(<table>{{range .Rows}}{{template "row" .}}{{end}}</table>)~"}};
  auto set = Parse("s", files);
  ASSERT_TRUE(set.has_value()) << set.error().message;
  boost::json::array rows;
  for (int i = 0; i < 200; ++i)
    rows.push_back(boost::json::object{{"Name", "p <" + std::to_string(i) + ">"}, {"N", i}});
  const boost::json::value data = boost::json::object{{"Rows", rows}};
  StringSink reference;
  ASSERT_TRUE((*set)->Execute("list.tmpl", data, reference).has_value());
  ASSERT_NE(reference.Text().find("/p/p%20%3C199%3E"), std::string::npos);

  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        StringSink out;
        if (!(*set)->Execute("list.tmpl", data, out) || out.Text() != reference.Text()) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace platform::tmpl
