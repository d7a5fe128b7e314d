// The action language: control structures, variables, literals, pipelines
// and functions, then the templates the parser refuses and the failures of
// execution.
#include <string>

#include <gtest/gtest.h>

#include "platform/tmpl/tmpl_testing.h"

namespace platform::tmpl {
namespace {

using testing::Render;

using Case = testing::OutputCase;

class Language : public ::testing::TestWithParam<Case> {};

TEST_P(Language, Output) {
  const Case& c = GetParam();
  auto r = Render(c.tmpl, c.data);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, c.want);
}

constexpr const char* kUser = R"~({"User": {"Name": "ann", "Roles": ["a", "b"]}, "Zero": 0, "Empty": "", "None": null,
  "List": [], "Map": {}, "Nums": [3, 1, 2], "Tags": {"b": 2, "a": 1, "c": 3}, "F": false, "T": true})~";

INSTANTIATE_TEST_SUITE_P(
    Values, Language,
    ::testing::Values(
        Case{"dot", "{{.}}", R"~("x")~", "x"}, Case{"field_chain", "{{.User.Name}}", kUser, "ann"},
        Case{"member_of_null_is_null", "[{{.None.A.B}}]", kUser, "[]"},
        Case{"root_variable", "{{with .User}}{{$.Zero}} {{.Name}}{{end}}", kUser, "0 ann"},
        Case{"declare_and_assign", "{{$x := 1}}{{$x = 2}}{{$x}}", "{}", "2"},
        Case{"variable_field", "{{$u := .User}}{{$u.Name}}", kUser, "ann"},
        Case{"parenthesized_field", "{{(index .User.Roles 1)}}{{(.User).Name}}", kUser, "bann"},
        Case{"literals",
             R"~({{"a\tb"}} {{`r\n`}} {{'x'}} {{0x1F}} {{1_000}} {{-2}} {{1.5e3}} {{true}} {{0o17}} {{0b101}})~", "{}",
             "a\tb r\\n 120 31 1000 -2 1500 true 15 5"},
        Case{"floats", "{{1e6}} {{0.0001}} {{0.00001}} {{123456.5}} {{2.0}}", "{}", "1e+06 0.0001 1e-05 123456.5 2"},
        Case{"trim_markers", "a  {{- 1 -}}  b {{- /* gone */ -}} c", "{}", "a1bc"},
        Case{"comment_keeps_spaces", "a {{/* gone */}} b", "{}", "a  b"}),
    testing::CaseName<Case>);

INSTANTIATE_TEST_SUITE_P(
    Control, Language,
    ::testing::Values(
        Case{"if_else_if", "{{if .F}}1{{else if .Zero}}2{{else if .User}}3{{else}}4{{end}}", kUser, "3"},
        Case{"falsy_values",
             "{{if .Zero}}x{{end}}{{if .Empty}}x{{end}}{{if .None}}x{{end}}{{if .List}}x{{end}}{{if .Map}}x{{end}}{{if "
             ".F}}x{{end}}.",
             kUser, "."},
        Case{"with_else", "{{with .Empty}}x{{else}}empty{{end}} {{with .User}}{{.Name}}{{end}}", kUser, "empty ann"},
        Case{"else_with", "{{with .None}}a{{else with .User}}{{.Name}}{{end}}", kUser, "ann"},
        Case{"if_declares", "{{if $n := .User.Name}}{{$n}}{{end}}", kUser, "ann"},
        Case{"range_list", "{{range .Nums}}{{.}}{{end}}", kUser, "312"},
        Case{"range_index", "{{range $i, $e := .Nums}}{{$i}}={{$e}} {{end}}", kUser, "0=3 1=1 2=2 "},
        Case{"range_map_in_key_order", "{{range $k, $v := .Tags}}{{$k}}{{$v}}{{end}}", kUser, "a1b2c3"},
        Case{"range_else", "{{range .List}}x{{else}}none{{end}}{{range .None}}x{{else}}nil{{end}}", kUser, "nonenil"},
        Case{"range_int", "{{range 3}}{{.}}{{end}}", "{}", "012"},
        Case{"break_continue",
             "{{range .Nums}}{{if eq . 1}}{{continue}}{{end}}{{if eq . 2}}{{break}}{{end}}{{.}}{{end}}", kUser, "3"},
        Case{"assign_in_range_survives", "{{$last := 0}}{{range .Nums}}{{$last = .}}{{end}}{{$last}}", kUser, "2"},
        Case{"scopes_end_with_end", "{{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}}", "{}", "21"}),
    testing::CaseName<Case>);

INSTANTIATE_TEST_SUITE_P(
    Functions, Language,
    ::testing::Values(
        Case{"and_or_return_operands", "{{and 1 0 2}} {{and 1 2}} {{or 0 \"\" 3}} {{or 0 \"\"}}|", "{}", "0 2 3 |"},
        Case{"and_short_circuits", "{{and .F .User.Missing}} {{or .T .User.Missing}}", kUser, "false true"},
        Case{"not", "{{not .Zero}} {{not .User}}", kUser, "true false"},
        Case{"eq_any_of", "{{eq 2 1 2 3}} {{eq \"a\" \"b\"}} {{eq .None nil}}", kUser, "true false true"},
        Case{"numbers_compare_across_kinds", "{{eq 1 1.0}} {{lt 1 1.5}} {{ge 2 2}} {{gt -1 18446744073709551615}}",
             "{}", "true true true false"},
        Case{"ordering_text", "{{lt \"a\" \"b\"}} {{le \"b\" \"b\"}} {{gt \"a\" \"b\"}} {{ne \"a\" \"b\"}}", "{}",
             "true true false true"},
        Case{"len", "{{len .Nums}} {{len .Tags}} {{len .User.Name}}", kUser, "3 3 3"},
        Case{"index", "{{index .Nums 0}} {{index .Tags \"c\"}} [{{index .Tags \"zz\"}}] {{index .User.Roles 1}}", kUser,
             "3 3 [] b"},
        Case{"print", "{{print 1 2 \"a\" 3 \"b\" \"c\"}}", "{}", "1 2a3bc"},
        Case{"pipeline_last_argument", "{{.User.Name | printf \"%s-%s\" \"x\"}}", kUser, "x-ann"},
        Case{"date_in_pipeline", "{{.D | date \"%e %B %Y\"}}", R"~({"D": "2017-03-09T18:30:00.5Z"})~",
             " 9 March 2017"}),
    testing::CaseName<Case>);

// pathsegment keeps a value one segment of a URL path; the URL escaper after
// it leaves its escapes as they are.
INSTANTIATE_TEST_SUITE_P(
    PathSegment, Language,
    ::testing::Values(Case{"query_fragment_and_percent", R"~(<a href="/stories/{{pathsegment .}}">)~",
                           R"~("Who?_#1_100%")~", R"~(<a href="/stories/Who%3F_%231_100%25">)~"},
                      Case{"slash_and_backslash", R"~(<a href="/{{pathsegment .}}">)~", R"~("a/b\\c")~",
                           R"~(<a href="/a%2Fb%5Cc">)~"},
                      Case{"spaces_colon_at_and_utf8", "{{pathsegment .}}", R"~("D\u00e4rk a:b@c")~",
                           "D%C3%A4rk%20a%3Ab%40c"},
                      Case{"unreserved_and_sub_delimiters_kept", "{{pathsegment .}}", R"~("aZ09-._~!$&'()*+,;=")~",
                           "aZ09-._~!$&amp;&#39;()*+,;="},
                      Case{"controls_and_markup", "{{pathsegment .}}", R"~("<\"\u0000\n>")~", "%3C%22%00%0A%3E"},
                      Case{"numbers", "{{pathsegment 42}} {{pathsegment 1.5}} {{42 | pathsegment}}", "{}", "42 1.5 42"},
                      Case{"in_a_pipeline", R"~(<a href="/{{.N | printf "%s/%s" "x" | pathsegment}}">)~",
                           R"~({"N": "y"})~", R"~(<a href="/x%2Fy">)~"}),
    testing::CaseName<Case>);

struct ParseError {
  const char* name;
  const char* tmpl;
  const char* message;
};

class Refused : public ::testing::TestWithParam<ParseError> {};

TEST_P(Refused, ParseFailsWithFileAndLine) {
  const ParseError& c = GetParam();
  EXPECT_EQ(Render(c.tmpl, "{}").error, c.message);
}

std::string parseName(const ::testing::TestParamInfo<ParseError>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Syntax, Refused,
    ::testing::Values(
        ParseError{"unclosed_if", "{{if .X}}a", "t.tmpl:1: {{if}} has no {{end}}"},
        ParseError{"stray_end", "a\n{{end}}", "t.tmpl:2: unexpected {{end}}"},
        ParseError{"stray_else", "{{else}}", "t.tmpl:1: unexpected {{else}}"},
        ParseError{"unclosed_action", "a\n{{.X", "t.tmpl:2: unclosed action"},
        ParseError{"undefined_variable", "{{$x}}", "t.tmpl:1: undefined variable $x"},
        ParseError{"variable_out_of_scope", "{{if 1}}{{$x := 1}}{{end}}{{$x}}", "t.tmpl:1: undefined variable $x"},
        ParseError{"unknown_function", "\n\n{{.X | nosuch}}", "t.tmpl:3: function \"nosuch\" not defined"},
        ParseError{"break_outside_range", "{{break}}", "t.tmpl:1: {{break}} outside {{range}}"},
        ParseError{"unclosed_comment", "{{/* x }}", "t.tmpl:1: unclosed comment"},
        ParseError{"comment_then_text", "{{/* x */ .X}}", "t.tmpl:1: comment ends before closing delimiter"},
        ParseError{"unterminated_string", "{{\"abc}}", "t.tmpl:1: unterminated quoted string"},
        ParseError{"pipe_into_field", "{{.X | .Y}}",
                   "t.tmpl:1: cannot pipe into .Y: only a function can take a piped value"},
        ParseError{"arguments_to_constant", "{{3 4}}",
                   "t.tmpl:1: cannot give arguments to a constant, which is not a function"},
        ParseError{"empty_action", "{{}}", "t.tmpl:1: missing value for command"},
        ParseError{"empty_if", "{{if}}{{end}}", "t.tmpl:1: missing value for if"},
        ParseError{"else_after_else", "{{range .}}{{else}}{{else}}{{end}}",
                   "t.tmpl:1: {{else}} after {{else}} in {{range}}"},
        ParseError{"two_variables_outside_range", "{{with $x, $y := .}}{{end}}",
                   "t.tmpl:1: too many declarations in with"},
        ParseError{"nested_define", "{{define \"a\"}}{{define \"b\"}}{{end}}{{end}}",
                   "t.tmpl:1: {{define}} is only allowed at the top level of a file"},
        ParseError{"bad_number", "{{0x}}", "t.tmpl:1: bad number syntax: 0x"},
        ParseError{"unclosed_paren", "{{(.X}}", "t.tmpl:1: unclosed left parenthesis"},
        ParseError{"stray_paren", "{{.X)}}", "t.tmpl:1: unexpected right parenthesis"},
        ParseError{"nil_command", "{{nil}}", "t.tmpl:1: nil is not a command"},
        ParseError{"bad_character", "{{.X #}}", "t.tmpl:1: unexpected '#' in action"},
        ParseError{"template_without_name", "{{template .X}}",
                   "t.tmpl:1: expected a quoted template name in {{template}}, found \".X\""}),
    parseName);

TEST(Execution, MissingMemberStopsHalfWayAndKeepsOutput) {
  auto r = Render("<p>ok</p>\n<p>{{.User.Name}}</p>{{.User.Missing}}<p>never</p>", R"~({"User": {"Name": "<ann>"}})~");
  EXPECT_EQ(r.output, "<p>ok</p>\n<p>&lt;ann&gt;</p>");
  EXPECT_EQ(r.error, "t.tmpl:2: in template \"t.tmpl\": {{.User.Missing}}: map has no member \"Missing\"");
}

TEST(Execution, ErrorInCalledTemplateNamesItsFileLineAndTemplate) {
  std::vector<Source> files = {
      {"view/templates/base/default.tmpl", "{{define \"base\"}}<html>{{template \"content\" .}}</html>{{end}}"},
      {"view/templates/index.tmpl", "{{define \"content\"}}\n<h1>{{.Title}}</h1>\n{{range .L}}{{.X}}{{end}}{{end}}"},
  };
  auto r = testing::Render(files, "base", R"~({"Title": "T", "L": [{"X": 1}, {"Y": 2}]})~");
  EXPECT_EQ(r.output, "<html>\n<h1>T</h1>\n1");
  EXPECT_EQ(r.error, "view/templates/index.tmpl:3: in template \"content\": {{.X}}: map has no member \"X\"");
}

struct ExecError {
  const char* name;
  const char* tmpl;
  const char* data;
  const char* message;  // after "t.tmpl:1: "
};

class Failing : public ::testing::TestWithParam<ExecError> {};

TEST_P(Failing, ExecutionFails) {
  const ExecError& c = GetParam();
  EXPECT_EQ(Render(c.tmpl, c.data).error, std::string("t.tmpl:1: ") + c.message);
}

std::string execName(const ::testing::TestParamInfo<ExecError>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Runtime, Failing,
    ::testing::Values(
        ExecError{"member_of_text", "{{.S.X}}", R"~({"S": "a"})~",
                  "in template \"t.tmpl\": {{.S.X}}: cannot read member \"X\" of a string"},
        ExecError{"date_unparsable", "{{date \"%Y\" .D}}", R"~({"D": "2017-13-01T00:00:00Z"})~",
                  "in template \"t.tmpl\": {{date \"%Y\" .D}}: date: cannot parse \"2017-13-01T00:00:00Z\" as an RFC "
                  "3339 time such as "
                  "2017-03-09T18:30:00Z"},
        ExecError{"date_not_text", "{{date \"%Y\" .D}}", R"~({"D": 5})~",
                  "in template \"t.tmpl\": {{date \"%Y\" .D}}: date: the time must be RFC 3339 text, not int"},
        ExecError{"index_out_of_range", "{{index .L 3}}", R"~({"L": [1]})~",
                  "in template \"t.tmpl\": {{index .L 3}}: index out of range: 3"},
        ExecError{"range_over_text", "{{range .S}}{{end}}", R"~({"S": "a"})~",
                  "in template \"t.tmpl\": {{range .S}}: range cannot iterate over a string"},
        ExecError{"incomparable", "{{eq .S 1}}", R"~({"S": "a"})~",
                  "in template \"t.tmpl\": {{eq .S 1}}: incompatible types for comparison: string and int"},
        ExecError{"wrong_argument_count", "{{not 1 2}}", "{}",
                  "in template \"t.tmpl\": {{not 1 2}}: wrong number of arguments for not: want 1, got 2"},
        ExecError{"len_of_number", "{{len 3}}", "{}", "in template \"t.tmpl\": {{len 3}}: len of int"},
        ExecError{
            "pathsegment_of_list", "{{pathsegment .L}}", R"~({"L": [1]})~",
            "in template \"t.tmpl\": {{pathsegment .L}}: pathsegment: the segment must be text or a number, not list"},
        ExecError{"pathsegment_arguments", "{{pathsegment \"a\" \"b\"}}", "{}",
                  "in template \"t.tmpl\": {{pathsegment \"a\" \"b\"}}: wrong number of arguments for pathsegment: "
                  "want 1, got 2"},
        ExecError{"endless_recursion", "{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}", "{}",
                  "in template \"r\": {{template \"r\" .}}: templates call each other more than 200 deep"}),
    execName);

}  // namespace
}  // namespace platform::tmpl
