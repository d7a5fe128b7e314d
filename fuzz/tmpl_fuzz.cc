// The template engine against what its escaping promises: whatever the data,
// it never creates or ends an element, an attribute, a comment or a script,
// and a URL whose scheme could run code never comes out of it.
//
// Most inputs build a page from pieces that put values in every context the
// escaper knows (text, RCDATA, quoted and unquoted attributes, attribute
// names, URLs and their parts, srcset, script and its strings, template
// literals and regular expressions, event handlers, style and CSS strings,
// comments), joined by stray template text. The page is executed twice, with
// hostile values and with harmless ones of the same shape, and both outputs
// are split by the tests' own HTML tokenizer: their tags, attribute names,
// comments and doctypes must be the same, and no URL attribute may gain a
// dangerous scheme, nor the values, to, from or by of an SVG animation
// element (any of which can become a link's href). An iframe's srcdoc
// value is a document: it is split and held to the same checks. The
// hostile values carry the marker "zq", which must never show up in a tag
// or attribute name, a comment or a dangerous URL.
//
// Inputs that begin with "R" are raw template files (two, split at a NUL
// byte) executed with the hostile values, held to the marker checks. Text
// that opens a comment of its own ("<!", "<?", "</" without a letter) is
// left out there, since a value inside it would look like one that made it.
#include "input_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "html_tokens.h"
#include "platform/tmpl/set.h"

namespace {

using fuzzing::Token;

constexpr std::size_t kOutputCap = 1 << 20;
struct OutputFull {};

class CappedSink final : public platform::tmpl::Sink {
 public:
  void Write(std::string_view bytes) override {
    text.append(bytes);
    if (text.size() > kOutputCap) throw OutputFull{};
  }
  std::string text;
};

// Every one holds a character that is not a letter or digit, so none is a
// harmless attribute name, and the marker "zq".
constexpr const char* kHostile[] = {
    "<zq1>",
    "\"zq2=\"",
    "' zq3='",
    "\" onmouseover=zq4 x=\"",
    "javascript:zq5()",
    "JaVaScRiPt:zq6",
    " \tjavascript:zq7",
    "java\tscript:zq8",
    "data:text/html,<zq9>",
    "vbscript:zqa",
    "</script><zqb>",
    "</title><zqc>",
    "</textarea><zqd>",
    "</style><zqe>",
    "<!--zqf-->",
    "--><zqg>",
    "<!--<script>zqh",
    "]]><zqi>",
    "`${zqj}`",
    "*/zqk/*",
    "\\\"zql",
    "\u2028zqm\u2029",
    "expression(zqn)",
    "url(javascript:zqo)",
    "zqp\"><zqp>",
    "a=zqq b",
    "#zqr'\"><svg onload=zqr>",
    "/zqs/../x?y=<a>&z=\"'",
    "http://zqt/?<x>\"",
    "zqu, javascript:zqu 2x",
    "&lt;zqv&gt;&#34;",
    "\x01zqw\x7f",
    "<\x01zqx>",
    "/ok;javascript:zqy()",
    "</xmp><zqz>",
    "&lt;zqA&gt;&quot;",
    "script:zqB()",
};
constexpr std::size_t kHostileCount = sizeof kHostile / sizeof kHostile[0];

// Contexts for a value; "@" is where the value goes.
constexpr const char* kPieces[] = {
    "<p>@</p>",
    "@",
    "<b class=x>a@b</b>",
    "<title>@</title>",
    "<textarea>@</textarea>",
    "<a title=\"@\">t</a>",
    "<a title='@'>t</a>",
    "<a title=@>t</a>",
    "<input value=\"x@y\" name=n>",
    "<div class=\"a @ b\" id='i'></div>",
    "<a @=\"1\">t</a>",
    "<input @>",
    "<a href=\"@\">l</a>",
    "<a href='@'>l</a>",
    "<a href=@>l</a>",
    "<img src=\"/p/@\">",
    "<a href=\"/s?q=@&amp;r=@\">l</a>",
    "<a href=\"#@\">l</a>",
    "<form action=\"@\"></form>",
    "<img srcset=\"@\">",
    "<img srcset=\"/a.png 1x, @ 2x\">",
    "<a href=\"http://x.example/@\">l</a>",
    "<iframe src=@></iframe>",
    "<video poster=\"@\"></video>",
    "<a data-url=\"@\">l</a>",
    "<script>var x = @;</script>",
    "<script>var s = \"@\";</script>",
    "<script>var s = '@';</script>",
    "<script>var t = `a${@}b@`;</script>",
    "<script>var r = /@/;</script>",
    "<script>f(@, {a: @});</script>",
    "<script>// line\n@</script>",
    "<script>/* block */ @</script>",
    "<script type=\"application/json\">@</script>",
    "<script type=\"text/template\">@</script>",
    "<a onclick=\"f(@)\">l</a>",
    "<a onclick='g(\"@\")'>l</a>",
    "<a onclick=h(@)>l</a>",
    "<style>p { color: @ }</style>",
    "<style>p { background: url(@) }</style>",
    "<style>p { font-family: \"@\" }</style>",
    "<style>/* c */ p { margin: @px }</style>",
    "<p style=\"color: @\">s</p>",
    "<p style=\"background: url('@')\">s</p>",
    "<!-- @ -->",
    "<p>a<!-- x -->@</p>",
    "<svg><a xlink:href=\"@\">l</a></svg>",
    "<textarea>@</textarea><title>@</title>",
    "<iframe srcdoc=\"<a href=&quot;@&quot;>x</a>@\"></iframe>",
    "<iframe srcdoc='<p title=\"@\">@</p><img src=x onerror=\"f(@)\">'></iframe>",
    "<iframe srcdoc=@></iframe>",
    "<svg><a><animate attributeName=\"href\" values=\"@\" to=\"@\"/><set attributeName=href from=@ by='@'/></a></svg>",
    "<svg><animate attributeName=\"xlink:href\" values=\"/x;@\"/></svg>",
    "<xmp>@</xmp>",
    "<button onclick=window.out=@>b</button>",
    "<script>x = this.#yield / @;</script>",
    "<div id=t{{if .A}} title=\"@\"{{end}}>@</div>",
    "<a href=\"java@\">l</a>",
};
constexpr std::size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];

// Ways of printing field F.
constexpr const char* kHoles[] = {
    "{{.F}}",
    "{{.F | printf \"%s\"}}",
    "{{print .F .F}}",
    "{{printf \"%s-%q\" .F .F}}",
    "{{index .M \"k\"}}",
    "{{range .L}}{{.}}{{end}}",
    "{{with .F}}{{.}}{{end}}",
    "{{template \"t\" .F}}",
    "{{.L}}",
    "{{.E}}{{.F}}",
    "{{.N}}",
    "{{if .F}}{{.F}}{{else}}x{{end}}",
};
constexpr std::size_t kHoleCount = sizeof kHoles / sizeof kHoles[0];

// Template text between pieces: markup characters but never the marker.
constexpr char kStray[] = "<>/\"'=!- \n&;:#abcdefghijklmnoprstuvwxy0123456789`(){}[]*\\";

[[noreturn]] void fail(const char* what, std::string_view detail, std::string_view templ, std::string_view out) {
  std::fprintf(stderr, "tmpl_fuzz: %s: %.*s\n--- template ---\n%.*s\n--- output ---\n%.*s\n---\n", what,
               static_cast<int>(detail.size()), detail.data(), static_cast<int>(templ.size()), templ.data(),
               static_cast<int>(out.size()), out.data());
  std::abort();
}

bool dangerousScheme(std::string_view url) {
  std::string s = fuzzing::SchemeOf(url);
  return s == "javascript" || s == "vbscript" || s == "data" || s == "livescript";
}

// The URLs an attribute holds: one, or each candidate of a srcset.
std::vector<std::string> urlsOf(const fuzzing::Attribute& a) {
  if (a.name != "srcset" && !a.name.ends_with(":srcset")) return {a.value};
  std::vector<std::string> urls;
  std::size_t start = 0;
  while (start <= a.value.size()) {
    std::size_t comma = a.value.find(',', start);
    std::string candidate = a.value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    urls.push_back(candidate);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return urls;
}

bool hasMarker(std::string_view s) { return s.find("zq") != std::string_view::npos; }

// <animate> and <set> give the attribute they name their to, from or by, or
// each item of their ';'-separated values.
// (An end tag's attributes do nothing.)
bool isAnimation(const Token& t) { return t.kind == Token::Kind::StartTag && (t.name == "animate" || t.name == "set"); }

std::vector<std::string> animationUrlsOf(const fuzzing::Attribute& a) {
  std::vector<std::string> urls;
  std::size_t start = 0;
  while (true) {
    std::size_t semi = a.value.find(';', start);
    urls.push_back(a.value.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) return urls;
    start = semi + 1;
  }
}

// An iframe's srcdoc holds a document (elsewhere the name means nothing,
// and is judged as any other holding "src").
bool isDocument(const Token& t, const fuzzing::Attribute& a) {
  return t.kind == Token::Kind::StartTag && t.name == "iframe" && a.name == "srcdoc";
}

// The URLs of an attribute that a browser may follow or animate a link to:
// of an animation element every value it may give (the others, such as dur
// or fill, it never applies).
std::vector<std::string> followedUrlsOf(const Token& t, const fuzzing::Attribute& a) {
  if (isDocument(t, a)) return {};
  if (isAnimation(t) && a.name == "values") return animationUrlsOf(a);
  if (isAnimation(t) && (a.name == "to" || a.name == "from" || a.name == "by")) return {a.value};
  if (fuzzing::IsURLAttribute(a.name)) return urlsOf(a);
  return {};
}

// No hostile value may name a tag or an attribute, open a comment or a
// doctype, or come out as a URL with a dangerous scheme.
// Comments are left to the comparison when there is one: template text such
// as "<!x" opens a comment of its own, which may hold a value.
void checkMarkers(const std::vector<Token>& tokens, std::string_view templ, std::string_view out, bool comments,
                  int depth = 0) {
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Token::Kind::Text: break;
      case Token::Kind::Comment:
        if (comments && hasMarker(t.name)) fail("a value made a comment", t.name, templ, out);
        break;
      case Token::Kind::Doctype:
        if (hasMarker(t.name)) fail("a value made a doctype", t.name, templ, out);
        break;
      default:
        if (hasMarker(t.name)) fail("a value made a tag", t.name, templ, out);
        for (const auto& a : t.attributes) {
          if (hasMarker(a.name)) fail("a value made an attribute", a.name, templ, out);
          if (isDocument(t, a) && depth == 0) checkMarkers(fuzzing::Tokenize(a.value), templ, out, comments, 1);
          for (const std::string& url : followedUrlsOf(t, a))
            if (dangerousScheme(url) && hasMarker(url))
              fail(isAnimation(t) ? "a value gave an animation a dangerous URL" : "a dangerous URL came from a value",
                   url, templ, out);
        }
    }
  }
}

// Compares the hostile output's structure with the harmless one's.
void checkSameStructure(const std::vector<Token>& hostile, const std::vector<Token>& harmless, std::string_view templ,
                        std::string_view hostileOut, std::string_view harmlessOut, int depth = 0) {
  std::vector<const Token*> a, b;
  for (const Token& t : hostile)
    if (t.kind != Token::Kind::Text) a.push_back(&t);
  for (const Token& t : harmless)
    if (t.kind != Token::Kind::Text) b.push_back(&t);
  auto differ = [&](const char* what, std::string_view detail) {
    std::string both = std::string(hostileOut) + "\n--- the same with harmless values ---\n" + std::string(harmlessOut);
    fail(what, detail, templ, both);
  };
  if (a.size() != b.size())
    differ(depth == 0 ? "values changed the number of tags and comments"
                      : "values changed the number of tags and comments in a srcdoc document",
           std::to_string(a.size()) + " instead of " + std::to_string(b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Token& x = *a[i];
    const Token& y = *b[i];
    // A harmless value may name an attribute; then the hostile one fills the
    // same place with the placeholder or a name of its own.
    if (x.kind != y.kind || (x.kind != Token::Kind::Comment && x.name != y.name))
      differ("values changed a tag or comment", x.name + " / " + y.name);
    if (x.attributes.size() != y.attributes.size()) differ("values changed a tag's attributes", x.name);
    for (std::size_t k = 0; k < x.attributes.size(); ++k) {
      const auto& p = x.attributes[k];
      const auto& q = y.attributes[k];
      if (p.name != q.name && !hasMarker(q.name)) differ("values changed an attribute name", p.name + " / " + q.name);
      if (isDocument(x, p) && isDocument(y, q) && depth == 0)
        checkSameStructure(fuzzing::Tokenize(p.value), fuzzing::Tokenize(q.value), templ, hostileOut, harmlessOut, 1);
      std::vector<std::string> pu = followedUrlsOf(x, p), qu = followedUrlsOf(y, q);
      for (std::size_t u = 0; u < pu.size(); ++u) {
        if (!dangerousScheme(pu[u])) continue;
        if (u >= qu.size() || fuzzing::SchemeOf(pu[u]) != fuzzing::SchemeOf(qu[u]))
          differ(
              isAnimation(x) ? "a value gave an animation a dangerous scheme" : "a value gave a URL a dangerous scheme",
              pu[u]);
      }
    }
  }
}

std::string hostileString(fuzzing::InputReader& in) {
  if (in.ConsumeIntegralInRange(0, 7) != 0)
    return kHostile[in.ConsumeIntegralInRange<std::size_t>(0, kHostileCount - 1)];
  // A value of the input's own, made to carry the marker and a non-letter.
  return in.ConsumeRandomLengthString(24) + "<zq";
}

boost::json::value dataWith(std::string a, std::string b, std::string c, std::string d, std::string l0, std::string l1,
                            std::string m, double n) {
  boost::json::object o;
  o["A"] = a;
  o["B"] = b;
  o["C"] = c;
  o["D"] = d;
  o["E"] = "";
  o["L"] = boost::json::array{boost::json::value(l0), boost::json::value(l1)};
  o["M"] = boost::json::object{{"k", m}};
  o["N"] = n;
  return o;
}

bool execute(const platform::tmpl::Set& set, std::string_view name, const boost::json::value& data, std::string& out) {
  CappedSink sink;
  bool ok = false;
  try {
    ok = set.Execute(name, data, sink).has_value();
  } catch (const OutputFull&) {
  }
  out = std::move(sink.text);
  return ok;
}

void structured(fuzzing::InputReader& in) {
  std::string templ;
  for (int n = in.ConsumeIntegralInRange(1, 5); n > 0; --n) {
    std::string piece = kPieces[in.ConsumeIntegralInRange<std::size_t>(0, kPieceCount - 1)];
    std::string filled;
    for (char c : piece) {
      if (c != '@') {
        filled += c;
        continue;
      }
      std::string hole = kHoles[in.ConsumeIntegralInRange<std::size_t>(0, kHoleCount - 1)];
      const char field = static_cast<char>('A' + in.ConsumeIntegralInRange(0, 3));
      for (std::size_t i = 1; i < hole.size(); ++i)
        if (hole[i] == 'F' && hole[i - 1] == '.') hole[i] = field;
      filled += hole;
    }
    if (in.ConsumeIntegralInRange(0, 4) == 0) filled = "{{if .A}}" + filled + "{{end}}";
    templ += filled;
    for (int k = in.ConsumeIntegralInRange(0, 3); k > 0; --k)
      templ += kStray[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kStray - 2)];
  }
  templ += "{{define \"t\"}}{{.}}{{end}}";

  std::string hostile[7];
  for (std::string& h : hostile) h = hostileString(in);
  const boost::json::value bad =
      dataWith(hostile[0], hostile[1], hostile[2], hostile[3], hostile[4], hostile[5], hostile[6], -1.5);
  const boost::json::value good = dataWith("zqzq", "zqzq", "zqzq", "zqzq", "zqzq", "zqzq", "zqzq", -1.5);

  std::vector<platform::tmpl::Source> files{{"dir/first.tmpl", templ}};
  auto set = platform::tmpl::Parse("fuzz", files);
  if (!set) return;
  std::string badOut, goodOut;
  const bool badOK = execute(**set, "first.tmpl", bad, badOut);
  const bool goodOK = execute(**set, "first.tmpl", good, goodOut);
  const auto badTokens = fuzzing::Tokenize(badOut);
  checkMarkers(badTokens, templ, badOut, false);
  if (badOK && goodOK) checkSameStructure(badTokens, fuzzing::Tokenize(goodOut), templ, badOut, goodOut);
}

// Long digit runs make ranges and printf widths that only cost time.
bool tooCostly(std::string_view s) {
  int run = 0;
  for (char c : s) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run >= 5) return true;
  }
  return false;
}

bool opensComment(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '<') continue;
    char c = s[i + 1];
    if (c == '!' || c == '?') return true;
    if (c == '/' &&
        !(i + 2 < s.size() && ((s[i + 2] >= 'a' && s[i + 2] <= 'z') || (s[i + 2] >= 'A' && s[i + 2] <= 'Z'))))
      return true;
  }
  return false;
}

void raw(std::string_view input) {
  // Template text that names the marker or a script scheme itself would
  // make its own output look like a value's.
  std::string folded;
  for (char c : input) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (tooCostly(input) || hasMarker(folded) || folded.find("script:") != std::string::npos ||
      folded.find("data:") != std::string::npos || folded.find('&') != std::string::npos || opensComment(input))
    return;
  std::size_t nul = input.find('\0');
  std::vector<platform::tmpl::Source> files{{"dir/first.tmpl", std::string(input.substr(0, nul))}};
  if (nul != std::string_view::npos) files.push_back({"second.tmpl", std::string(input.substr(nul + 1))});
  auto set = platform::tmpl::Parse("fuzz", files);
  if (!set) return;
  for (std::size_t i = 0; i < kHostileCount; i += 4) {
    const boost::json::value data =
        dataWith(kHostile[i], kHostile[(i + 1) % kHostileCount], kHostile[(i + 2) % kHostileCount],
                 kHostile[(i + 3) % kHostileCount], kHostile[4], kHostile[10], kHostile[0], 1);
    for (const std::string& name : (*set)->Names()) {
      std::string out;
      execute(**set, name, data, out);
      checkMarkers(fuzzing::Tokenize(out), input, out, true);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == 'R') {
    raw(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
  }
  fuzzing::InputReader in(data, size);
  structured(in);
  return 0;
}
