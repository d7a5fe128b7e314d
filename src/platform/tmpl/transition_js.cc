// The JS grammar as far as escaping needs it: where strings, template
// literals, regular expressions and comments begin and end.
#include <array>

#include "platform/tmpl/step.h"

namespace platform::tmpl {
namespace {

constexpr std::size_t npos = std::string_view::npos;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
unsigned char byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The length of the line terminator at s[i] (LF, CR, U+2028, U+2029), or 0.
std::size_t newlineAt(std::string_view s, std::size_t i) {
  if (s[i] == '\n' || s[i] == '\r') return 1;
  if (byteAt(s, i) == 0xE2 && i + 2 < s.size() && byteAt(s, i + 1) == 0x80 &&
      (byteAt(s, i + 2) == 0xA8 || byteAt(s, i + 2) == 0xA9)) {
    return 3;
  }
  return 0;
}

// The length of the JS white space at s[i] (ASCII blanks, U+00A0, U+FEFF
// and the other space separators), or 0.
std::size_t spaceAt(std::string_view s, std::size_t i) {
  const unsigned char b = byteAt(s, i);
  if (b == ' ' || b == '\t' || b == '\v' || b == '\f') return 1;
  if (b == 0xC2) return i + 1 < s.size() && byteAt(s, i + 1) == 0xA0 ? 2 : 0;
  if (i + 2 >= s.size()) return 0;
  const unsigned char b1 = byteAt(s, i + 1), b2 = byteAt(s, i + 2);
  const bool space = (b == 0xEF && b1 == 0xBB && b2 == 0xBF) || (b == 0xE1 && b1 == 0x9A && b2 == 0x80) ||
                     (b == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xAF)) ||
                     (b == 0xE2 && b1 == 0x81 && b2 == 0x9F) || (b == 0xE3 && b1 == 0x80 && b2 == 0x80);
  return space ? 3 : 0;
}

// The length of the white space or line terminator that ends s[..end), or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    std::size_t at = end - len;
    if (newlineAt(s, at) == len || spaceAt(s, at) == len) return len;
  }
  return 0;
}

std::size_t skipSpaceBack(std::string_view s, std::size_t end) {
  while (std::size_t n = spaceBefore(s, end)) end -= n;
  return end;
}

// The number of dots in the run that ends s[..end).
std::size_t dotsBefore(std::string_view s, std::size_t end) {
  std::size_t n = 0;
  while (n < end && s[end - 1 - n] == '.') ++n;
  return n;
}

// The words after which "/" begins a regular expression, not a division.
constexpr std::array<std::string_view, 17> kRegexpKeywords = {
    "break", "case",       "continue", "debugger", "delete", "do",  "else",   "extends", "finally",
    "in",    "instanceof", "new",      "return",   "throw",  "try", "typeof", "void"};

bool isRegexpKeyword(std::string_view w) {
  for (std::string_view k : kRegexpKeywords) {
    if (w == k) return true;
  }
  return false;
}

// Whether a "/" after the code s, which begins in prev, starts a regular
// expression or a division.
JsCtx nextJsCtx(std::string_view s, JsCtx prev) {
  const std::size_t end = skipSpaceBack(s, s.size());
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
    case '.': {
      const std::size_t dots = dotsBefore(s, end);
      if (dots == 3) return JsCtx::Regexp;  // spread: [...x]
      std::size_t word = end - dots;
      while (word > 0 && isIdentChar(s[word - 1])) --word;
      // 1. is a number, after which "/" divides; a.b. is a member access.
      if (dots == 1 && word < end - dots && isDigit(s[word])) return JsCtx::DivOp;
      return JsCtx::AfterDot;
    }
    case ',':
    case '<':
    case '>':
    case '=':
    case '*':
    case '%':
    case '&':
    case '|':
    case '^':
    case '?':
    case '!':
    case '~':
    case '(':
    case '[':
    case ':':
    case ';':
    case '{': return JsCtx::Regexp;
    case '}':
      // A block's end starts a statement, an object literal's is a value.
      return JsCtx::Unknown;
    case '#': return JsCtx::AfterDot;  // a private name follows, never a keyword
    default: break;
  }
  if (!isIdentChar(c)) return JsCtx::DivOp;
  std::size_t start = end;
  while (start > 0 && isIdentChar(s[start - 1])) --start;
  // A word after "." or "?." is a property name, and one after "#" a
  // private name, whatever it spells.
  if (start > 0 && s[start - 1] == '#') return JsCtx::DivOp;
  const std::size_t before = skipSpaceBack(s, start);
  if (before == 0 ? prev == JsCtx::AfterDot : (s[before - 1] == '.' && dotsBefore(s, before) != 3)) {
    return JsCtx::DivOp;
  }
  const std::string_view word = s.substr(start, end - start);
  // In a classic script these are names, except inside a generator or an
  // async function, which is not tracked.
  if (word == "await" || word == "yield") return JsCtx::Unknown;
  return isRegexpKeyword(word) ? JsCtx::Regexp : JsCtx::DivOp;
}

// Whether the text at s (which starts with "<") could open an HTML comment
// or a script element, or close one, inside a script: "<!--", "<script" or
// "</script" in any case. When s ends the template text, a beginning of one
// counts too, since a value could complete it.
bool opensScriptMarkup(std::string_view s, bool last) {
  static constexpr std::string_view patterns[] = {"<!--", "<script", "</script"};
  for (std::string_view p : patterns) {
    if (s.size() < p.size() && !last) continue;
    const std::size_t n = std::min(s.size(), p.size());
    bool match = true;
    for (std::size_t k = 1; k < n && match; ++k) match = lower(s[k]) == p[k];
    if (match) return true;
  }
  return false;
}

Step pushBrace(Context c, bool templateBrace, std::size_t consumed, std::string& error) {
  if (c.braceDepth == 32)
    return Step{Failure(error, "braces nested too deeply in a JS template literal"), consumed, consumed};
  c.braceKinds = c.braceKinds << 1 | (templateBrace ? 1u : 0u);
  ++c.braceDepth;
  c.js = JsCtx::Regexp;
  c.line = JsLine::Mid;
  return Step{c, consumed, consumed};
}

Step lineComment(Context c, std::size_t at, std::size_t openerLen) {
  c.state = State::JsLineComment;
  c.line = JsLine::Mid;
  return Step{c, at + openerLen, at};
}

}  // namespace

bool IsScriptLiteral(State s) {
  return s == State::JsDqStr || s == State::JsSqStr || s == State::JsTmplLit || s == State::JsRegexp;
}

Step JsStep(const Context& start, std::string_view s, std::string& error) {
  Context c = start;
  JsLine line = c.line;
  std::size_t i = 0;
  while (i < s.size()) {
    const char ch = s[i];
    if (ch == '"' || ch == '\'' || ch == '`' || ch == '/') break;
    if (c.braceDepth > 0 && (ch == '{' || ch == '}')) break;
    // HTML-like comments: "<!--" anywhere, "-->" first on a line, and a
    // "#!" line at the very start of a script.
    if (ch == '<' && s.compare(i, 4, "<!--") == 0) break;
    if (ch == '-' && line != JsLine::Mid && s.compare(i, 3, "-->") == 0) break;
    if (ch == '#' && line == JsLine::ScriptStart && i + 1 < s.size() && s[i + 1] == '!') break;
    if (std::size_t n = newlineAt(s, i)) {
      line = JsLine::LineStart;
      i += n;
    } else if (std::size_t n = spaceAt(s, i)) {
      if (line == JsLine::ScriptStart) line = JsLine::LineStart;
      i += n;
    } else {
      line = JsLine::Mid;
      ++i;
    }
  }
  c.js = nextJsCtx(s.substr(0, i), c.js);
  c.line = line;
  if (i == s.size()) return Step{c, i, i};
  Context n = c;
  n.line = JsLine::Mid;
  switch (s[i]) {
    case '<': return lineComment(c, i, 4);
    case '-': return lineComment(c, i, 3);
    case '#': return lineComment(c, i, 2);
    case '"': n.state = State::JsDqStr; break;
    case '\'': n.state = State::JsSqStr; break;
    case '`': n.state = State::JsTmplLit; break;
    case '/':
      if (i + 1 < s.size() && s[i + 1] == '/') return lineComment(c, i, 2);
      if (i + 1 < s.size() && s[i + 1] == '*') {
        n.state = State::JsBlockComment;
        n.line = line;  // a comment on one line leaves the line's start where it was
        n.newlineSeen = false;
        return Step{n, i + 2, i};
      }
      if (c.js == JsCtx::Regexp || c.js == JsCtx::AfterDot) {
        n.state = State::JsRegexp;
      } else if (c.js == JsCtx::DivOp) {
        n.js = JsCtx::Regexp;
      } else {
        std::string shown(s.substr(i, 32));
        return Step{Failure(error, "'/' could start a division or a regular expression: \"" + shown + "\""), i, i};
      }
      break;
    case '{': return pushBrace(n, false, i + 1, error);
    default: {  // '}'
      const bool templateBrace = (n.braceKinds & 1u) != 0;
      n.braceKinds >>= 1;
      --n.braceDepth;
      if (templateBrace) n.state = State::JsTmplLit;
      n.js = templateBrace ? JsCtx::Regexp : JsCtx::Unknown;
      break;
    }
  }
  return Step{n, i + 1, i + 1};
}

Step JsLiteralStep(const Context& start, std::string_view s, bool last, std::string& error) {
  Context c = start;
  // Inside a script element, the HTML tokenizer still looks for these in
  // literals; "\u003C" is the same "<" to JS (and to JSON, for data blocks)
  // and nothing to HTML.
  const bool guard = c.element == Element::Script && c.delim == Delim::None;
  const bool regexp = c.state == State::JsRegexp;
  const char close = c.state == State::JsDqStr     ? '"'
                     : c.state == State::JsSqStr   ? '\''
                     : c.state == State::JsTmplLit ? '`'
                                                   : '/';
  bool inCharset = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (regexp && (newlineAt(s, i) != 0 || (ch == '\\' && i + 1 < s.size() && newlineAt(s, i + 1) != 0))) {
      return Step{Failure(error, "a JS regular expression cannot hold a line break"), i, i};
    }
    if (ch == '\\') {
      if (i + 1 == s.size()) {
        return Step{Failure(error, regexp ? "unfinished escape sequence in a JS regular expression"
                                          : "unfinished escape sequence in a JS string"),
                    i, i};
      }
      // "\<" is "<" already: its backslash can start "\u003C".
      if (guard && s[i + 1] == '<' && opensScriptMarkup(s.substr(i + 1), last)) return Step{c, i + 2, i + 1, "u003C"};
      ++i;
      continue;
    }
    if (guard && ch == '<' && opensScriptMarkup(s.substr(i), last)) return Step{c, i + 1, i, "\\u003C"};
    if (regexp) {
      if (ch == '[') {
        inCharset = true;
      } else if (ch == ']') {
        inCharset = false;
      } else if (ch == '/' && !inCharset) {
        c.state = State::Js;
        c.js = JsCtx::DivOp;
        return Step{c, i + 1, i + 1};
      }
      continue;
    }
    if (ch == close) {
      c.state = State::Js;
      c.js = JsCtx::DivOp;
      return Step{c, i + 1, i + 1};
    }
    if (close == '`' && ch == '$' && i + 1 < s.size() && s[i + 1] == '{') {
      c.state = State::Js;
      return pushBrace(c, true, i + 2, error);
    }
  }
  if (inCharset) return Step{Failure(error, "unfinished character set in a JS regular expression"), s.size(), s.size()};
  return Step{c, s.size(), s.size()};
}

Step JsCommentStep(const Context& start, std::string_view s) {
  Context c = start;
  if (c.state == State::JsLineComment) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (newlineAt(s, i) != 0) {
        // The line break stays in the output and ends the comment's line.
        c.state = State::Js;
        return Step{c, i, 0};
      }
    }
    return Step{c, s.size(), 0};
  }
  const std::size_t close = s.find("*/");
  const std::size_t body = close == npos ? s.size() : close;
  for (std::size_t i = 0; i < body && !c.newlineSeen; ++i) c.newlineSeen = newlineAt(s, i) != 0;
  if (close == npos) return Step{c, s.size(), 0};
  // The comment separated the code around it, and a line break in it ends
  // a statement where a semicolon may be left out: keep that much.
  const bool newline = c.newlineSeen;
  c.state = State::Js;
  c.newlineSeen = false;
  if (newline) c.line = JsLine::LineStart;
  return Step{c, close + 2, 0, newline ? "\n" : " "};
}

}  // namespace platform::tmpl
