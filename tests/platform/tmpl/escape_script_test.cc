// Escaping inside scripts and style sheets: where "/" starts a regular
// expression, what dropped comments leave behind, markup-like text in
// literals, HTML-like comments and nested template literals.
#include <string>

#include <gtest/gtest.h>

#include "platform/tmpl/tmpl_testing.h"

namespace platform::tmpl {
namespace {

using testing::OutputCase;
using testing::Render;

// V reads differently as an expression ("a.b"), a regexp body (a\.b) and
// code (a.b): the output shows which one the escaper saw.
constexpr const char* kData = R"json({
  "V": "a.b", "U": "0;location=name;0", "N": 7, "T": true, "F": false, "E": "",
  "Tick": "`${x}`", "Open": "!--", "Script": "ipt>"
})json";

class ScriptEscaping : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ScriptEscaping, Output) {
  const OutputCase& c = GetParam();
  auto r = Render(c.tmpl, c.data[0] ? c.data : kData);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, c.want);
}

// The words after which "/" starts a regular expression.
// ("await" and "yield" are names in a classic script: see the table of
// ambiguous slashes in escape_browser_test.cc.)
constexpr const char* kRegexpKeywords[] = {"break",  "case",    "continue", "debugger", "delete",     "do",
                                           "else",   "extends", "finally",  "in",       "instanceof", "new",
                                           "return", "throw",   "try",      "typeof",   "void"};

class SlashAfterKeyword : public ::testing::TestWithParam<const char*> {};

TEST_P(SlashAfterKeyword, StartsARegexpUnlessThePropertyOfAMember) {
  const std::string k = GetParam();
  EXPECT_EQ(Render("<script>x = " + k + " /{{.V}}/</script>", kData).output, "<script>x = " + k + " /a\\.b/</script>");
  // After "." or "?." the word names a property: "/" divides, and the
  // value is an expression, not a regexp body left as code.
  for (std::string dot : {".", "?.", " . ", "\n.\n"}) {
    EXPECT_EQ(Render("<script>x = stats" + dot + k + " / {{.V}}</script>", kData).output,
              "<script>x = stats" + dot + k + " / \"a.b\"</script>")
        << dot;
  }
  // Also where the "." and the word are in separate pieces of text.
  EXPECT_EQ(Render("<script>x = stats.{{if .T}}{{end}}" + k + " / {{.V}}</script>", kData).output,
            "<script>x = stats." + k + " / \"a.b\"</script>");
  // A spread "..." is no member access.
  EXPECT_EQ(Render("<script>x = [..." + k + " /{{.V}}/]</script>", kData).output,
            "<script>x = [..." + k + " /a\\.b/]</script>");
}

INSTANTIATE_TEST_SUITE_P(Keywords, SlashAfterKeyword, ::testing::ValuesIn(kRegexpKeywords),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(
    SlashAfterOtherWords, ScriptEscaping,
    ::testing::Values(OutputCase{"property_named_typeof", "<script>var r = stats.typeof / 2; var u = {{.U}};</script>",
                                 "", "<script>var r = stats.typeof / 2; var u = \"0;location=name;0\";</script>"},
                      OutputCase{"this", "<script>x = this / {{.V}}</script>", "",
                                 "<script>x = this / \"a.b\"</script>"},
                      OutputCase{"keyword_inside_a_longer_name",
                                 "<script>x = typeofx / {{.V}}, y = $in / {{.V}}, z = _return / {{.V}}</script>", "",
                                 "<script>x = typeofx / \"a.b\", y = $in / \"a.b\", z = _return / \"a.b\"</script>"},
                      OutputCase{"literals", "<script>x = null / {{.V}}, y = true / {{.V}}, z = 1. / {{.V}}</script>",
                                 "", "<script>x = null / \"a.b\", y = true / \"a.b\", z = 1. / \"a.b\"</script>"},
                      OutputCase{"closing_brackets", "<script>x = f(a) / {{.V}}, y = l[0] / {{.V}}</script>", "",
                                 "<script>x = f(a) / \"a.b\", y = l[0] / \"a.b\"</script>"},
                      OutputCase{"value_then_slash", "<script>x = {{.N}} / {{.V}}</script>", "",
                                 "<script>x =  7  / \"a.b\"</script>"},
                      OutputCase{"after_operators", "<script>x = a || /{{.V}}/, y = (/{{.V}}/)</script>", "",
                                 "<script>x = a || /a\\.b/, y = (/a\\.b/)</script>"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    CommentSeparators, ScriptEscaping,
    ::testing::Values(
        OutputCase{"js_block_comment_leaves_a_space", "<script>if (a) return/* why */b</script>", "",
                   "<script>if (a) return b</script>"},
        OutputCase{"js_block_comment_with_a_line_break_leaves_one", "<script>if (a) return/* why\n  not */b</script>",
                   "", "<script>if (a) return\nb</script>"},
        OutputCase{"js_line_separator_counts", "<script>return/* a\u2028b */b</script>", "",
                   "<script>return\nb</script>"},
        OutputCase{"js_comment_at_script_start", "<script>/* x */a</script>", "", "<script> a</script>"},
        OutputCase{"js_comment_at_script_end", "<script>a/* x */</script>", "", "<script>a </script>"},
        OutputCase{"js_comment_around_an_action", "<script>a/* {{.V}} */b/* {{.V}}\n */c</script>", "",
                   "<script>a b\nc</script>"},
        OutputCase{"js_line_comment_keeps_its_line_break", "<script>return// why\nb</script>", "",
                   "<script>return\nb</script>"},
        OutputCase{"css_comment_leaves_a_space", "<style>h1{margin:0/* top */auto}</style>", "",
                   "<style>h1{margin:0 auto}</style>"},
        OutputCase{"css_comment_at_both_ends", "<style>/* a */p{}/* b\n */</style>", "", "<style> p{} </style>"},
        OutputCase{"attribute_comments_stay", R"~(<p style="margin:0/* top */auto" onclick="f()/* x */">)~", "",
                   R"~(<p style="margin:0/* top */auto" onclick="f()/* x */">)~"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    MarkupInLiterals, ScriptEscaping,
    ::testing::Values(
        OutputCase{"single_quoted", "<script>const s = '<!-- hi <SCRIPT>';</script>", "",
                   "<script>const s = '\\u003C!-- hi \\u003CSCRIPT>';</script>"},
        OutputCase{"double_quoted_end_tag", R"~(<script>const s = "</script>"; x = {{.V}}</script>)~", "",
                   R"~(<script>const s = "\u003C/script>"; x = "a.b"</script>)~"},
        OutputCase{"template_literal", "<script>const s = `<Script src=x></sCrIpT>`;</script>", "",
                   "<script>const s = `\\u003CScript src=x>\\u003C/sCrIpT>`;</script>"},
        OutputCase{"regexp", "<script>const r = /<script>|<!--/;</script>", "",
                   "<script>const r = /\\u003Cscript>|\\u003C!--/;</script>"},
        OutputCase{"backslashed", R"~(<script>const s = '\<!--', t = '\\<!--';</script>)~", "",
                   R"~(<script>const s = '\u003C!--', t = '\\\u003C!--';</script>)~"},
        OutputCase{"begun_before_a_value", "<script>const s = '<{{.Open}}', t = '</scr{{.Script}}';</script>", "",
                   "<script>const s = '\\u003C!--', t = '\\u003C/script\\u003e';</script>"},
        OutputCase{"json_data_block", R"~(<script type="application/json">{"a": "<!-- x </script>"}</script>)~", "",
                   R"~(<script type="application/json">{"a": "\u003C!-- x \u003C/script>"}</script>)~"},
        OutputCase{"other_less_thans_stay", "<script>const s = 'a < b <b>', c = a <script;</script>", "",
                   "<script>const s = 'a < b <b>', c = a <script;</script>"},
        OutputCase{"attributes_stay", R"~(<a onclick="f('&lt;!--')">)~", "", R"~(<a onclick="f('&lt;!--')">)~"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    HtmlLikeComments, ScriptEscaping,
    ::testing::Values(OutputCase{"open_anywhere", "<script>a = 1 <!-- note {{.V}}\nb = {{.V}}</script>", "",
                                 "<script>a = 1 \nb = \"a.b\"</script>"},
                      OutputCase{"close_first_on_a_line", "<script>a\n  --> note '{{.V}}\nb = {{.V}}</script>", "",
                                 "<script>a\n  \nb = \"a.b\"</script>"},
                      OutputCase{"close_at_script_start", "<script>--> note\nb</script>", "", "<script>\nb</script>"},
                      OutputCase{"close_after_one_line_comment", "<script>a\n/* c */ --> note\nb</script>", "",
                                 "<script>a\n  \nb</script>"},
                      OutputCase{"close_after_multiline_comment", "<script>a /*\n*/--> note\nb</script>", "",
                                 "<script>a \n\nb</script>"},
                      OutputCase{"close_mid_line_is_code", "<script>x = a-->b; y = {{.V}}</script>", "",
                                 "<script>x = a-->b; y = \"a.b\"</script>"},
                      OutputCase{"close_after_a_branch_ending_a_line",
                                 "<script>a{{if .F}}\n{{end}}--> note '\nb</script>", "", "<script>a\nb</script>"},
                      OutputCase{"hashbang", "<script>#!/usr/bin/env node '\nb = {{.V}}</script>", "",
                                 "<script>\nb = \"a.b\"</script>"},
                      OutputCase{"hashbang_only_at_the_start", "<script> #! x</script>", "", "<script> #! x</script>"}),
    testing::CaseName<OutputCase>);

INSTANTIATE_TEST_SUITE_P(
    NestedTemplateLiterals, ScriptEscaping,
    ::testing::Values(OutputCase{"nested", "<script>var s = `a ${ `b ${1}` }`;</script>", "",
                                 "<script>var s = `a ${ `b ${1}` }`;</script>"},
                      OutputCase{"values_at_each_level",
                                 "<script>var s = `a ${ `b ${ {{.N}} } {{.Tick}}` } {{.Tick}}`; x = {{.V}}</script>",
                                 "",
                                 "<script>var s = `a ${ `b ${  7  } \\u0060\\u0024\\u007bx\\u007d\\u0060` } "
                                 "\\u0060\\u0024\\u007bx\\u007d\\u0060`; x = \"a.b\"</script>"},
                      OutputCase{"objects_inside", "<script>f(`${ {a: `${ {b: 1} }`} }`, {{.V}})</script>", "",
                                 "<script>f(`${ {a: `${ {b: 1} }`} }`, \"a.b\")</script>"},
                      OutputCase{"braces_in_strings_and_regexps", "<script>f(`${ \"}\" }${ /}/ } {{.Tick}}`)</script>",
                                 "", "<script>f(`${ \"}\" }${ /}/ } \\u0060\\u0024\\u007bx\\u007d\\u0060`)</script>"},
                      OutputCase{"in_an_event_handler", R"~(<a onclick="f(`${ `${ {{.V}} }` }`)">)~", "",
                                 R"~(<a onclick="f(`${ `${ &#34;a.b&#34; }` }`)">)~"}),
    testing::CaseName<OutputCase>);

TEST(ScriptEscaping, RefusesTemplateLiteralsNestedTooDeeply) {
  std::string deep = "<script>";
  for (int i = 0; i < 33; ++i) deep += "`${ ";
  auto r = Render(deep + "{{.V}}", kData);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, "t.tmpl:1: in template \"t.tmpl\": braces nested too deeply in a JS template literal");
}

}  // namespace
}  // namespace platform::tmpl
