// Where in an HTML document a point of the template text lies: the state of
// the HTML, JS, CSS or URL grammar there, and what encloses it.
#pragma once

#include <cstdint>
#include <string>

namespace platform::tmpl {

enum class State : std::uint8_t {
  Text,
  TagOpen,  // right after "<" or "</": an element name must follow
  Tag,
  AttrName,
  AfterName,
  BeforeValue,
  HtmlComment,
  Rcdata,
  Attr,
  Url,
  Srcset,
  Js,
  JsDqStr,
  JsSqStr,
  JsTmplLit,
  JsRegexp,
  JsBlockComment,
  JsLineComment,
  Css,
  CssDqStr,
  CssSqStr,
  CssDqUrl,
  CssSqUrl,
  CssUrl,
  CssBlockComment,
  CssLineComment,
  Dead,  // after {{break}} or {{continue}}: joins as nothing
  Error,
};

enum class Delim : std::uint8_t { None, DoubleQuote, SingleQuote, SpaceOrTagEnd };
enum class UrlPart : std::uint8_t { None, PreQuery, QueryOrFrag, Unknown };
enum class JsCtx : std::uint8_t { Regexp, DivOp, Unknown };
enum class AttrKind : std::uint8_t { None, Script, ScriptType, Style, Url, Srcset };
enum class Element : std::uint8_t { None, Script, Style, Textarea, Title };

struct Context {
  State state = State::Text;
  Delim delim = Delim::None;
  UrlPart url = UrlPart::None;
  JsCtx js = JsCtx::Regexp;
  AttrKind attr = AttrKind::None;
  Element element = Element::None;
  bool endTag = false;    // TagOpen: "</" rather than "<"
  bool nameDone = false;  // AttrName: an action wrote the whole name
  std::uint8_t braces = 0;  // Js: open braces inside a template literal's ${...}

  bool operator==(const Context&) const = default;
};

bool IsComment(State s);
bool IsInTag(State s);
std::string Describe(const Context& c);

}  // namespace platform::tmpl
