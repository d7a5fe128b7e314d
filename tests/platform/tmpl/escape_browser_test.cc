// Constructs a browser still runs when data is hostile: srcdoc documents,
// SVG animations of a link, "/" after words that may or may not be
// keywords, schemes the template wrote before a value; the templates around
// them a browser reads without ambiguity; and benign data shown as written.
// Each table holds hostile and harmless values of one class.
#include <string>

#include <gtest/gtest.h>

#include "platform/tmpl/tmpl_testing.h"

namespace platform::tmpl {
namespace {

using testing::OutputCase;
using testing::Render;

constexpr const char* kJs = R"~({"X": "javascript:alert(1)"})~";

class BrowserEscaping : public ::testing::TestWithParam<OutputCase> {};

TEST_P(BrowserEscaping, Output) {
  const OutputCase& c = GetParam();
  auto r = Render(c.tmpl, c.data);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, c.want);
}

struct RefusedCase {
  const char* name;
  const char* tmpl;
  const char* message;  // the error after "t.tmpl:1: in template \"t.tmpl\": "
};

class BrowserRefusal : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BrowserRefusal, FailsWithMessageAndWritesNothing) {
  const RefusedCase& c = GetParam();
  auto r = Render(c.tmpl, kJs);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, std::string("t.tmpl:1: in template \"t.tmpl\": ") + c.message);
}

// A srcdoc holds a document, which the browser decodes once from the
// attribute and again where its own markup has references.
INSTANTIATE_TEST_SUITE_P(
    Srcdoc, BrowserEscaping,
    ::testing::Values(
        OutputCase{"link_in_the_document", R"~(<iframe srcdoc='<a href="{{.X}}">x</a>'></iframe>)~", kJs,
                   R"~(<iframe srcdoc='<a href="#ZgotmplZ">x</a>'></iframe>)~"},
        OutputCase{"handler_in_the_document", R"~(<iframe srcdoc="<img src=x onerror=&quot;{{.X}}&quot;>"></iframe>)~",
                   R"~({"X": "alert(1)"})~",
                   R"~(<iframe srcdoc="<img src=x onerror=&quot;&amp;#34;alert(1)&amp;#34;&quot;>"></iframe>)~"},
        OutputCase{"markup_in_the_document_text", R"~(<iframe srcdoc="<p>{{.X}}</p>"></iframe>)~",
                   R"~({"X": "<img src=x onerror=alert(1)>"})~",
                   R"~(<iframe srcdoc="<p>&amp;lt;img src=x onerror=alert(1)&amp;gt;</p>"></iframe>)~"},
        OutputCase{"references_decoded_twice", R"~(<iframe srcdoc="<a href=&quot;{{.X}}&quot;>x</a>"></iframe>)~",
                   R"~({"X": "javascript&#58;alert(1)"})~",
                   R"~(<iframe srcdoc="<a href=&quot;javascript&amp;amp;#58;alert%281%29&quot;>x</a>"></iframe>)~"},
        OutputCase{"unquoted", "<iframe srcdoc={{.X}}></iframe>", R"~({"X": "<script>alert(1)</script>"})~",
                   "<iframe srcdoc=&amp;lt;script&amp;gt;alert(1)&amp;lt;/script&amp;gt;></iframe>"},
        OutputCase{"text_the_scan_rewrites_is_encoded_again", R"~(<iframe srcdoc="<b>{{.X}}</b> 1 < 2"></iframe>)~",
                   R"~({"X": "Tom & Jerry"})~",
                   R"~(<iframe srcdoc="<b>Tom &amp;amp; Jerry&lt;/b&gt; 1 &amp;lt; 2"></iframe>)~"},
        OutputCase{"script_in_the_document", R"~(<iframe srcdoc="<script>var n = {{.X}};</script>"></iframe>)~",
                   R"~({"X": "</script>"})~",
                   R"~(<iframe srcdoc="<script>var n = &#34;\u003c\/script\u003e&#34;;</script>"></iframe>)~"},
        OutputCase{"attributes_and_content_after_it_as_before",
                   R"~(<iframe srcdoc="<b>x</b>" title="{{.X}}">{{.X}}</iframe>)~", R"~({"X": "a\"b</iframe>"})~",
                   R"~(<iframe srcdoc="<b>x</b>" title="a&#34;b&lt;/iframe&gt;">ZgotmplZ</iframe>)~"},
        OutputCase{"only_an_iframe_has_one", R"~(<p srcdoc="{{.X}}">)~", kJs, R"~(<p srcdoc="#ZgotmplZ">)~"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    Srcdoc, BrowserRefusal,
    ::testing::Values(
        RefusedCase{"scheme_written_with_references",
                    R"~(<iframe srcdoc="<a href=&quot;javascript&amp;#58;{{.X}}&quot;>">)~",
                    "{{.X}}: a value cannot follow javascript: in a URL, where the browser runs it and shows a string "
                    "result as a page: put the script in an event handler attribute"},
        RefusedCase{"srcdoc_in_srcdoc", R"~(<iframe srcdoc="<iframe srcdoc=&quot;{{.X}}&quot;>">)~",
                    "a srcdoc document cannot hold another srcdoc attribute"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// values, to, from and by of <animate> and <set> can become a link's href.
INSTANTIATE_TEST_SUITE_P(
    Animation, BrowserEscaping,
    ::testing::Values(
        OutputCase{"values", R"~(<svg><a><animate attributeName="href" values="{{.X}}"/></a></svg>)~", kJs,
                   R"~(<svg><a><animate attributeName="href" values="#ZgotmplZ"/></a></svg>)~"},
        OutputCase{
            "to_from_by_in_any_spelling",
            R"~(<svg><a><ANIMATE attributeName=href TO="{{.X}}" from="{{.Y}}" by="{{.Z}}"/></a></svg>)~",
            R"~({"X": "JaVaScRiPt:alert(1)", "Y": "java\tscript:alert(1)", "Z": "\u0001javascript:alert(1)"})~",
            R"~(<svg><a><ANIMATE attributeName=href TO="#ZgotmplZ" from="#ZgotmplZ" by="#ZgotmplZ"/></a></svg>)~"},
        OutputCase{"set", R"~(<svg><a><set attributeName="href" to="{{.X}}"/></a></svg>)~",
                   R"~({"X": " javascript:x"})~", R"~(<svg><a><set attributeName="href" to="#ZgotmplZ"/></a></svg>)~"},
        OutputCase{"a_later_url_of_the_list", R"~(<svg><a><animate attributeName="href" values="{{.X}}"/></a></svg>)~",
                   R"~({"X": "https://example.com/;javascript:alert(1)"})~",
                   R"~(<svg><a><animate attributeName="href" values="#ZgotmplZ"/></a></svg>)~"},
        OutputCase{"after_a_separator_the_template_wrote",
                   R"~(<svg><animate values="/a;{{.X}}"/><animate values="/a{{.X}}"/></svg>)~",
                   R"~({"X": "javascript:alert(1)"})~",
                   R"~(<svg><animate values="/a;#ZgotmplZ"/><animate values="/ajavascript:alert%281%29"/></svg>)~"},
        OutputCase{"benign_numbers",
                   R"~(<svg><rect><animate attributeName="opacity" values="{{.X}}" from="{{.Y}}"/></rect></svg>)~",
                   R"~({"X": "0;1;0.5", "Y": "0.25"})~",
                   R"~(<svg><rect><animate attributeName="opacity" values="0;1;0.5" from="0.25"/></rect></svg>)~"},
        OutputCase{"benign_links", R"~(<svg><a><set attributeName="href" to="{{.X}}"/></a></svg>)~",
                   R"~({"X": "/tags/a b"})~", R"~(<svg><a><set attributeName="href" to="/tags/a%20b"/></a></svg>)~"},
        OutputCase{"no_value_names_them", R"~(<svg><animate {{.X}}="0;1"/><p {{.Y}}=1></svg>)~",
                   R"~({"X": "values", "Y": "attributeName"})~",
                   R"~(<svg><animate ZgotmplZ="0;1"/><p ZgotmplZ=1></svg>)~"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    Animation, BrowserRefusal,
    ::testing::Values(
        RefusedCase{"attribute_name_from_data", R"~(<svg><set attributeName="{{.X}}" to="/x"/></svg>)~",
                    "{{.X}}: the attribute that an animation changes cannot come from data"},
        RefusedCase{"javascript_the_template_wrote_in_values",
                    R"~(<svg><animate values="/a;javascript:{{.X}}"/></svg>)~",
                    "{{.X}}: a value cannot follow javascript: in a URL, where the browser runs it and shows a string "
                    "result as a page: put the script in an event handler attribute"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Where "/" divides and where it starts a regular expression.
INSTANTIATE_TEST_SUITE_P(
    Slash, BrowserEscaping,
    ::testing::Values(
        OutputCase{"private_name_is_no_keyword", "<script>return this.#yield / {{.X}}, this.#await / {{.X}}</script>",
                   R"~({"X": "1;alert(1);1"})~",
                   "<script>return this.#yield / \"1;alert(1);1\", this.#await / \"1;alert(1);1\"</script>"},
        OutputCase{"property_named_yield", "<script>x = gen.yield / {{.X}}</script>", R"~({"X": "1;alert(1)"})~",
                   "<script>x = gen.yield / \"1;alert(1)\"</script>"},
        OutputCase{"value_after_yield", "<script>function* g() { yield {{.X}}; }</script>", R"~({"X": "a;b"})~",
                   "<script>function* g() { yield \"a;b\"; }</script>"},
        OutputCase{"regexp_after_an_operator", "<script>var r = (/{{.X}}/);</script>", R"~({"X": "1;alert(1)"})~",
                   "<script>var r = (/1;alert\\(1\\)/);</script>"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    Slash, BrowserRefusal,
    ::testing::Values(RefusedCase{"yield", "<script>var yield = 4; var r = yield /{{.X}}/ 2;</script>",
                                  "'/' could start a division or a regular expression: \"/\""},
                      RefusedCase{"await", "<script>var await = 4; var r = await /{{.X}}/ 2;</script>",
                                  "'/' could start a division or a regular expression: \"/\""},
                      RefusedCase{"after_a_brace", "<script>var x = {}\n/{{.X}}/ 2</script>",
                                  "'/' could start a division or a regular expression: \"/\""},
                      RefusedCase{"after_a_brace_in_a_template_literal",
                                  "<script>var t = `${ {} /{{.X}}/ 2 }`</script>",
                                  "'/' could start a division or a regular expression: \"/\""},
                      RefusedCase{"line_break_in_a_regexp", "<script>var r = /a\n{{.X}}/;</script>",
                                  "a JS regular expression cannot hold a line break"},
                      RefusedCase{"line_break_after_a_backslash_in_a_regexp",
                                  "<script>var r = /a\\\u2028{{.X}}/;</script>",
                                  "a JS regular expression cannot hold a line break"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A scheme the template wrote decides what may follow it.
INSTANTIATE_TEST_SUITE_P(
    Scheme, BrowserEscaping,
    ::testing::Values(
        OutputCase{"image_data", R"~(<img src="data:image/png;base64,{{.X}}">)~", R"~({"X": "iVBO+/=\"<"})~",
                   R"~(<img src="data:image/png;base64,iVBO+/=%22%3C">)~"},
        OutputCase{"plain_text_data", R"~(<iframe src="data:,{{.X}}"></iframe>)~", R"~({"X": "<script>"})~",
                   R"~(<iframe src="data:,%3Cscript%3E"></iframe>)~"},
        OutputCase{"no_scheme_just_a_word", R"~(<a href="/javascript/{{.X}}">l</a>)~", R"~({"X": "a:b"})~",
                   R"~(<a href="/javascript/a:b">l</a>)~"},
        // Browsers skip spaces and control characters before a URL, so a value
        // after them still starts it.
        OutputCase{"value_after_control_characters", "<a href=\"\x1e\x01{{.X}}\">l</a><a href=\x1e{{.X}}>l</a>", kJs,
                   "<a href=\"\x1e\x01#ZgotmplZ\">l</a><a href=\x1e#ZgotmplZ>l</a>"},
        OutputCase{
            "value_completing_a_scheme",
            R"~(<a href="java{{.X}}">l</a><a href="{{if .F}}java{{else}}/p/{{end}}{{.X}}">l</a><a href="page{{.Y}}">l</a>)~",
            R"~({"X": "script:alert(1)", "F": false, "Y": "2.html"})~",
            R"~(<a href="java#ZgotmplZ">l</a><a href="/p/#ZgotmplZ">l</a><a href="page2.html">l</a>)~"},
        OutputCase{"prefix_no_browser_knows", "<a srcdo:c=\"{{.X}}\" data-srcdoc=\"{{.X}}\">l</a>", kJs,
                   "<a srcdo:c=\"#ZgotmplZ\" data-srcdoc=\"#ZgotmplZ\">l</a>"}),
    testing::CaseName<OutputCase>);

constexpr const char* kAfterJavascript =
    "{{.X}}: a value cannot follow javascript: in a URL, where the browser runs it and shows a string result as a "
    "page: put the script in an event handler attribute";
constexpr const char* kScriptData =
    "{{.X}}: a value cannot go into a data: URL whose type may run script, or is not "
    "written yet";

INSTANTIATE_TEST_SUITE_P(
    Scheme, BrowserRefusal,
    ::testing::Values(RefusedCase{"link", R"~(<a href="javascript:{{.X}}">l</a>)~", kAfterJavascript},
                      RefusedCase{"form_action_written_with_a_reference",
                                  R"~(<form action="JavaScript&#58;{{.X}}"></form>)~", kAfterJavascript},
                      RefusedCase{"spaced_and_split", "<a href=\" \tjava&#10;script:void(0);{{.X}}\">l</a>",
                                  kAfterJavascript},
                      RefusedCase{"html_in_a_frame", R"~(<iframe src="data:text/html,{{.X}}"></iframe>)~", kScriptData},
                      RefusedCase{"html_in_an_object",
                                  R"~(<object data="data:text/html;charset=utf-8,{{.X}}"></object>)~", kScriptData},
                      RefusedCase{"svg_image", R"~(<iframe src="DATA:image/svg+xml,{{.X}}"></iframe>)~", kScriptData},
                      RefusedCase{"type_not_written_yet", R"~(<iframe src="data:{{.X}}"></iframe>)~", kScriptData}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Templates a browser reads without ambiguity, and benign data as written.
INSTANTIATE_TEST_SUITE_P(
    Readable, BrowserEscaping,
    ::testing::Values(
        OutputCase{"equals_in_an_unquoted_value", "<button onclick=window.out={{.X}}>b</button>", R"~({"X": "a b"})~",
                   "<button onclick=window.out=&#34;a&#32;b&#34;>b</button>"},
        OutputCase{"unquoted_value_before_a_branch_taken", R"~(<div id=t{{if .F}} title="{{.X}}"{{end}}>)~",
                   R"~({"F": true, "X": "\"x"})~", R"~(<div id=t title="&#34;x">)~"},
        OutputCase{"unquoted_value_before_a_branch_not_taken", R"~(<div id=t{{if .F}} title="{{.X}}"{{end}}>)~",
                   R"~({"F": false, "X": "x"})~", "<div id=t>"},
        OutputCase{"unquoted_value_before_a_flag", "<input type=checkbox{{if .F}} checked{{end}}>", R"~({"F": true})~",
                   "<input type=checkbox checked>"},
        OutputCase{"xmp_shows_data_as_written", "<xmp>{{.X}}</xmp>", R"~({"X": "a & b < c &amp;"})~",
                   "<xmp>a & b < c &amp;</xmp>"},
        OutputCase{"xmp_never_ended_by_data", "<xmp>{{.X}}</xmp><xmp>{{.Y}}</xmp><xmp>{{.Z}}</xmp>",
                   R"~({"X": "</XmP><script>alert(1)</script>", "Y": "a </x", "Z": "<"})~",
                   "<xmp>ZgotmplZ</xmp><xmp>ZgotmplZ</xmp><xmp>ZgotmplZ</xmp>"},
        // The other raw text elements read alike, whatever the template writes
        // in them that looks like markup.
        OutputCase{"iframe_noembed_noframes_are_raw_text",
                   R"~(<iframe><b title="{{.X}}"></iframe><noembed>{{.Y}}</noembed><noframes>{{.Z}}</noframes>)~",
                   R"~({"X": "</iframe><script>", "Y": "a & b", "Z": "</NOFRAMES "})~",
                   R"~(<iframe><b title="ZgotmplZ"></iframe><noembed>a & b</noembed><noframes>ZgotmplZ</noframes>)~"},
        OutputCase{
            "backslashes_in_a_css_string",
            R"~(<style>p { font-family: "{{.X}}" }</style><p style="content: '{{.X}}'">)~",
            R"~({"X": "C:\\path\\file"})~",
            R"~(<style>p { font-family: "C\3A \5C path\5C file" }</style><p style="content: 'C\3A \5C path\5C file'">)~"},
        OutputCase{"script_scheme_in_a_css_string", R"~(<style>@import "{{.X}}";</style>)~",
                   R"~({"X": " JavaScript:x"})~", R"~(<style>@import "ZgotmplZ";</style>)~"},
        OutputCase{"css_url_still_a_url", R"~(<p style="background: url('{{.X}}')">)~", R"~({"X": "C:\\path"})~",
                   R"~(<p style="background: url('#ZgotmplZ')">)~"},
        OutputCase{"data_attribute_by_its_suffix", R"~(<a data-href="{{.X}}" data-values="{{.X}}">l</a>)~", kJs,
                   R"~(<a data-href="#ZgotmplZ" data-values="javascript:alert(1)">l</a>)~"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    Readable, BrowserRefusal,
    ::testing::Values(
        RefusedCase{"unquoted_value_continued_after_a_branch", "<div id=t{{if .X}} hidden{{end}}x>",
                    "an attribute name cannot continue after {{end}}, since a branch may have written it"},
        RefusedCase{"value_after_an_unquoted_value_and_a_branch", "<div id=t{{if .X}} hidden{{end}}{{.X}}>",
                    "{{.X}}: an action cannot continue an attribute name that a branch before it may have written"},
        RefusedCase{"xmp_end_tag_begun_before_a_value", "<xmp></x{{.X}}</xmp>",
                    "an action cannot follow a '<' that may begin the end tag of <xmp>"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::tmpl
