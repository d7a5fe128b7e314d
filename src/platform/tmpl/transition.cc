#include "platform/tmpl/transition.h"

#include <cstdint>

#include "platform/tmpl/escapers.h"
#include "platform/tmpl/utf8.h"

namespace platform::tmpl {
namespace {

constexpr std::size_t npos = std::string_view::npos;

struct Step {
  Context c;
  std::size_t consumed;
  std::size_t kept;  // leading bytes of the consumed text that are output
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isTagNameChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':'; }
bool isJsIdentChar(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::string quoted(char c) {
  if (static_cast<unsigned char>(c) < 0x20) return "byte " + std::to_string(static_cast<unsigned char>(c));
  return std::string("'") + c + "'";
}

Element elementFor(std::string_view name) {
  std::string l;
  for (char c : name) l.push_back(lower(c));
  if (l == "script") return Element::Script;
  if (l == "style") return Element::Style;
  if (l == "textarea") return Element::Textarea;
  if (l == "title") return Element::Title;
  return Element::None;
}

std::string_view elementName(Element e) {
  switch (e) {
    case Element::Script: return "script";
    case Element::Style: return "style";
    case Element::Textarea: return "textarea";
    case Element::Title: return "title";
    case Element::None: break;
  }
  return {};
}

// Finds "</name" closing the element, followed by space, / or >, or the end.
std::size_t findEndTag(std::string_view s, Element e) {
  std::string_view name = elementName(e);
  for (std::size_t i = s.find("</"); i != npos; i = s.find("</", i + 1)) {
    if (s.size() - i - 2 < name.size()) return npos;
    bool match = true;
    for (std::size_t k = 0; k < name.size(); ++k) {
      if (lower(s[i + 2 + k]) != name[k]) {
        match = false;
        break;
      }
    }
    std::size_t after = i + 2 + name.size();
    if (match && (after == s.size() || isSpace(s[after]) || s[after] == '/' || s[after] == '>')) return i;
  }
  return npos;
}

Context tagContext(Element e) {
  Context c;
  c.state = State::Tag;
  c.element = e;
  return c;
}

Step startTagName(std::string_view s, std::size_t at, bool endTag) {
  std::size_t k = at;
  while (k < s.size() && isTagNameChar(s[k])) ++k;
  return Step{tagContext(endTag ? Element::None : elementFor(s.substr(at, k - at))), k, k};
}

Step text(const Context& c, std::string_view s) {
  for (std::size_t i = s.find('<'); i != npos; i = s.find('<', i + 1)) {
    if (i + 1 == s.size()) {
      Context t;
      t.state = State::TagOpen;
      return Step{t, s.size(), s.size()};
    }
    if (s.compare(i, 4, "<!--") == 0) {
      Context t;
      t.state = State::HtmlComment;
      return Step{t, i + 4, i};
    }
    std::size_t j = i + 1;
    bool endTag = false;
    if (s[j] == '/') {
      endTag = true;
      if (++j == s.size()) {
        Context t;
        t.state = State::TagOpen;
        t.endTag = true;
        return Step{t, s.size(), s.size()};
      }
    }
    if (isLetter(s[j])) return startTagName(s, j, endTag);
  }
  return Step{c, s.size(), s.size()};
}

Step tagOpen(const Context& c, std::string_view s) {
  if (isLetter(s[0])) return startTagName(s, 0, c.endTag);
  // The "<" was literal text after all.
  return Step{Context{}, 0, 0};
}

Context contentContext(Element e) {
  Context c;
  c.element = e;
  switch (e) {
    case Element::Script: c.state = State::Js; break;
    case Element::Style: c.state = State::Css; break;
    case Element::Textarea:
    case Element::Title: c.state = State::Rcdata; break;
    case Element::None: break;
  }
  return c;
}

Step tag(const Context& c, std::string_view s, std::string& error) {
  std::size_t i = 0;
  while (i < s.size() && (isSpace(s[i]) || s[i] == '/')) ++i;
  if (i == s.size()) return Step{c, i, i};
  if (s[i] == '>') return Step{contentContext(c.element), i + 1, i + 1};
  std::size_t j = i;
  while (j < s.size() && !isSpace(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') {
    if (s[j] == '"' || s[j] == '\'' || s[j] == '<') {
      error = quoted(s[j]) + " in an attribute name";
      Context e;
      e.state = State::Error;
      return Step{e, j, j};
    }
    ++j;
  }
  if (j == i) {
    error = "expected a space, an attribute name or the end of the tag, found '='";
    Context e;
    e.state = State::Error;
    return Step{e, j, j};
  }
  std::string name;
  for (char ch : s.substr(i, j - i)) name.push_back(lower(ch));
  Context n = tagContext(c.element);
  n.attr = AttrKindOf(name, c.element);
  n.state = j == s.size() ? State::AttrName : State::AfterName;
  return Step{n, j, j};
}

Step attrName(const Context& c, std::string_view s, std::string& error) {
  std::size_t j = 0;
  while (j < s.size() && !isSpace(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') ++j;
  if (j > 0 && c.nameDone) {
    // Text that extended a name written by an action would build a name,
    // say onclick, that no escaper has seen.
    error = "an attribute name cannot continue after the action that wrote it";
    Context e;
    e.state = State::Error;
    return Step{e, 0, 0};
  }
  Context n = c;
  n.nameDone = false;
  if (j < s.size()) n.state = State::AfterName;
  return Step{n, j, j};
}

Step afterName(const Context& c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i == s.size()) return Step{c, i, i};
  if (s[i] == '=') {
    Context n = c;
    n.state = State::BeforeValue;
    return Step{n, i + 1, i + 1};
  }
  return Step{tagContext(c.element), i, i};
}

State valueState(AttrKind a) {
  switch (a) {
    case AttrKind::Script: return State::Js;
    case AttrKind::Style: return State::Css;
    case AttrKind::Url: return State::Url;
    case AttrKind::Srcset: return State::Srcset;
    case AttrKind::None:
    case AttrKind::ScriptType: break;
  }
  return State::Attr;
}

Step beforeValue(const Context& c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i == s.size()) return Step{c, i, i};
  Context n = c;
  n.state = valueState(c.attr);
  n.js = JsCtx::Regexp;
  n.url = UrlPart::None;
  if (s[i] == '"') {
    n.delim = Delim::DoubleQuote;
    return Step{n, i + 1, i + 1};
  }
  if (s[i] == '\'') {
    n.delim = Delim::SingleQuote;
    return Step{n, i + 1, i + 1};
  }
  n.delim = Delim::SpaceOrTagEnd;
  return Step{n, i, i};
}

Context urlAfter(Context c, std::string_view s) {
  if (s.find_first_of("#?") != npos) {
    c.url = UrlPart::QueryOrFrag;
  } else if (c.url == UrlPart::None) {
    for (char ch : s) {
      if (!isSpace(ch)) {
        c.url = UrlPart::PreQuery;
        break;
      }
    }
  }
  return c;
}

// Whether a "/" after this JS decides a regexp or a division.
JsCtx nextJsCtx(std::string_view s, JsCtx prev) {
  std::size_t end = s.size();
  while (end > 0 && (isSpace(s[end - 1]) || s[end - 1] == '\v')) --end;
  if (end == 0) return prev;
  const char c = s[end - 1];
  switch (c) {
    case '+':
    case '-': {
      // x++ / y divides, x + /y/ matches.
      std::size_t start = end - 1;
      while (start > 0 && s[start - 1] == c) --start;
      return (end - start) % 2 == 1 ? JsCtx::Regexp : JsCtx::DivOp;
    }
    case '.':
      return end >= 2 && s[end - 2] >= '0' && s[end - 2] <= '9' ? JsCtx::DivOp : JsCtx::Regexp;
    case ',': case '<': case '>': case '=': case '*': case '%': case '&': case '|': case '^': case '?':
    case '!': case '~': case '(': case '[': case ':': case ';': case '{': case '}':
      return JsCtx::Regexp;
    default:
      break;
  }
  if (!isJsIdentChar(c)) return JsCtx::DivOp;
  std::size_t start = end;
  while (start > 0 && isJsIdentChar(s[start - 1])) --start;
  static constexpr std::string_view keywords[] = {"break",      "case",   "continue", "delete", "do",
                                                  "else",       "finally", "in",      "instanceof",
                                                  "return",     "throw",  "try",      "typeof", "void"};
  std::string_view word = s.substr(start, end - start);
  for (auto k : keywords) {
    if (word == k) return JsCtx::Regexp;
  }
  return JsCtx::DivOp;
}

Context failure(std::string& error, std::string message) {
  error = std::move(message);
  Context e;
  e.state = State::Error;
  return e;
}

Step js(Context c, std::string_view s, std::string& error) {
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '"' || ch == '\'' || ch == '`' || ch == '/') break;
    if (c.braces > 0 && (ch == '{' || ch == '}')) break;
  }
  c.js = nextJsCtx(s.substr(0, i), c.js);
  if (i == s.size()) return Step{c, i, i};
  Context n = c;
  switch (s[i]) {
    case '"': n.state = State::JsDqStr; break;
    case '\'': n.state = State::JsSqStr; break;
    case '`':
      if (c.braces > 0) return Step{failure(error, "a JS template literal inside ${...} of another is not supported"), i, i};
      n.state = State::JsTmplLit;
      break;
    case '/':
      if (i + 1 < s.size() && s[i + 1] == '/') {
        n.state = State::JsLineComment;
        return Step{n, i + 2, i};
      }
      if (i + 1 < s.size() && s[i + 1] == '*') {
        n.state = State::JsBlockComment;
        return Step{n, i + 2, i};
      }
      if (c.js == JsCtx::Regexp) {
        n.state = State::JsRegexp;
      } else if (c.js == JsCtx::DivOp) {
        n.js = JsCtx::Regexp;
      } else {
        std::string shown(s.substr(i, 32));
        return Step{failure(error, "'/' could start a division or a regular expression: \"" + shown + "\""), i, i};
      }
      break;
    case '{':
      if (c.braces == 255) return Step{failure(error, "braces nested too deeply in a JS template literal"), i, i};
      ++n.braces;
      n.js = JsCtx::Regexp;
      break;
    default:  // '}'
      if (--n.braces == 0) {
        n.state = State::JsTmplLit;
      }
      n.js = JsCtx::Regexp;
      break;
  }
  return Step{n, i + 1, i + 1};
}

Step jsQuoted(Context c, std::string_view s, std::string& error) {
  const char close = c.state == State::JsDqStr ? '"' : c.state == State::JsSqStr ? '\'' : '`';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '\\') {
      if (++i == s.size()) return Step{failure(error, "unfinished escape sequence in a JS string"), i, i};
      continue;
    }
    if (ch == close) {
      c.state = State::Js;
      c.js = JsCtx::DivOp;
      return Step{c, i + 1, i + 1};
    }
    if (close == '`' && ch == '$' && i + 1 < s.size() && s[i + 1] == '{') {
      c.state = State::Js;
      c.js = JsCtx::Regexp;
      c.braces = 1;
      return Step{c, i + 2, i + 2};
    }
  }
  return Step{c, s.size(), s.size()};
}

Step jsRegexp(Context c, std::string_view s, std::string& error) {
  bool inCharset = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '\\') {
      if (++i == s.size()) return Step{failure(error, "unfinished escape sequence in a JS regular expression"), i, i};
    } else if (ch == '[') {
      inCharset = true;
    } else if (ch == ']') {
      inCharset = false;
    } else if (ch == '/' && !inCharset) {
      c.state = State::Js;
      c.js = JsCtx::DivOp;
      return Step{c, i + 1, i + 1};
    }
  }
  if (inCharset) return Step{failure(error, "unfinished character set in a JS regular expression"), s.size(), s.size()};
  return Step{c, s.size(), s.size()};
}

Step jsLineComment(Context c, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t r = 0;
    std::size_t n = DecodeRune(s, i, r);
    if (s[i] == '\n' || s[i] == '\r' || (n == 3 && (r == 0x2028 || r == 0x2029))) {
      c.state = c.state == State::JsLineComment ? State::Js : State::Css;
      return Step{c, i, 0};
    }
  }
  return Step{c, s.size(), 0};
}

Step blockComment(Context c, std::string_view s) {
  std::size_t i = s.find("*/");
  if (i == npos) return Step{c, s.size(), 0};
  c.state = c.state == State::JsBlockComment ? State::Js : State::Css;
  return Step{c, i + 2, 0};
}

bool endsWithUrl(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && isSpace(s[end - 1])) --end;
  if (end < 3) return false;
  if (lower(s[end - 3]) != 'u' || lower(s[end - 2]) != 'r' || lower(s[end - 1]) != 'l') return false;
  return end == 3 || !(isTagNameChar(s[end - 4]) || s[end - 4] == '_' || s[end - 4] == '\\');
}

Step css(Context c, std::string_view s) {
  std::size_t i = s.find_first_of("(\"'/");
  if (i == npos) return Step{c, s.size(), s.size()};
  Context n = c;
  n.url = UrlPart::None;
  switch (s[i]) {
    case '(': {
      if (!endsWithUrl(s.substr(0, i))) return Step{c, i + 1, i + 1};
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
      if (++i == s.size()) return Step{failure(error, "unfinished escape sequence in a CSS string"), i, i};
      continue;
    }
    bool ends = false;
    switch (c.state) {
      case State::CssDqStr:
      case State::CssDqUrl: ends = ch == '"'; break;
      case State::CssSqStr:
      case State::CssSqUrl: ends = ch == '\''; break;
      default: ends = ch == ')'; break;
    }
    if (ends) {
      Context n = urlAfter(c, s.substr(0, i));
      n.state = State::Css;
      n.url = UrlPart::None;
      return Step{n, i + 1, i + 1};
    }
  }
  return Step{urlAfter(c, s), s.size(), s.size()};
}

Step step(const Context& c, std::string_view s, std::string& error) {
  switch (c.state) {
    case State::Text: return text(c, s);
    case State::TagOpen: return tagOpen(c, s);
    case State::Tag: return tag(c, s, error);
    case State::AttrName: return attrName(c, s, error);
    case State::AfterName: return afterName(c, s);
    case State::BeforeValue: return beforeValue(c, s);
    case State::HtmlComment: {
      std::size_t i = s.find("-->");
      if (i == npos) return Step{c, s.size(), 0};
      return Step{Context{}, i + 3, 0};
    }
    case State::Rcdata:
    case State::Attr:
    case State::Srcset:
    case State::Dead: return Step{c, s.size(), s.size()};
    case State::Url: return Step{urlAfter(c, s), s.size(), s.size()};
    case State::Js: return js(c, s, error);
    case State::JsDqStr:
    case State::JsSqStr:
    case State::JsTmplLit: return jsQuoted(c, s, error);
    case State::JsRegexp: return jsRegexp(c, s, error);
    case State::JsLineComment:
    case State::CssLineComment: return jsLineComment(c, s);
    case State::JsBlockComment:
    case State::CssBlockComment: return blockComment(c, s);
    case State::Css: return css(c, s);
    case State::CssDqStr:
    case State::CssSqStr:
    case State::CssDqUrl:
    case State::CssSqUrl:
    case State::CssUrl: return cssQuoted(c, s, error);
    case State::Error: break;
  }
  return Step{c, s.size(), 0};
}

// Decodes the character references the JS, CSS and URL grammars care about,
// since the browser decodes an attribute value before it parses the value.
std::string decodeEntities(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"amp", "&"},    {"lt", "<"},     {"gt", ">"},     {"quot", "\""},  {"apos", "'"},  {"sol", "/"},
      {"bsol", "\\"},  {"lpar", "("},   {"rpar", ")"},   {"colon", ":"},  {"semi", ";"},  {"comma", ","},
      {"period", "."}, {"num", "#"},    {"quest", "?"},  {"equals", "="}, {"grave", "`"}, {"excl", "!"},
      {"plus", "+"},   {"ast", "*"},    {"lbrace", "{"}, {"rbrace", "}"}, {"lsqb", "["},  {"rsqb", "]"},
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
        int d = ch >= '0' && ch <= '9' ? ch - '0' : (hex && lower(ch) >= 'a' && lower(ch) <= 'f') ? lower(ch) - 'a' + 10 : -1;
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
    t.push_back(lower(ch));
  }
  std::size_t b = 0, e = t.size();
  while (b < e && isSpace(t[b])) ++b;
  while (e > b && isSpace(t[e - 1])) --e;
  t = t.substr(b, e - b);
  static constexpr std::string_view types[] = {
      "",                       "module",           "application/ecmascript", "application/javascript",
      "application/json",       "application/ld+json", "application/x-ecmascript", "application/x-javascript",
      "text/ecmascript",        "text/javascript",  "text/javascript1.0",     "text/javascript1.1",
      "text/javascript1.2",     "text/javascript1.3", "text/javascript1.4",   "text/javascript1.5",
      "text/jscript",           "text/livescript",  "text/x-ecmascript",      "text/x-javascript",
  };
  for (auto ty : types) {
    if (t == ty) return true;
  }
  return false;
}

bool inElementContent(const Context& c) {
  return c.element != Element::None && !IsInTag(c.state) && c.state != State::TagOpen;
}

}  // namespace

Context AfterText(Context c, std::string_view s, std::string& out, std::string& error) {
  while (!s.empty()) {
    if (c.state == State::Error || c.state == State::Dead) {
      if (c.state == State::Dead) out.append(s);
      return c;
    }
    if (c.delim == Delim::None) {
      // Inside a script, style, textarea or title element only its end tag
      // ends it, whatever the content's own grammar thinks.
      const bool inContent = inElementContent(c);
      std::size_t end = inContent ? findEndTag(s, c.element) : npos;
      std::string_view chunk = s.substr(0, end);
      std::size_t used = 0;
      while (used < chunk.size()) {
        Step st = step(c, chunk.substr(used), error);
        out.append(chunk.substr(used, st.kept));
        used += st.consumed;
        c = st.c;
        if (c.state == State::Error) return c;
        if (c.delim != Delim::None || inElementContent(c) != inContent) break;
      }
      if (used < chunk.size() || end == npos) {
        s.remove_prefix(used);
        continue;
      }
      const std::size_t len = 2 + elementName(c.element).size();
      out.append(s.substr(end, len));
      c = tagContext(Element::None);
      s.remove_prefix(end + len);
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
      if (auto bad = value.find_first_of("\"'<=`"); bad != npos) {
        c = failure(error, quoted(value[bad]) + " in an unquoted attribute value: \"" + std::string(value.substr(0, 32)) + "\"");
        return c;
      }
    }
    std::string decoded = decodeEntities(value);
    if (c.attr == AttrKind::ScriptType && c.element == Element::Script && !isJsType(decoded)) c.element = Element::None;
    std::string_view rest = decoded;
    while (!rest.empty()) {
      Step st = step(c, rest, error);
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

}  // namespace platform::tmpl
