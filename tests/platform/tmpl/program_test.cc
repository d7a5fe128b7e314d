// The flat program's own ops: a date with a literal layout, and pathsegment
// folded with its escapers, print exactly what the functions print when
// they are called the general way, in every context; branches that run in
// place keep their order and their break and continue.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tmpl/record.h"
#include "platform/tmpl/tmpl_testing.h"

namespace platform::tmpl {
namespace {

using testing::Render;

// Where an action can land, as text around {{X}}.
struct Place {
  const char* before;
  const char* after;
};

constexpr Place kPlaces[] = {
    {"<p>", "</p>"},
    {"<p title=\"", "\">"},
    {"<p title='", "'>"},
    {"<p title=", ">"},
    {"<a href=\"/", "\">"},
    {"<a href=\"", "\">"},
    {"<a href=\"/?q=", "\">"},
    {"<title>", "</title>"},
    {"<textarea>", "</textarea>"},
    {"<script>var s = \"", "\";</script>"},
    {"<script>var s = ", ";</script>"},
    {"<style>p { font-family: \"", "\" }</style>"},
    {"<p style=\"color: ", "\">"},
    {"<!-- ", " -->"},
};

// The error's own message, after the action's source that the two forms
// spell differently.
std::string cause(const std::string& error) {
  const auto at = error.rfind("}}: ");
  return at == std::string::npos ? error : error.substr(at + 4);
}

// Renders general and special (the same action spelled so that the
// program runs it the general way and its own way) in every place; both
// must print and fail alike.
void expectSame(const std::string& special, const std::string& general, const std::string& data) {
  for (const Place& p : kPlaces) {
    auto in = [&](const std::string& action) { return std::string(p.before) + action + p.after; };
    const auto a = Render(in(special), data);
    const auto b = Render(in(general), data);
    EXPECT_EQ(a.output, b.output) << in(special) << " over " << data;
    EXPECT_EQ(cause(a.error), cause(b.error)) << in(special) << " over " << data;
  }
}

struct DateCase {
  const char* name;
  const char* layout;
  const char* data;
};

class LiteralLayout : public ::testing::TestWithParam<DateCase> {};

TEST_P(LiteralLayout, PrintsAsTheFunction) {
  const DateCase& c = GetParam();
  const std::string layout = c.layout;
  // A layout held in a variable is read by the function each time.
  const std::string general = "{{$l := \"" + layout + "\"}}{{date $l .T}}";
  expectSame("{{date \"" + layout + "\" .T}}", general, c.data);
  expectSame("{{.T | date \"" + layout + "\"}}", general, c.data);
  expectSame("{{date \"" + layout + "\" $.T}}", general, c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LiteralLayout,
    ::testing::Values(
        DateCase{"day_month_year", "%e %B %Y", R"~({"T": "2017-03-09T18:30:00Z"})~"},
        DateCase{"every_directive", "%Y %y %m %d %e %j %B %b %A %a %H %I %M %S %p %F %T %z %%",
                 R"~({"T": "2016-12-31T00:05:09.25-04:30"})~"},
        DateCase{"markup_in_the_layout", "<%Y> & '%m' \\\"%d\\\" = `%H`", R"~({"T": "2017-03-09T18:30:00Z"})~"},
        DateCase{"script_and_url_bytes", "%Y/%m?%d#%H \\\\ %M", R"~({"T": "2017-03-09T18:30:00+05:30"})~"},
        DateCase{"longer_than_the_direct_room",
                 "%A %B %A %B %A %B %A %B %A %B %A %B %A %B %A %B %A %B %A %B %A %B %A %B %A %B %A %B %A %B %A %B",
                 R"~({"T": "2017-09-27T18:30:05Z"})~"},
        DateCase{"empty_layout", "", R"~({"T": "2017-03-09T18:30:00Z"})~"},
        DateCase{"layout_ending_in_a_lone_percent", "%Y %", R"~({"T": "2017-03-09T18:30:00Z"})~"},
        DateCase{"unknown_directive", "%Y %Q", R"~({"T": "2017-03-09T18:30:00Z"})~"},
        DateCase{"time_that_does_not_parse", "%Y", R"~({"T": "2017-02-29T00:00:00Z"})~"},
        DateCase{"time_that_is_no_text", "%Y", R"~({"T": 5})~"}, DateCase{"missing_time", "%Y", R"~({})~"},
        DateCase{"time_of_a_missing_map", "%Y", R"~(null)~"}),
    testing::CaseName<DateCase>);

struct SegmentCase {
  const char* name;
  const char* data;
};

class Segment : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(Segment, PrintsAsTheFunction) {
  const SegmentCase& c = GetParam();
  // An argument in parentheses is a pipeline: the general way.
  const std::string general = "{{pathsegment (.V)}}";
  expectSame("{{pathsegment .V}}", general, c.data);
  expectSame("{{pathsegment $.V}}", general, c.data);
  expectSame("{{.V | pathsegment}}", general, c.data);
}

// Every ASCII byte but NUL, as JSON escapes.
const std::string& asciiJson() {
  static const std::string json = [] {
    std::string s = R"({"V": ")";
    const char* hex = "0123456789abcdef";
    for (int c = 1; c < 128; ++c) {
      s += "\\u00";
      s += hex[c >> 4];
      s += hex[c & 15];
    }
    return s + "\"}";
  }();
  return json;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Segment,
    ::testing::Values(SegmentCase{"plain", R"~({"V": "stories"})~"},
                      SegmentCase{"sub_delimiters_and_quotes", R"~({"V": "a&b'c(d)e*f+g,h;i=j!k$l"})~"},
                      SegmentCase{"percent_slash_query", R"~({"V": "100%/Who?#1 %41"})~"},
                      SegmentCase{"utf8_and_nul", R"~({"V": "D\u00e4rk \u2028 \u0000 \ud83d\ude00"})~"},
                      SegmentCase{"every_ascii_byte", asciiJson().c_str()}, SegmentCase{"empty", R"~({"V": ""})~"},
                      SegmentCase{"number", R"~({"V": 42.5})~"}, SegmentCase{"no_value", R"~({})~"},
                      SegmentCase{"list", R"~({"V": [1]})~"}),
    testing::CaseName<SegmentCase>);

struct FlowCase {
  const char* name;
  const char* tmpl;
  const char* data;
  const char* want;
};

class InPlace : public ::testing::TestWithParam<FlowCase> {};

TEST_P(InPlace, Branches) {
  const FlowCase& c = GetParam();
  const auto r = Render(c.tmpl, c.data);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, InPlace,
    ::testing::Values(
        FlowCase{"if_else_and_text_around", "a{{if .T}}b{{.S}}c{{else}}d{{.S}}e{{end}}f{{if .F}}g{{else}}h{{end}}i",
                 R"~({"T": true, "F": false, "S": "<s>"})~", "ab&lt;s&gt;cfhi"},
        FlowCase{"else_if_chain", "{{range .N}}[{{if eq . 1}}one{{else if eq . 2}}two{{else}}many{{end}}]{{end}}",
                 R"~({"N": [1, 2, 3]})~", "[one][two][many]"},
        FlowCase{
            "break_and_continue_in_branches",
            "{{range .N}}[{{if eq . 2}}skip{{continue}}{{else if eq . 4}}stop{{break}}{{else}}{{.}}{{end}}]{{end}}|",
            R"~({"N": [1, 2, 3, 4, 5]})~", "[1][skip[3][stop|"},
        FlowCase{"nested_ifs_in_with",
                 "{{with .M}}{{if .A}}{{if .B}}ab{{else}}a{{end}}{{end}}{{.C}}{{else}}none{{end}}.",
                 R"~({"M": {"A": true, "B": false, "C": "c"}})~", "ac."},
        FlowCase{"text_split_by_comments_and_trims", "x {{- /* gone */ -}} y{{/* gone */}}z {{- if .T}} t {{- end}} w",
                 R"~({"T": true})~", "xyz t w"}),
    testing::CaseName<FlowCase>);

// Two words whose members are made on the spot, as the site's derived
// members are: a comparison must keep the first while it reads the second.
struct Word {
  std::string text;
};
struct Pair {
  Word a, b;
};
constexpr Member wordMembers[] = {
    {"Loud",
     [](const void* r, std::string& text) {
       text = As<Word>(r).text + "!";
       return Datum::Computed(text);
     }},
};
const RecordType wordType{wordMembers, sizeof(Word)};
constexpr Member pairMembers[] = {
    {"A", [](const void* r, std::string&) { return Datum::Record(wordType, &As<Pair>(r).a); }},
    {"B", [](const void* r, std::string&) { return Datum::Record(wordType, &As<Pair>(r).b); }},
};
const RecordType pairType{pairMembers, sizeof(Pair)};

TEST(InPlace, ComparesTwoComputedMembers) {
  auto set =
      Parse("test", std::vector<Source>{{"t.tmpl",
                                         "{{if eq .A.Loud .B.Loud}}same{{else}}differ{{end}} "
                                         "{{if lt .A.Loud .B.Loud}}before{{end}}{{if ne .A.Loud .A.Loud}}!{{end}}"}});
  ASSERT_TRUE(set.has_value()) << set.error().message;
  for (const auto& [pair, want] :
       {std::pair{Pair{{"ab"}, {"cd"}}, "differ before"}, std::pair{Pair{{"cd"}, {"ab"}}, "differ "},
        std::pair{Pair{{"ab"}, {"ab"}}, "same "}}) {
    StringSink out;
    ASSERT_TRUE((*set)->Execute("t.tmpl", Datum::Record(pairType, &pair), out).has_value());
    EXPECT_EQ(out.Text(), want) << pair.a.text << " " << pair.b.text;
  }
}

}  // namespace
}  // namespace platform::tmpl
