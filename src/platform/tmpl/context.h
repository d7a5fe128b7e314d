// Where in an HTML document a point of the template text lies: the state of
// the HTML, JS, CSS or URL grammar there, and what encloses it.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace platform::tmpl {

enum class State : std::uint8_t {
  Text,
  TagName,  // a tag's name ran to the end of the text: what follows must end it
  Tag,
  AttrName,
  AfterName,
  BeforeValue,
  HtmlComment,
  Rcdata,
  RawText,  // <xmp>, <iframe>, <noembed>, <noframes>: nothing in it is decoded, only its end tag ends it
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
// Script: after a javascript: the template wrote. ScriptData: in a data:
// URL whose type may run script, or is not written yet. SchemeSoFar: the
// URL's text so far could begin a scheme ("java"), which a value could end.
enum class UrlPart : std::uint8_t { None, PreQuery, QueryOrFrag, Unknown, Script, ScriptData, SchemeSoFar };
// AfterDot: right after a member access ".", where a word is a property
// name and never a keyword.
enum class JsCtx : std::uint8_t { Regexp, DivOp, Unknown, AfterDot };
// Where on its line JS code is: "-->" opens a comment only at a line's
// start, "#!" only at the very start of a script. Ordered from least to
// most comment-prone, so that a join can take the larger.
enum class JsLine : std::uint8_t { Mid, LineStart, ScriptStart };
// UrlList: a ';'-separated list of URLs (an animation's values);
// AnimTarget: the attribute an animation changes; Srcdoc: an HTML document.
enum class AttrKind : std::uint8_t {
  None,
  Script,
  ScriptType,
  Style,
  Url,
  Srcset,
  MetaContent,
  UrlList,
  AnimTarget,
  Srcdoc
};
// Animation: <animate> and <set>, which can give a link's href any value.
enum class Element : std::uint8_t {
  None,
  Script,
  Style,
  Textarea,
  Title,
  Meta,
  Xmp,
  Iframe,
  Noembed,
  Noframes,
  Animation
};

struct Context {
  State state = State::Text;
  Delim delim = Delim::None;
  UrlPart url = UrlPart::None;
  JsCtx js = JsCtx::Regexp;
  JsLine line = JsLine::Mid;  // Js and JS comments only
  AttrKind attr = AttrKind::None;
  Element element = Element::None;
  // AttrName: an action wrote the whole name. Tag: a branch that just
  // ended may have written a name, which text must not continue.
  bool nameDone = false;
  bool newlineSeen = false;  // JsBlockComment: the comment holds a line break
  // Inside a srcdoc attribute quoted so: the other fields then describe the
  // document the attribute holds.
  Delim srcdoc = Delim::None;
  // Open braces inside a JS template literal's ${...}, innermost in bit 0:
  // a set bit is a "${", which returns to the literal when it closes.
  std::uint8_t braceDepth = 0;
  std::uint32_t braceKinds = 0;

  bool operator==(const Context&) const = default;
  auto operator<=>(const Context&) const = default;
};

bool IsComment(State s);
bool IsInTag(State s);
std::string Describe(const Context& c);

}  // namespace platform::tmpl
