// Escaping where values meet markup: a "<" that opens nothing, end tags of
// title and textarea, refresh URLs, and attributes written in {{if}}.
#include <string>

#include <gtest/gtest.h>

#include "platform/tmpl/tmpl_testing.h"

namespace platform::tmpl {
namespace {

using testing::OutputCase;
using testing::Render;

constexpr const char* kData = R"json({
  "Img": "img src=x onerror=alert(1)>", "Open": "!--", "Doctype": "!DOCTYPE html", "P": "p",
  "EndTitle": "/title ", "EndArea": "/textarea>", "TitleRest": "tle>", "Js": "javascript:alert(1)",
  "Next": "/next page?x=1", "Flag": "disabled", "Event": "onclick", "Content": "content",
  "On": true, "Off": false, "L": ["checked", "hidden"]
})json";

class MarkupEscaping : public ::testing::TestWithParam<OutputCase> {};

TEST_P(MarkupEscaping, Output) {
  const OutputCase& c = GetParam();
  auto r = Render(c.tmpl, c.data[0] ? c.data : kData);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    TextLessThan, MarkupEscaping,
    ::testing::Values(OutputCase{"before_a_dropped_comment", "<<!-- x -->img src=x onerror=alert(1)>", "",
                                 "&lt;img src=x onerror=alert(1)>"},
                      OutputCase{"spaced_and_doubled", "a < b, a<<b>", "", "a &lt; b, a&lt;<b>"},
                      OutputCase{"before_a_value", "Tag: <{{.Img}} <{{.Open}} <{{.Doctype}} </{{.P}}>", "",
                                 "Tag: &lt;img src=x onerror=alert(1)&gt; &lt;!-- &lt;!DOCTYPE html &lt;/p>"},
                      OutputCase{"before_a_branch", "<{{if .On}}b{{end}}>", "", "&lt;b>"},
                      OutputCase{"opening_nothing", "<? x ?> <!x> </ x> <3 <\xC3\xA9>", "",
                                 "&lt;? x ?> &lt;!x> &lt;/ x> &lt;3 &lt;\xC3\xA9>"},
                      OutputCase{"tag_name_as_browsers_read_it", "<script.x>{{.Img}}</script.x>", "",
                                 "<script.x>img src=x onerror=alert(1)&gt;</script.x>"},
                      OutputCase{"tag_name_then_branch", "<b{{if .On}} hidden{{end}}>", "", "<b hidden>"},
                      OutputCase{"markup_as_written_stays", "<!DOCTYPE html><!doctype html><p>a</p><br/><!-- c -->", "",
                                 "<!DOCTYPE html><!doctype html><p>a</p><br/>"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    RcdataEndTag, MarkupEscaping,
    ::testing::Values(
        OutputCase{"title_lt_then_value", "<title>a <{{.EndTitle}} b</title>", "", "<title>a &lt;/title  b</title>"},
        OutputCase{"textarea_lt_then_value", "<textarea>a <{{.EndArea}}</textarea>", "",
                   "<textarea>a &lt;/textarea&gt;</textarea>"},
        OutputCase{"end_tag_begun", "<title>a </ti{{.TitleRest}}</title><title>b </TIT{{.TitleRest}}</title>", "",
                   "<title>a &lt;/title&gt;</title><title>b &lt;/TITtle&gt;</title>"},
        OutputCase{"before_a_branch", "<title>a <{{if .On}}/title>{{end}}</title>", "", "<title>a &lt;/title></title>"},
        OutputCase{"other_less_thans_stay", "<title>a < b <b>{{.P}}</title><textarea><</textarea>", "",
                   "<title>a < b <b>p</title><textarea><</textarea>"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    MetaRefresh, MarkupEscaping,
    ::testing::Values(OutputCase{"unsafe_scheme", R"~(<meta http-equiv="refresh" content="5; url={{.Js}}">)~", "",
                                 R"~(<meta http-equiv="refresh" content="5; url=#ZgotmplZ">)~"},
                      OutputCase{"any_case_and_spacing", R"~(<meta http-equiv="Refresh" content="0;URL = {{.Js}}">)~",
                                 "", R"~(<meta http-equiv="Refresh" content="0;URL = #ZgotmplZ">)~"},
                      OutputCase{"quoted_url", R"~(<meta content="0; url='{{.Js}}'" http-equiv=refresh>)~", "",
                                 R"~(<meta content="0; url='#ZgotmplZ'" http-equiv=refresh>)~"},
                      OutputCase{"entity_written", R"~(<meta http-equiv=refresh content="0; url&#61;{{.Js}}">)~", "",
                                 R"~(<meta http-equiv=refresh content="0; url&#61;#ZgotmplZ">)~"},
                      OutputCase{"safe_url_encoded", R"~(<meta http-equiv=refresh content="5;url={{.Next}}">)~", "",
                                 R"~(<meta http-equiv=refresh content="5;url=/next%20page?x=1">)~"},
                      OutputCase{
                          "other_text_stays_text", R"~(<meta name="description" content="{{.Js}} curl={{.Js}}">)~", "",
                          R"~(<meta name="description" content="javascript:alert(1) curl=javascript:alert(1)">)~"},
                      OutputCase{"name_from_a_value", R"~(<meta {{.Content}}="0; url={{.Js}}">)~", "",
                                 R"~(<meta ZgotmplZ="0; url=javascript:alert(1)">)~"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    ConditionalAttributes, MarkupEscaping,
    ::testing::Values(
        OutputCase{"name_written_in_if", "<button{{if .On}} {{.Flag}}{{end}} type=submit>", "",
                   "<button disabled type=submit>"},
        OutputCase{"name_left_out", "<button{{if .Off}} {{.Flag}}{{end}} type=submit>", "", "<button type=submit>"},
        OutputCase{"names_written_in_range", R"~(<input{{range .L}} {{.}}{{end}} name="x">)~", "",
                   R"~(<input checked hidden name="x">)~"},
        OutputCase{"text_or_value_name", "<input{{if .Off}} checked{{else}} {{.Flag}}{{end}}>", "", "<input disabled>"},
        OutputCase{"refused_name_still_checked", "<input{{if .On}} {{.Event}}{{end}}>", "", "<input ZgotmplZ>"}),
    testing::CaseName<OutputCase>);

struct Refused {
  const char* name;
  const char* tmpl;
  const char* message;  // after "t.tmpl:1: in template \"t.tmpl\": "
};

class RefusedAttribute : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedAttribute, FailsWithMessageAndWritesNothing) {
  auto r = Render(GetParam().tmpl, kData);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, std::string("t.tmpl:1: in template \"t.tmpl\": ") + GetParam().message);
}

// Each would let a name or value escape the checks: "on" + "click" makes an
// event handler, and a value given to an attribute only one branch names
// would be read by the other as more attributes.
INSTANTIATE_TEST_SUITE_P(
    AfterBranches, RefusedAttribute,
    ::testing::Values(
        Refused{"name_continued_by_text", "<a{{if .On}} {{.Flag}}{{end}}click=x>",
                "an attribute name cannot continue after {{end}}, since a branch may have written it"},
        Refused{"name_continued_by_a_value", "<a{{if .On}} {{.Flag}}{{end}}{{.Event}}>",
                "{{.Event}}: an action cannot continue an attribute name that a branch before it may have written"},
        Refused{"value_after_a_name_in_one_branch", R"~(<a{{if .On}} title{{end}}="{{.Js}}">)~",
                "'=' after {{end}} would give a value to an attribute that only some branches wrote"},
        Refused{"value_after_a_spaced_name_in_one_branch", R"~(<a class="x"{{if .On}} title {{end}}="{{.Js}}">)~",
                "expected a space, an attribute name or the end of the tag, found '='"},
        Refused{"element_name_continued_by_a_value", "<scr{{.P}}>",
                "{{.P}}: an action cannot write an element name, since no escaping makes one safe"},
        Refused{"element_name_split_by_a_branch", "<scr{{if .On}}ipt{{end}}>",
                "an element name cannot continue after {{if}}, {{range}}, {{with}} or {{template}}"},
        Refused{"text_name_split_by_a_branch", R"~(<a hr{{if .On}}{{end}}ef="{{.Js}}">)~",
                "an attribute name cannot continue after {{if}}, {{range}}, {{with}} or {{template}}"}),
    testing::CaseName<Refused>);

}  // namespace
}  // namespace platform::tmpl
