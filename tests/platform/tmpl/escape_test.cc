// Contextual escaping, context by context: what a hostile value becomes
// where it lands, and the templates that must be refused.
#include <string>

#include <gtest/gtest.h>

#include "platform/tmpl/tmpl_testing.h"

namespace platform::tmpl {
namespace {

using testing::Render;

constexpr const char* kData = R"json({
  "Tag": "<script>alert('x')</script>",
  "Quote": "\" onmouseover=\"alert(1)",
  "Apos": "' onmouseover='alert(1)",
  "Amp": "a&b",
  "JsUrl": "javascript:alert(1)",
  "JsUrlMixed": " JavaScript:alert(1)",
  "Data": "data:text/html,<script>alert(1)</script>",
  "Http": "http://example.com/a b?c=d&e=f#g",
  "Path": "a b/c?d",
  "EndScript": "</script><script>alert(1)</script>",
  "LineSep": "a\u2028b\u2029c",
  "Expr": "expression(alert(1))",
  "CssUrl": "url(javascript:alert(1))",
  "CssEsc": "\\65 xpression",
  "CssComment": "*/ alert(1) /*",
  "CssDashes": "--> x",
  "Color": "red",
  "Comment": "<!-- x -->",
  "Num": 42, "Neg": -1, "Float": 1.5, "True": true, "Null": null,
  "List": ["a", "<b>"],
  "Map": {"k": "<v>"},
  "Name": "Title", "Event": "onclick", "Style": "style", "Empty": "",
  "Backtick": "`${alert(1)}`",
  "Regex": "a.b*c/d",
  "Backslash": "\\",
  "Srcset": "/a.png 1x, javascript:alert(1) 2x, /b.png 100w"
})json";

struct Case {
  const char* name;
  const char* tmpl;
  const char* want;
};

class Escaping : public ::testing::TestWithParam<Case> {};

TEST_P(Escaping, Output) {
  const Case& c = GetParam();
  auto r = Render(c.tmpl, kData);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    HtmlText, Escaping,
    ::testing::Values(Case{"tag", "<p>{{.Tag}}</p>", "<p>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</p>"},
                      Case{"ampersand", "{{.Amp}}", "a&amp;b"},
                      Case{"scalars", "{{.Num}} {{.Float}} {{.True}} [{{.Null}}]", "42 1.5 true []"},
                      Case{"list", "{{.List}}", "[a &lt;b&gt;]"},
                      Case{"comment_opener_in_value", "<p>{{.Comment}}</p>", "<p>&lt;!-- x --&gt;</p>"},
                      Case{"template_comment_dropped", "a<!-- {{.Tag}} secret -->b", "ab"},
                      Case{"doctype_kept", "<!DOCTYPE html>{{.Amp}}", "<!DOCTYPE html>a&amp;b"},
                      Case{"less_than_not_a_tag", "1 < 2 {{.Amp}}", "1 &lt; 2 a&amp;b"},
                      Case{"title", "<title>{{.EndScript}}</title>",
                           "<title>&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>"},
                      Case{"textarea", "<textarea>{{.Tag}}</textarea>{{.Amp}}",
                           "<textarea>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</textarea>a&amp;b"}),
    testing::CaseName<Case>);

INSTANTIATE_TEST_SUITE_P(
    Attributes, Escaping,
    ::testing::Values(
        Case{"double_quoted", R"~(<a title="{{.Quote}}">)~", R"~(<a title="&#34; onmouseover=&#34;alert(1)">)~"},
        Case{"single_quoted", "<a title='{{.Apos}}'>", "<a title='&#39; onmouseover=&#39;alert(1)'>"},
        Case{"unquoted", "<a title={{.Quote}}>", "<a title=&#34;&#32;onmouseover&#61;&#34;alert(1)>"},
        Case{"unquoted_empty", "<a title={{.Empty}} href=x>", "<a title=ZgotmplZ href=x>"},
        Case{"name", R"~(<input {{.Name}}="{{.Quote}}">)~", R"~(<input title="&#34; onmouseover=&#34;alert(1)">)~"},
        Case{"name_event_handler", R"~(<input {{.Event}}="x">)~", R"~(<input ZgotmplZ="x">)~"},
        Case{"name_style", R"~(<input {{.Style}}="x">)~", R"~(<input ZgotmplZ="x">)~"},
        Case{"name_markup", "<input {{.Tag}}>", "<input ZgotmplZ>"},
        Case{"name_after_attribute", "<input checked {{.Name}}=x>", "<input checked title=x>"},
        Case{"after_attributes_text_again", R"~(<a title="x" class=y>{{.Tag}})~",
             R"~(<a title="x" class=y>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;)~"}),
    testing::CaseName<Case>);

INSTANTIATE_TEST_SUITE_P(
    Urls, Escaping,
    ::testing::Values(
        Case{"javascript_scheme", R"~(<a href="{{.JsUrl}}">)~", R"~(<a href="#ZgotmplZ">)~"},
        Case{"scheme_with_space_and_case", R"~(<a href="{{.JsUrlMixed}}">)~", R"~(<a href="#ZgotmplZ">)~"},
        Case{"data_scheme", R"~(<img src="{{.Data}}">)~", R"~(<img src="#ZgotmplZ">)~"},
        Case{"http_normalized", R"~(<a href="{{.Http}}">)~", R"~(<a href="http://example.com/a%20b?c=d&amp;e=f#g">)~"},
        Case{"path_part", R"~(<a href="/tags/{{.Path}}">)~", R"~(<a href="/tags/a%20b/c?d">)~"},
        Case{"query_part", R"~(<a href="/s?q={{.Path}}&amp;x={{.Amp}}">)~",
             R"~(<a href="/s?q=a%20b%2Fc%3Fd&amp;x=a%26b">)~"},
        Case{"quote_breakout", R"~(<a href="{{.Quote}}">)~", R"~(<a href="%22%20onmouseover=%22alert%281%29">)~"},
        Case{"unquoted", "<a href={{.Http}}>", "<a href=http://example.com/a%20b?c&#61;d&amp;e&#61;f#g>"},
        Case{"mailto_text_then_value", R"~(<a href="mailto:{{.Amp}}">)~", R"~(<a href="mailto:a&amp;b">)~"},
        Case{"data_prefixed_attribute", R"~(<div data-href="{{.JsUrl}}">)~", R"~(<div data-href="#ZgotmplZ">)~"},
        Case{"url_named_attribute", R"~(<div data-imageurl="{{.JsUrl}}">)~", R"~(<div data-imageurl="#ZgotmplZ">)~"},
        Case{"formaction", R"~(<button formaction="{{.JsUrl}}">)~", R"~(<button formaction="#ZgotmplZ">)~"},
        Case{"srcset_per_candidate", R"~(<img srcset="{{.Srcset}}">)~",
             R"~(<img srcset="/a.png 1x, #ZgotmplZ, /b.png 100w">)~"}),
    testing::CaseName<Case>);

INSTANTIATE_TEST_SUITE_P(
    Js, Escaping,
    ::testing::Values(
        Case{"string_value", "<script>var x = {{.Tag}};</script>",
             R"~(<script>var x = "\u003cscript\u003ealert(\u0027x\u0027)\u003c\/script\u003e";</script>)~"},
        Case{"end_script", "<script>var x = {{.EndScript}};</script>",
             R"~(<script>var x = "\u003c\/script\u003e\u003cscript\u003ealert(1)\u003c\/script\u003e";</script>)~"},
        Case{"line_separators", "<script>var x = {{.LineSep}};</script>",
             R"~(<script>var x = "a\u2028b\u2029c";</script>)~"},
        Case{"scalars_padded", "<script>var n = {{.Num}}, m = x-{{.Neg}}, t = {{.True}}, z = {{.Null}};</script>",
             "<script>var n =  42 , m = x- -1 , t =  true , z =  null ;</script>"},
        Case{"structures_as_json", "<script>var m = {{.Map}}, l = {{.List}};</script>",
             R"~(<script>var m = {"k":"\u003cv\u003e"}, l = ["a","\u003cb\u003e"];</script>)~"},
        Case{"double_quoted_string", R"~(<script>var s = "{{.Quote}}";</script>)~",
             R"~(<script>var s = "\u0022 onmouseover=\u0022alert(1)";</script>)~"},
        Case{"single_quoted_string", "<script>var s = '{{.Apos}}';</script>",
             R"~(<script>var s = '\u0027 onmouseover=\u0027alert(1)';</script>)~"},
        Case{"backslash_in_string", "<script>var s = '{{.Backslash}}';</script>",
             R"~(<script>var s = '\\';</script>)~"},
        Case{"template_literal", "<script>var s = `{{.Backtick}}`;</script>",
             R"~(<script>var s = `\u0060\u0024\u007balert(1)\u007d\u0060`;</script>)~"},
        Case{"template_literal_expression", "<script>var s = `a${ {{.Num}} }b{{.Amp}}`;</script>",
             R"~(<script>var s = `a${  42  }ba\u0026b`;</script>)~"},
        Case{"regexp", "<script>var r = /{{.Regex}}/;</script>", R"~(<script>var r = /a\.b\*c\/d/;</script>)~"},
        Case{"regexp_empty", "<script>var r = /{{.Empty}}/;</script>", "<script>var r = /(?:)/;</script>"},
        Case{"division_then_value", "<script>var x = a / {{.Num}};</script>", "<script>var x = a /  42 ;</script>"},
        Case{"comments_dropped", "<script>a = 1; // {{.Tag}} note\nb = /* {{.Tag}} */ 2;</script>",
             "<script>a = 1; \nb =   2;</script>"},
        Case{"event_handler", R"~(<a onclick="alert({{.Quote}})">)~",
             R"~(<a onclick="alert(&#34;\u0022 onmouseover=\u0022alert(1)&#34;)">)~"},
        Case{"event_handler_entity_quotes", R"~(<a onclick="f(&quot;{{.Apos}}&quot;)">)~",
             R"~(<a onclick="f(&quot;\u0027 onmouseover=\u0027alert(1)&quot;)">)~"},
        Case{"json_script_type", R"~(<script type="application/json">{{.Map}}</script>)~",
             R"~(<script type="application/json">{"k":"\u003cv\u003e"}</script>)~"},
        Case{"non_script_type_is_text", R"~(<script type="text/template">{{.Tag}}</script>)~",
             R"~(<script type="text/template">&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</script>)~"},
        Case{"text_after_script", "<script>var a = 1;</script>{{.Tag}}",
             "<script>var a = 1;</script>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"}),
    testing::CaseName<Case>);

INSTANTIATE_TEST_SUITE_P(
    Css, Escaping,
    ::testing::Values(
        Case{"expression", "<style>p { width: {{.Expr}}; }</style>", "<style>p { width: ZgotmplZ; }</style>"},
        Case{"url_in_value", "<style>p { background: {{.CssUrl}}; }</style>",
             "<style>p { background: ZgotmplZ; }</style>"},
        Case{"escaped_expression", R"~(<p style="width: {{.CssEsc}}">)~", R"~(<p style="width: ZgotmplZ">)~"},
        Case{"comment_breakout", "<style>p { color: {{.CssComment}} }</style>", "<style>p { color: ZgotmplZ }</style>"},
        Case{"html_comment_closer", "<style>p { color: {{.CssDashes}} }</style>",
             "<style>p { color: ZgotmplZ }</style>"},
        Case{"safe_value", R"~(<p style="color: {{.Color}}">)~", R"~(<p style="color: red">)~"},
        Case{"string", R"~(<style>p { font-family: "{{.Quote}}"; }</style>)~",
             R"~(<style>p { font-family: "\22  onmouseover=\22 alert\28 1\29 "; }</style>)~"},
        Case{"url_scheme", R"~(<style>p { background: url("{{.JsUrl}}"); }</style>)~",
             R"~(<style>p { background: url("#ZgotmplZ"); }</style>)~"},
        Case{"url_path", R"~(<p style="background: url('/img/{{.Path}}')">)~",
             R"~(<p style="background: url('/img/a%20b/c?d')">)~"},
        Case{"unquoted_url", "<style>p { background: url({{.Http}}) }</style>",
             "<style>p { background: url(http://example.com/a%20b?c=d&e=f#g) }</style>"},
        Case{"comments_dropped", "<style>/* {{.Tag}} */p { color: red }</style>", "<style> p { color: red }</style>"}),
    testing::CaseName<Case>);

struct Rejected {
  const char* name;
  const char* tmpl;
  const char* message;  // the expected error, after "t.tmpl:LINE: "
};

class Refusal : public ::testing::TestWithParam<Rejected> {};

TEST_P(Refusal, FailsWithMessageAndWritesNothing) {
  const Rejected& c = GetParam();
  auto r = Render(c.tmpl, R"~({"X": "x", "Y": "y", "L": [1]})~");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, std::string("t.tmpl:1: ") + c.message);
}

std::string rejectedName(const ::testing::TestParamInfo<Rejected>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Ambiguous, Refusal,
    ::testing::Values(
        Rejected{"partial_attribute_name", R"~(<a on{{.X}}="y">)~",
                 "in template \"t.tmpl\": {{.X}}: an action cannot complete a partly written attribute name"},
        Rejected{"attribute_name_continued", R"~(<a {{.X}}click="y">)~",
                 "in template \"t.tmpl\": an attribute name cannot continue after the action that wrote it"},
        Rejected{"if_branches_differ", R"~({{if .X}}<a href="{{end}}x">)~",
                 "in template \"t.tmpl\": {{if .X}}: the branches of {{if}} end in different contexts: "
                 "URL, in a double-quoted attribute (at its start) and HTML text"},
        Rejected{"with_branches_differ", "{{with .X}}<script>{{end}}",
                 "in template \"t.tmpl\": {{with .X}}: the branches of {{with}} end in different contexts: "
                 "JS in <script> and HTML text"},
        Rejected{"range_body_changes_context", R"~({{range .L}}<a title="{{end}}">)~",
                 "in template \"t.tmpl\": {{range .L}}: the first and later iterations of {{range}} end in different "
                 "contexts: attribute value, in a double-quoted attribute and tag"},
        Rejected{"url_part_unknown", R"~(<a href="{{if .X}}/a?{{else}}/b{{end}}{{.Y}}">)~",
                 "in template \"t.tmpl\": {{.Y}}: the action lands in an ambiguous part of a URL "
                 "(URL, in a double-quoted attribute (in an unknown part))"},
        Rejected{"regexp_or_division", "<script>{{if .X}}a = 1{{else}}b = c +{{end}} /x/</script>",
                 "in template \"t.tmpl\": '/' could start a division or a regular expression: \"/x/\""},
        Rejected{"ends_inside_attribute", R"~(<a href="{{.X}})~",
                 "template \"t.tmpl\" ends in URL, in a double-quoted attribute (at its start), not in HTML text"},
        Rejected{"ends_inside_script", "<script>var a = {{.X}};",
                 "template \"t.tmpl\" ends in JS in <script>, not in HTML text"},
        Rejected{"quote_in_unquoted_value", R"~(<a title=x"y>{{.X}})~",
                 "in template \"t.tmpl\": '\"' in an unquoted attribute value: \"x\"y\""},
        Rejected{"quote_in_attribute_name", R"~(<a "x"=1>{{.X}})~",
                 "in template \"t.tmpl\": '\"' in an attribute name"},
        Rejected{"unfinished_js_escape", R"~(<script>var s = "a\{{.X}}";</script>)~",
                 "in template \"t.tmpl\": unfinished escape sequence in a JS string"},
        Rejected{"unfinished_regexp_charset", "<script>var r = /[{{.X}}]/;</script>",
                 "in template \"t.tmpl\": unfinished character set in a JS regular expression"},
        Rejected{"undefined_template", R"~(<p>{{template "missing" .}}</p>)~",
                 "in template \"t.tmpl\": {{template \"missing\" .}}: no template named \"missing\" is defined"}),
    rejectedName);

}  // namespace
}  // namespace platform::tmpl
