#include "platform/tmpl/transition.h"

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"
#include "platform/tmpl/escapers.h"
#include "platform/tmpl/step.h"

namespace platform::tmpl {
namespace {

constexpr std::size_t npos = std::string_view::npos;

using text::AppendRune;
using text::DecodeRune;
using text::LowerASCII;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isTagNameChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':'; }

// Whether s begins with word (lower case) in any letter case.
bool startsWithWord(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (LowerASCII(s[k]) != word[k]) return false;
  }
  return true;
}

// Control bytes are given by number, so that a newline, "byte 10", does not break up the message.
std::string quoted(char c) {
  if (static_cast<unsigned char>(c) < 0x20) return "byte " + std::to_string(static_cast<unsigned char>(c));
  return std::string("'") + c + "'";
}

Element elementFor(std::string_view name) {
  static constexpr std::pair<std::string_view, Element> kNamed[] = {
      {"script", Element::Script},     {"style", Element::Style},     {"textarea", Element::Textarea},
      {"title", Element::Title},       {"meta", Element::Meta},       {"xmp", Element::Xmp},
      {"iframe", Element::Iframe},     {"noembed", Element::Noembed}, {"noframes", Element::Noframes},
      {"animate", Element::Animation}, {"set", Element::Animation},
  };
  for (const auto& [n, e] : kNamed) {
    if (name.size() == n.size() && startsWithWord(name, n)) return e;
  }
  return Element::None;
}

// The elements whose content only their end tag ends.
std::string_view elementName(Element e) {
  switch (e) {
    case Element::Script: return "script";
    case Element::Style: return "style";
    case Element::Textarea: return "textarea";
    case Element::Title: return "title";
    case Element::Xmp: return "xmp";
    case Element::Iframe: return "iframe";
    case Element::Noembed: return "noembed";
    case Element::Noframes: return "noframes";
    case Element::Meta:
    case Element::Animation:
    case Element::None: break;
  }
  return {};
}

// Finds "</name" closing the element, followed by space, / or >, or the end.
std::size_t findEndTag(std::string_view s, Element e) {
  std::string_view name = elementName(e);
  for (std::size_t i = s.find("</"); i != npos; i = s.find("</", i + 1)) {
    // Each later "</" leaves even less room, so the search can stop here.
    if (s.size() - i - 2 < name.size()) return npos;
    std::size_t after = i + 2 + name.size();
    // In "</scripts>" the byte after the name is "s" and the search goes on. "</script" as the
    // last thing in the text counts, since the rest of the tag may come later.
    if (startsWithWord(s.substr(i + 2), name) &&
        (after == s.size() || isSpace(s[after]) || s[after] == '/' || s[after] == '>')) {
      return i;
    }
  }
  return npos;
}

// Whether s, from a "<", is the start of the element's end tag cut short.
bool endTagBegun(std::string_view s, Element e) {
  std::string_view name = elementName(e);
  // A full "</title" is not cut short and is findEndTag's to find. "<", "</" and "</ti" all count
  // as begun.
  if (s.size() >= 2 + name.size()) return false;
  if (s.size() >= 2 && s[1] != '/') return false;
  for (std::size_t k = 2; k < s.size(); ++k) {
    if (LowerASCII(s[k]) != name[k - 2]) return false;
  }
  return true;
}

// Built from a default Context, so the kind, delimiter and nameDone of the last attribute do not
// leak into the next one; only the element is carried on.
Context tagContext(Element e) {
  Context c;
  c.state = State::Tag;
  c.element = e;
  return c;
}

// A tag's name runs, as browsers read it, to a space, "/" or ">".
Step startTagName(std::string_view s, std::size_t at, bool endTag) {
  std::size_t k = at;
  while (k < s.size() && !isSpace(s[k]) && s[k] != '/' && s[k] != '>') ++k;
  // An end tag carries no element, so that what follows its ">" is not scanned as a script's or a
  // style's content.
  Context c = tagContext(endTag ? Element::None : elementFor(s.substr(at, k - at)));
  if (k == s.size()) c.state = State::TagName;
  return Step{c, k, k};
}

// Only reached where the text before ended inside a tag's name: what
// follows could make <scr and ipt a script element no one has seen.
Step tagName(const Context& c, std::string_view s, std::string& error) {
  if (!isSpace(s[0]) && s[0] != '/' && s[0] != '>') {
    return Step{Failure(error, "an element name cannot continue after {{if}}, {{range}}, {{with}} or {{template}}"), 0,
                0};
  }
  Context n = c;
  n.state = State::Tag;
  return Step{n, 0, 0};
}

Step text(const Context& c, std::string_view s) {
  for (std::size_t i = s.find('<'); i != npos; i = s.find('<', i + 1)) {
    // The text before the comment is kept and the opener dropped. For "a<!-- b -->c" this step
    // keeps 1 byte and consumes 5, the comment's step consumes 6 and writes nothing, and "ac"
    // comes out.
    if (s.compare(i, 4, "<!--") == 0) {
      Context t;
      t.state = State::HtmlComment;
      return Step{t, i + 4, i};
    }
    // A doctype is passed over as text and so written unchanged; no state is needed for it, as a
    // ">" means nothing in text.
    if (startsWithWord(s.substr(i + 1), "!doctype")) continue;
    std::size_t j = i + 1;
    const bool endTag = j < s.size() && s[j] == '/';
    if (endTag) ++j;
    // In "a < b" a space follows the "<", so the step below keeps "a ", consumes 3 bytes and
    // writes "&lt;" for the third.
    if (j < s.size() && isLetter(s[j])) return startTagName(s, j, endTag);
    // A "<" that opens nothing as written is text. Written as "&lt;", it
    // cannot open a tag with a value or with what follows a dropped comment.
    return Step{c, i + 1, i, "&lt;"};
  }
  return Step{c, s.size(), s.size()};
}

Context contentContext(Element e) {
  Context c;
  switch (e) {
    case Element::Script:
      c.state = State::Js;
      c.line = JsLine::ScriptStart;
      break;
    case Element::Style: c.state = State::Css; break;
    case Element::Textarea:
    case Element::Title: c.state = State::Rcdata; break;
    case Element::Xmp:
    case Element::Iframe:
    case Element::Noembed:
    case Element::Noframes: c.state = State::RawText; break;
    case Element::Meta:
    case Element::Animation:
    case Element::None: return c;
  }
  c.element = e;
  return c;
}

Step tag(const Context& c, std::string_view s, std::string& error) {
  if (c.nameDone && !isSpace(s[0]) && s[0] != '/' && s[0] != '>' && s[0] != '=') {
    return Step{Failure(error, "an attribute name cannot continue after {{end}}, since a branch may have written it"),
                0, 0};
  }
  std::size_t i = 0;
  while (i < s.size() && (isSpace(s[i]) || s[i] == '/')) ++i;
  Context t = c;
  t.nameDone = false;
  if (i == s.size()) return Step{t, i, i};
  if (s[i] == '>') return Step{contentContext(c.element), i + 1, i + 1};
  std::size_t j = i;
  while (j < s.size() && !isSpace(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') {
    if (s[j] == '"' || s[j] == '\'' || s[j] == '<') {
      return Step{Failure(error, quoted(s[j]) + " in an attribute name"), j, j};
    }
    ++j;
  }
  if (j == i) {
    return Step{
        Failure(error, i == 0 && c.nameDone
                           ? "'=' after {{end}} would give a value to an attribute that only some branches wrote"
                           : "expected a space, an attribute name or the end of the tag, found '='"),
        j, j};
  }
  std::string name;
  for (char ch : s.substr(i, j - i)) name.push_back(LowerASCII(ch));
  Context n = tagContext(c.element);
  n.attr = AttrKindOf(name, c.element);
  n.state = j == s.size() ? State::AttrName : State::AfterName;
  return Step{n, j, j};
}

// Only reached where the text before ended inside a name.
Step attrName(const Context& c, std::string_view s, std::string& error) {
  if (!isSpace(s[0]) && s[0] != '=' && s[0] != '>' && s[0] != '/') {
    // The name so continued, say "on" and "click", is one that no escaper
    // has judged as a whole.
    return Step{Failure(error, c.nameDone ? "an attribute name cannot continue after the action that wrote it"
                                          : "an attribute name cannot continue after {{if}}, {{range}}, {{with}} "
                                            "or {{template}}"),
                0, 0};
  }
  Context n = c;
  n.nameDone = false;
  n.state = State::AfterName;
  return Step{n, 0, 0};
}

Step afterName(const Context& c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  // Space does not settle whether a value comes: "href =" still gives one, so the state stays.
  if (i == s.size()) return Step{c, i, i};
  if (s[i] == '=') {
    Context n = c;
    n.state = State::BeforeValue;
    return Step{n, i + 1, i + 1};
  }
  // No "=" means no value. The attribute's kind is dropped, and tag reads this byte again.
  return Step{tagContext(c.element), i, i};
}

Step beforeValue(const Context& c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i == s.size()) return Step{c, i, i};
  if (s[i] == '"') return Step{AttrValueStart(c, Delim::DoubleQuote), i + 1, i + 1};
  if (s[i] == '\'') return Step{AttrValueStart(c, Delim::SingleQuote), i + 1, i + 1};
  // An unquoted value begins with this byte, so it is left for AfterText, whereas an opening quote
  // is consumed. In "a=>" AfterText then finds an empty value and returns to the tag.
  return Step{AttrValueStart(c, Delim::SpaceOrTagEnd), i, i};
}

// A meta element's content may be a refresh, "5; url=/next": what follows
// "url=" is a URL.
Step attrValue(const Context& c, std::string_view s) {
  if (c.attr != AttrKind::MetaContent) return Step{c, s.size(), s.size()};
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    // A letter before it makes it part of another word, as in "curl=". In "5; url=/next" the match
    // is at 3, the "=" at 6, and the URL starts at 7.
    if (!startsWithWord(s.substr(i), "url") || (i > 0 && isLetter(s[i - 1]))) continue;
    std::size_t j = i + 3;
    while (j < s.size() && isSpace(s[j])) ++j;
    if (j == s.size() || s[j] != '=') continue;
    ++j;
    while (j < s.size() && isSpace(s[j])) ++j;
    // A quote around the URL is not part of it. The text up to here is consumed, and the next step
    // judges the rest as a URL.
    if (j < s.size() && (s[j] == '"' || s[j] == '\'')) ++j;
    Context n = c;
    n.state = State::Url;
    n.url = UrlPart::None;
    return Step{n, j, j};
  }
  return Step{c, s.size(), s.size()};
}

// In raw text a value cannot be written so as to read "<" there: nothing
// is decoded, so "&lt;" would show as it stands.
Step rawText(const Context& c, std::string_view s, bool last, std::string& error) {
  if (last) {
    std::size_t i = s.rfind('<');
    if (i != npos && endTagBegun(s.substr(i), c.element)) {
      return Step{Failure(error, "an action cannot follow a '<' that may begin the end tag of <" +
                                     std::string(elementName(c.element)) + ">"),
                  i, i};
    }
  }
  return Step{c, s.size(), s.size()};
}

Step rcdata(const Context& c, std::string_view s, bool last) {
  if (last) {
    // "</ti" before an action: a value could finish the end tag. "&lt;"
    // reads as the same "<" here.
    std::size_t i = s.rfind('<');
    // For "a</ti" this keeps "a", consumes "a<" and writes "&lt;". The next step gets "/ti", which
    // has no "<" and is copied whole.
    if (i != npos && endTagBegun(s.substr(i), c.element)) return Step{c, i + 1, i, "&lt;"};
  }
  return Step{c, s.size(), s.size()};
}

enum class Scheme : std::uint8_t { None, Other, Javascript, Data };

// The scheme at the start of a URL as a browser reads it (leading spaces
// and controls skipped, tabs and line breaks inside dropped, in any letter
// case), and where the text after its ':' begins.
Scheme schemeOf(std::string_view s, std::size_t& after) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
  if (i == s.size() || !isLetter(s[i])) return Scheme::None;
  // How much of each name the scheme has matched so far, or npos once it
  // went another way.
  std::size_t js = 0, data = 0;
  const auto match = [](std::size_t& at, std::string_view word, char ch) {
    if (at != npos) at = at < word.size() && word[at] == ch ? at + 1 : npos;
  };
  for (; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '\t' || ch == '\n' || ch == '\r') continue;
    if (ch == ':') {
      after = i + 1;
      if (js == 10) return Scheme::Javascript;
      return data == 4 ? Scheme::Data : Scheme::Other;
    }
    if (!isLetter(ch) && !(ch >= '0' && ch <= '9') && ch != '+' && ch != '-' && ch != '.') break;
    match(js, "javascript", LowerASCII(ch));
    match(data, "data", LowerASCII(ch));
  }
  return Scheme::None;
}

// Whether a data: URL of this type (what comes before its ',') shows the
// data rather than running it: images other than SVG, sound, video, fonts
// and plain text.
bool inertDataType(std::string_view type) {
  std::string t;
  for (char ch : type) {
    if (ch == ';' || ch == ',') break;
    if (!isSpace(ch)) t.push_back(LowerASCII(ch));
  }
  if (t.empty() || t == "text/plain" || t == "application/octet-stream") return true;
  for (std::string_view top : {"image/", "audio/", "video/", "font/"}) {
    if (t.starts_with(top)) return t.find("svg") == npos && t.find("xml") == npos;
  }
  return false;
}

// Whether s, at a URL's start, is nothing but the beginning of a scheme:
// letters, then letters, digits, '+', '-' or '.', with no ':' yet.
bool schemeBegun(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
  if (i == s.size() || !isLetter(s[i])) return false;
  for (; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '\t' || ch == '\n' || ch == '\r') continue;
    if (!isLetter(ch) && !(ch >= '0' && ch <= '9') && ch != '+' && ch != '-' && ch != '.') return false;
  }
  return true;
}

Context urlAfter(Context c, std::string_view s) {
  if (s.find_first_of("#?") != npos) {
    c.url = UrlPart::QueryOrFrag;
  } else if (c.url == UrlPart::None) {
    // Browsers skip leading spaces and control characters, so a value
    // after them still begins the URL.
    for (char ch : s) {
      if (static_cast<unsigned char>(ch) > 0x20) {
        c.url = UrlPart::PreQuery;
        break;
      }
    }
  }
  return c;
}

// A URL attribute's text. At the URL's start a scheme the template wrote
// decides what data may follow: none after javascript:, whose code the
// browser runs and whose string result it shows as a page, and none in a
// data: URL whose type may run script. In an animation's values each ';'
// begins another URL.
Step url(const Context& c, std::string_view s) {
  const std::size_t semi = c.attr == AttrKind::UrlList ? s.find(';') : npos;
  const std::string_view item = s.substr(0, semi);
  Context n = c;
  if (n.url == UrlPart::None) {
    std::size_t after = 0;
    const Scheme scheme = schemeOf(item, after);
    if (scheme == Scheme::Javascript) {
      n.url = UrlPart::Script;
    } else if (scheme == Scheme::Data) {
      const std::size_t comma = item.find(',', after);
      const bool inert = comma != npos && inertDataType(item.substr(after, comma - after));
      n = inert ? urlAfter(n, item) : n;
      if (!inert) n.url = UrlPart::ScriptData;
    } else if (schemeBegun(item)) {
      n.url = UrlPart::SchemeSoFar;
    } else {
      n = urlAfter(n, item);
    }
  } else if (n.url != UrlPart::Script && n.url != UrlPart::ScriptData) {
    // Text after a begun scheme and a value goes on with a URL whose
    // start the value decided.
    if (n.url == UrlPart::SchemeSoFar) n.url = UrlPart::PreQuery;
    n = urlAfter(n, item);
  }
  if (semi == npos) return Step{n, s.size(), s.size()};
  n.url = UrlPart::None;
  return Step{n, semi + 1, semi + 1};
}

bool endsWithUrl(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && isSpace(s[end - 1])) --end;
  if (end < 3) return false;
  if (LowerASCII(s[end - 3]) != 'u' || LowerASCII(s[end - 2]) != 'r' || LowerASCII(s[end - 1]) != 'l') return false;
  return end == 3 || !(isTagNameChar(s[end - 4]) || s[end - 4] == '_' || s[end - 4] == '\\');
}

Step css(Context c, std::string_view s) {
  // Only these bytes can lead out of plain CSS. One is handled per call, and AfterText calls again
  // for what follows it.
  std::size_t i = s.find_first_of("(\"'/");
  if (i == npos) return Step{c, s.size(), s.size()};
  Context n = c;
  n.url = UrlPart::None;
  switch (s[i]) {
    case '(': {
      if (!endsWithUrl(s.substr(0, i))) return Step{c, i + 1, i + 1};
      // Space between the bracket and a quote is skipped, so that the quote is still seen to open
      // a quoted URL. That URL ends at its quote, and the ")" after it is plain CSS again.
      std::size_t j = i + 1;
      while (j < s.size() && isSpace(s[j])) ++j;
      if (j < s.size() && s[j] == '"') {
        n.state = State::CssDqUrl;
        ++j;
      } else if (j < s.size() && s[j] == '\'') {
        n.state = State::CssSqUrl;
        ++j;
      } else {
        n.state = State::CssUrl;
      }
      return Step{n, j, j};
    }
    case '"': n.state = State::CssDqStr; break;
    case '\'': n.state = State::CssSqStr; break;
    default:  // '/'
      if (i + 1 < s.size() && s[i + 1] == '*') {
        n.state = State::CssBlockComment;
        // Only what precedes the comment is kept; cssComment drops the rest of it.
        return Step{n, i + 2, i};
      }
      if (i + 1 < s.size() && s[i + 1] == '/') {
        n.state = State::CssLineComment;
        return Step{n, i + 2, i};
      }
      return Step{c, i + 1, i + 1};
  }
  return Step{n, i + 1, i + 1};
}

Step cssQuoted(Context c, std::string_view s, std::string& error) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '\\') {
      // The byte after a backslash is skipped, so that \" does not end the string. With no byte
      // left, the backslash would escape whatever is written next, hence the error.
      if (++i == s.size()) return Step{Failure(error, "unfinished escape sequence in a CSS string"), i, i};
      continue;
    }
    bool ends = false;
    switch (c.state) {
      case State::CssDqStr:
      case State::CssDqUrl: ends = ch == '"'; break;
      case State::CssSqStr:
      case State::CssSqUrl: ends = ch == '\''; break;
      // An unquoted URL runs to its ")".
      default: ends = ch == ')'; break;
    }
    if (ends) {
      Context n = urlAfter(c, s.substr(0, i));
      n.state = State::Css;
      n.url = UrlPart::None;
      return Step{n, i + 1, i + 1};
    }
  }
  // The string goes on past this text. The context records how far its URL has come, for the value
  // that may follow.
  return Step{urlAfter(c, s), s.size(), s.size()};
}

Step cssComment(Context c, std::string_view s) {
  if (c.state == State::CssBlockComment) {
    std::size_t i = s.find("*/");
    if (i == npos) return Step{c, s.size(), 0};
    // The comment kept the tokens around it apart: "0/**/auto" is two.
    c.state = State::Css;
    return Step{c, i + 2, 0, " "};
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t r = 0;
    std::size_t n = DecodeRune(s, i, r);
    // U+2028 and U+2029 are three bytes each in UTF-8 and end the comment like a newline. The line
    // end itself is not consumed: css writes it, which keeps the tokens on both sides apart.
    if (s[i] == '\n' || s[i] == '\r' || (n == 3 && (r == 0x2028 || r == 0x2029))) {
      c.state = State::Css;
      return Step{c, i, 0};
    }
  }
  return Step{c, s.size(), 0};
}

Step step(const Context& c, std::string_view s, bool last, std::string& error) {
  switch (c.state) {
    case State::Text: return text(c, s);
    case State::TagName: return tagName(c, s, error);
    case State::Tag: return tag(c, s, error);
    case State::AttrName: return attrName(c, s, error);
    case State::AfterName: return afterName(c, s);
    case State::BeforeValue: return beforeValue(c, s);
    case State::HtmlComment: {
      std::size_t i = s.find("-->");
      if (i == npos) return Step{c, s.size(), 0};
      return Step{Context{}, i + 3, 0};
    }
    case State::Rcdata: return rcdata(c, s, last);
    case State::RawText: return rawText(c, s, last, error);
    case State::Attr: return attrValue(c, s);
    case State::Srcset:
    case State::Dead: return Step{c, s.size(), s.size()};
    case State::Url: return url(c, s);
    case State::Js: return JsStep(c, s, error);
    case State::JsDqStr:
    case State::JsSqStr:
    case State::JsTmplLit:
    case State::JsRegexp: return JsLiteralStep(c, s, last, error);
    case State::JsLineComment:
    case State::JsBlockComment: return JsCommentStep(c, s);
    case State::Css: return css(c, s);
    case State::CssDqStr:
    case State::CssSqStr:
    case State::CssDqUrl:
    case State::CssSqUrl:
    case State::CssUrl: return cssQuoted(c, s, error);
    case State::CssLineComment:
    case State::CssBlockComment: return cssComment(c, s);
    case State::Error: break;
  }
  return Step{c, s.size(), 0};
}

std::string decodeEntities(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"amp", "&"},    {"lt", "<"},       {"gt", ">"},          {"quot", "\""},  {"apos", "'"},  {"sol", "/"},
      {"bsol", "\\"},  {"lpar", "("},     {"rpar", ")"},        {"colon", ":"},  {"semi", ";"},  {"comma", ","},
      {"period", "."}, {"num", "#"},      {"quest", "?"},       {"equals", "="}, {"grave", "`"}, {"excl", "!"},
      {"plus", "+"},   {"ast", "*"},      {"lbrace", "{"},      {"rbrace", "}"}, {"lsqb", "["},  {"rsqb", "]"},
      {"Tab", "\t"},   {"NewLine", "\n"}, {"nbsp", "\xC2\xA0"},
  };
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      std::uint32_t v = 0;
      std::size_t start = j;
      while (j < s.size() && j - start < 8) {
        char ch = s[j];
        int d = ch >= '0' && ch <= '9'                                    ? ch - '0'
                : (hex && LowerASCII(ch) >= 'a' && LowerASCII(ch) <= 'f') ? LowerASCII(ch) - 'a' + 10
                                                                          : -1;
        if (d < 0) break;
        v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        ++j;
      }
      if (j == start) {
        out.push_back(s[i++]);
        continue;
      }
      if (j < s.size() && s[j] == ';') ++j;
      if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
      AppendRune(v, out);
      i = j;
      continue;
    }
    bool found = false;
    for (const auto& [name, value] : named) {
      if (s.compare(j, name.size(), name) == 0 && j + name.size() < s.size() && s[j + name.size()] == ';') {
        out.append(value);
        i = j + name.size() + 1;
        found = true;
        break;
      }
    }
    if (!found) out.push_back(s[i++]);
  }
  return out;
}

bool isJsType(std::string_view value) {
  std::string t;
  for (char ch : value) {
    if (ch == ';') break;
    t.push_back(LowerASCII(ch));
  }
  std::size_t b = 0, e = t.size();
  while (b < e && isSpace(t[b])) ++b;
  while (e > b && isSpace(t[e - 1])) --e;
  t = t.substr(b, e - b);
  static constexpr std::string_view types[] = {
      "",
      "module",
      "application/ecmascript",
      "application/javascript",
      "application/json",
      "application/ld+json",
      "application/x-ecmascript",
      "application/x-javascript",
      "text/ecmascript",
      "text/javascript",
      "text/javascript1.0",
      "text/javascript1.1",
      "text/javascript1.2",
      "text/javascript1.3",
      "text/javascript1.4",
      "text/javascript1.5",
      "text/jscript",
      "text/livescript",
      "text/x-ecmascript",
      "text/x-javascript",
  };
  for (auto ty : types) {
    if (t == ty) return true;
  }
  return false;
}

// While a tag is still open its element only says what content will come, so states inside a tag
// are left out.
bool inElementContent(const Context& c) { return c.element != Element::None && !IsInTag(c.state); }

bool inScriptLiteral(const Context& c) { return c.element == Element::Script && IsScriptLiteral(c.state); }

}  // namespace

Context AttrValueStart(Context c, Delim delim) {
  switch (c.attr) {
    case AttrKind::Script: c.state = State::Js; break;
    case AttrKind::Style: c.state = State::Css; break;
    case AttrKind::Url:
    case AttrKind::UrlList: c.state = State::Url; break;
    case AttrKind::Srcdoc: {
      // The value is a document of its own, starting in its text.
      Context doc;
      doc.srcdoc = delim;
      return doc;
    }
    case AttrKind::Srcset: c.state = State::Srcset; break;
    case AttrKind::None:
    case AttrKind::ScriptType:
    case AttrKind::MetaContent:
    case AttrKind::AnimTarget: c.state = State::Attr; break;
  }
  c.delim = delim;
  c.js = JsCtx::Regexp;
  // Browsers take "-->" at the start of an event handler for a comment.
  c.line = c.state == State::Js ? JsLine::LineStart : JsLine::Mid;
  c.url = UrlPart::None;
  return c;
}

namespace {

constexpr std::string_view kNestedSrcdoc = "a srcdoc document cannot hold another srcdoc attribute";

Context afterText(Context c, std::string_view s, std::string& out, std::string& error, bool inDoc);

// Where the attribute value that delim quotes ends in s, or npos.
std::size_t valueEnd(std::string_view s, Delim delim) {
  switch (delim) {
    case Delim::DoubleQuote: return s.find('"');
    case Delim::SingleQuote: return s.find('\'');
    default: return s.find_first_of(" \t\n\f\r>");
  }
}

// An unquoted value may hold '=' but none of the characters that would
// make its end unclear.
std::string unquotedProblem(std::string_view value) {
  const std::size_t bad = value.find_first_of("\"'<`");
  if (bad == npos) return {};
  return quoted(value[bad]) + " in an unquoted attribute value: \"" + std::string(value.substr(0, 32)) + "\"";
}

// Template text in a srcdoc value: the browser decodes the value's
// references and reads the result as a document, which is scanned as one.
// Text the scan rewrote is written back encoded for the attribute.
Context afterSrcdocText(Context c, std::string_view& s, std::string& out, std::string& error) {
  const Delim outer = c.srcdoc;
  const std::size_t end = valueEnd(s, outer);
  const std::string_view value = s.substr(0, end);
  if (outer == Delim::SpaceOrTagEnd) {
    if (std::string problem = unquotedProblem(value); !problem.empty()) return Failure(error, problem);
  }
  const std::string decoded = decodeEntities(value);
  Context doc = c;
  doc.srcdoc = Delim::None;
  std::string docOut;
  doc = afterText(doc, decoded, docOut, error, true);
  if (doc.state == State::Error) return doc;
  if (doc.srcdoc != Delim::None) return Failure(error, std::string(kNestedSrcdoc));
  if (docOut == decoded) {
    out.append(value);
  } else {
    EscapeText(outer == Delim::SpaceOrTagEnd ? Esc::HtmlUnquoted : Esc::Html, docOut, out);
  }
  if (end == npos) {
    s = {};
    doc.srcdoc = outer;
    return doc;
  }
  std::size_t used = end;
  if (s[end] == '"' || s[end] == '\'') out.push_back(s[used++]);
  s.remove_prefix(used);
  return tagContext(Element::Iframe);  // only an iframe's srcdoc is a document
}

Context afterText(Context c, std::string_view s, std::string& out, std::string& error, bool inDoc) {
  // Where the current element's end tag is in s (npos: nowhere), once
  // looked for.
  bool endTagKnown = false;
  std::size_t endTag = npos;
  while (!s.empty()) {
    if (c.state == State::Error || c.state == State::Dead) {
      if (c.state == State::Dead) out.append(s);
      return c;
    }
    if (c.srcdoc != Delim::None) {
      if (inDoc) return Failure(error, std::string(kNestedSrcdoc));
      c = afterSrcdocText(c, s, out, error);
      endTagKnown = false;
      continue;
    }
    if (c.delim == Delim::None) {
      // Inside a script, style, textarea or title element only its end tag
      // ends it, whatever the content's own grammar thinks; a script's
      // literals write theirs so that it does not (see JsLiteralStep).
      const bool inContent = inElementContent(c);
      const bool literal = inScriptLiteral(c);
      std::size_t end = npos;
      if (!inContent) {
        endTagKnown = false;
      } else if (!literal) {
        if (!endTagKnown) endTag = findEndTag(s, c.element);
        endTagKnown = true;
        end = endTag;
      }
      std::string_view chunk = s.substr(0, end);
      std::size_t used = 0;
      while (used < chunk.size()) {
        Step st = step(c, chunk.substr(used), end == npos, error);
        out.append(chunk.substr(used, st.kept));
        out.append(st.extra);
        used += st.consumed;
        c = st.c;
        if (c.state == State::Error) return c;
        if (c.delim != Delim::None || c.srcdoc != Delim::None || inElementContent(c) != inContent ||
            inScriptLiteral(c) != literal) {
          break;
        }
      }
      s.remove_prefix(used);
      if (endTagKnown && endTag != npos) {
        if (used > endTag) {
          endTagKnown = false;  // a literal went past it
        } else {
          endTag -= used;
        }
      }
      if (used < chunk.size() || end == npos || inScriptLiteral(c)) continue;
      const std::size_t len = 2 + elementName(c.element).size();
      out.append(s.substr(0, len));
      c = tagContext(Element::None);
      s.remove_prefix(len);
      endTagKnown = false;
      continue;
    }
    std::size_t end;
    switch (c.delim) {
      case Delim::DoubleQuote: end = s.find('"'); break;
      case Delim::SingleQuote: end = s.find('\''); break;
      default: end = s.find_first_of(" \t\n\f\r>"); break;
    }
    std::string_view value = s.substr(0, end);
    if (c.delim == Delim::SpaceOrTagEnd) {
      if (std::string problem = unquotedProblem(value); !problem.empty()) return Failure(error, problem);
    }
    // Most values hold no reference, and are read as they stand.
    std::string decoded;
    std::string_view rest = value;
    if (value.find('&') != npos) rest = decoded = decodeEntities(value);
    if (c.attr == AttrKind::ScriptType && c.element == Element::Script && !isJsType(rest)) c.element = Element::None;
    while (!rest.empty()) {
      Step st = step(c, rest, true, error);
      c = st.c;
      rest.remove_prefix(st.consumed);
      if (c.state == State::Error) return c;
    }
    out.append(value);
    if (end == npos) break;
    const Element element = c.element;
    c = tagContext(element);
    if (s[end] == '"' || s[end] == '\'') {
      out.push_back(s[end]);
      ++end;
    }
    s.remove_prefix(end);
  }
  return c;
}

}  // namespace

Context AfterText(Context c, std::string_view s, std::string& out, std::string& error) {
  return afterText(c, s, out, error, false);
}

}  // namespace platform::tmpl
