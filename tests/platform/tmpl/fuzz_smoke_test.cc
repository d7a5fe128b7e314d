// Runs the fuzz target's entry point over a few thousand generated inputs so
// that every build exercises it, not only the clang fuzz build. The target
// itself aborts when the output breaks what escaping promises.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

const std::vector<std::string> kSeeds = {
    "<p>{{.A}}</p><a href=\"{{.B}}\" title='{{.A}}' onclick=\"f({{.A}})\">{{.L}}</a>",
    "<script>var a = {{.M}}; var s = '{{.A}}'; var r = /{{.A}}/; var t = `x${ {{.I}} }{{.A}}`;</script>",
    "<style>p { color: {{.C}}; background: url('{{.B}}') } a { font: \"{{.A}}\" }</style><p style=\"x: {{.C}}\">",
    "<img srcset=\"{{.B}}, {{.A}} 2x\"><a href=/x?q={{.A}}&amp;r={{.D}}>{{range .L}}{{.}}{{else}}-{{end}}</a>",
    "{{define \"row\"}}<tr><td>{{.A}}</td></tr>{{end}}<table>{{range $i, $e := .L}}{{template \"row\" "
    "$e}}{{end}}</table>",
    "<title>{{.A}}</title><textarea>{{.A}}</textarea><!-- {{.A}} -->{{with .M}}{{.A.B}}{{end}}",
    "{{if .T}}<b>{{printf \"%q %d %s\" .A .I .A}}</b>{{else if .N}}{{.N}}{{else}}{{len .L}}{{end}}",
    "{{.PublishDate | date \"%e %B %Y\"}} {{index .L 0}} {{and .T .A}} {{or .N .E .A}} {{eq .I -1}}",
    "<input {{.D}} {{.E}}=x value={{.A}}><div data-url=\"{{.B}}\" {{if .T}}checked{{end}}>",
    "{{block \"b\" .}}<i>{{.}}</i>{{end}}\x00{{define \"b\"}}<em>{{.A}}</em>{{end}}\x00{\"A\": \"<zq1\"}",
};

const std::vector<std::string> kTokens = {
    "{{",
    "}}",
    "{{.A}}",
    "{{.}}",
    "{{end}}",
    "{{else}}",
    "{{if .T}}",
    "{{range .L}}",
    "{{with .M}}",
    "{{- ",
    " -}}",
    "<script>",
    "</script>",
    "<style>",
    "</style>",
    "<a href=\"",
    "\"",
    "'",
    "`",
    "${",
    "}",
    "/",
    "/*",
    "*/",
    "//",
    "<!--",
    "-->",
    "<",
    ">",
    "=",
    " ",
    "\n",
    "\\",
    "url(",
    ")",
    "(",
    "{{template \"row\" .}}",
    "{{define \"x\"}}",
    "onclick=",
    "style=",
    "srcset=",
    "{{$x := .A}}",
    "{{$x}}",
    "|",
    "printf \"%v\"",
    "{{/* c */}}",
    "\x00",
    "<title>",
    "<textarea>",
    "?",
    "#",
    "&amp;",
    "&quot;",
    "{{break}}",
    "{{continue}}",
    "\xE2\x80\xA8",
};

std::string mutate(std::string s, std::mt19937& rng) {
  std::uniform_int_distribution<int> op(0, 4);
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < steps; ++k) {
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (op(rng)) {
      case 0: s.insert(at, kTokens[rng() % kTokens.size()]); break;
      case 1:
        if (!s.empty()) s.erase(at == s.size() ? at - 1 : at, 1 + rng() % 8);
        break;
      case 2:
        if (!s.empty()) s[at == s.size() ? at - 1 : at] = static_cast<char>(rng() % 256);
        break;
      case 3: {
        const std::size_t from = s.empty() ? 0 : rng() % s.size();
        s.insert(at, s.substr(from, 1 + rng() % 16));
        break;
      }
      default: s.insert(at, kSeeds[rng() % kSeeds.size()].substr(0, rng() % 40)); break;
    }
  }
  return s;
}

// A crash, a sanitizer report or the target's abort on leaked data fails it.
TEST(FuzzSmoke, GeneratedTemplatesNeverCrashOrLeakData) {
  std::mt19937 rng(20170309);
  for (const auto& seed : kSeeds)
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
  for (int i = 0; i < 3000; ++i) {
    std::string input = mutate(kSeeds[rng() % kSeeds.size()], rng);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
}

}  // namespace
