#include "platform/tmpl/escapers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/tmpl/utf8.h"

namespace platform::tmpl {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void appendHexByte(unsigned char c, std::string& out) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

using Replacements = std::array<std::string_view, 256>;

// Writes runs of bytes that need no escaping in one append each.
void replaceBytes(std::string_view in, std::string& out, const Replacements& table) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::string_view rep = table[static_cast<unsigned char>(in[i])];
    if (rep.empty()) continue;
    out.append(in.data() + run, i - run);
    out.append(rep);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

std::string_view htmlReplacement(unsigned char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&#34;";
    case '\'': return "&#39;";
    case 0: return "\xEF\xBF\xBD";
    default: return {};
  }
}

std::string_view unquotedReplacement(unsigned char c) {
  switch (c) {
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\f': return "&#12;";
    case '\r': return "&#13;";
    case ' ': return "&#32;";
    case '=': return "&#61;";
    case '`': return "&#96;";
    default: return htmlReplacement(c);
  }
}

template <std::string_view (*Replace)(unsigned char)>
const Replacements& tableOf() {
  static const Replacements table = [] {
    Replacements t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = Replace(static_cast<unsigned char>(c));
    return t;
  }();
  return table;
}

void escapeName(std::string_view in, std::string& out) {
  std::string name;
  for (char c : in) {
    char l = lower(c);
    if (!isAlnum(l)) {
      out.append(kFailsafe);
      return;
    }
    name.push_back(l);
  }
  // A name that would make the attribute's value script, style or a URL
  // would let the template text after it run unescaped in that language.
  if (name.empty() || AttrKindOf(name, Element::None) != AttrKind::None) {
    out.append(kFailsafe);
    return;
  }
  out.append(name);
}

bool safeUrl(std::string_view s) {
  auto colon = s.find(':');
  if (colon == std::string_view::npos || s.substr(0, colon).find('/') != std::string_view::npos) return true;
  std::string scheme;
  for (char c : s.substr(0, colon)) scheme.push_back(lower(c));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Percent-encodes every byte that is neither unreserved nor, when
// normalizing, a reserved character or an existing %XX escape. Single
// quotes and parentheses are encoded too, so that the result also fits in
// single-quoted attributes and unquoted CSS url().
void percentEncode(std::string_view in, bool normalize, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    bool keep = isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    if (!keep && normalize) {
      switch (c) {
        case '!': case '#': case '$': case '&': case '*': case '+': case ',': case '/':
        case ':': case ';': case '=': case '?': case '@': case '[': case ']':
          keep = true;
          break;
        case '%':
          keep = i + 2 < in.size() && isHexDigit(in[i + 1]) && isHexDigit(in[i + 2]);
          break;
        default:
          break;
      }
    }
    if (keep) continue;
    out.append(in.data() + run, i - run);
    appendHexByte(static_cast<unsigned char>(c), out);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool safeSrcsetMetadata(std::string_view s) {
  for (char c : s) {
    if (!isHtmlSpace(c) && !isAlnum(c) && c != '.') return false;
  }
  return true;
}

void escapeSrcset(std::string_view in, std::string& out) {
  std::size_t start = 0;
  while (true) {
    std::size_t comma = in.find(',', start);
    std::string_view cand = in.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::size_t b = 0;
    while (b < cand.size() && isHtmlSpace(cand[b])) ++b;
    std::size_t e = cand.size();
    while (e > b && isHtmlSpace(cand[e - 1])) --e;
    out.append(cand.substr(0, b));
    std::string_view body = cand.substr(b, e - b);
    std::size_t sp = 0;
    while (sp < body.size() && !isHtmlSpace(body[sp])) ++sp;
    std::string_view url = body.substr(0, sp);
    std::string_view meta = body.substr(sp);
    if (safeUrl(url) && safeSrcsetMetadata(meta)) {
      percentEncode(url, true, out);
      out.append(meta);
    } else {
      out.push_back('#');
      out.append(kFailsafe);
    }
    out.append(cand.substr(e));
    if (comma == std::string_view::npos) break;
    out.push_back(',');
    start = comma + 1;
  }
}

// Escapes for JS strings; the variants add what their literal also needs.
void escapeJs(std::string_view in, Esc kind, std::string& out) {
  if (kind == Esc::JsRegexp && in.empty()) {
    // An empty regexp body would turn /{{.}}/ into a line comment.
    out.append("(?:)");
    return;
  }
  std::size_t run = 0;
  char buf[8];
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    std::string_view rep;
    std::size_t len = 1;
    switch (c) {
      case '\\': rep = "\\\\"; break;
      case '\n': rep = "\\n"; break;
      case '\r': rep = "\\r"; break;
      case '\t': rep = "\\t"; break;
      case '/': rep = "\\/"; break;
      case '"': case '\'': case '&': case '<': case '>': case '`': case 0x7F:
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        rep = buf;
        break;
      case 0xE2:
        // U+2028 and U+2029 end a line in JS source.
        if (i + 2 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(in[i + 2]) == 0xA8 || static_cast<unsigned char>(in[i + 2]) == 0xA9)) {
          rep = static_cast<unsigned char>(in[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          len = 3;
        }
        break;
      default:
        if (c < 0x20) {
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          rep = buf;
        } else if (kind == Esc::JsTemplate && (c == '$' || c == '{' || c == '}')) {
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          rep = buf;
        } else if (kind == Esc::JsRegexp) {
          switch (c) {
            case '$': case '(': case ')': case '*': case '+': case '-': case '.': case '?':
            case '[': case ']': case '^': case '{': case '|': case '}':
              buf[0] = '\\';
              buf[1] = static_cast<char>(c);
              buf[2] = 0;
              rep = buf;
              break;
            default:
              break;
          }
        }
    }
    if (rep.empty()) continue;
    out.append(in.data() + run, i - run);
    out.append(rep);
    i += len - 1;
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

void appendJsString(std::string_view s, std::string& out) {
  out.push_back('"');
  escapeJs(s, Esc::JsString, out);
  out.push_back('"');
}

void appendJsNumber(double x, std::string& out) {
  if (!std::isfinite(x)) {
    out.append("null");
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}

void appendJsData(const Value& v, std::string& out);

void appendJsDatum(const Datum& d, std::string& out) {
  char buf[24];
  switch (d.kind()) {
    case Kind::Null: out.append("null"); break;
    case Kind::Bool: out.append(d.BoolValue() ? "true" : "false"); break;
    case Kind::Int: out.append(buf, std::to_chars(buf, buf + sizeof buf, d.IntValue()).ptr); break;
    case Kind::Uint: out.append(buf, std::to_chars(buf, buf + sizeof buf, d.UintValue()).ptr); break;
    case Kind::Double: appendJsNumber(d.DoubleValue(), out); break;
    case Kind::String: appendJsString(d.Str(), out); break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : d.Array()) {
        if (!first) out.push_back(',');
        first = false;
        appendJsData(e, out);
      }
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& kv : d.Object()) {
        if (!first) out.push_back(',');
        first = false;
        appendJsString(kv.key(), out);
        out.push_back(':');
        appendJsData(kv.value(), out);
      }
      out.push_back('}');
      break;
    }
  }
}

void appendJsData(const Value& v, std::string& out) { appendJsDatum(Datum::Ref(v), out); }

// Undoes CSS escapes (\26 or \&) so that the filter judges what the browser
// will see.
std::string decodeCss(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    ++i;
    if (isHexDigit(s[i])) {
      char32_t r = 0;
      std::size_t n = 0;
      while (n < 6 && i < s.size() && isHexDigit(s[i])) {
        r = r * 16 + static_cast<char32_t>(s[i] >= 'a' ? s[i] - 'a' + 10 : s[i] >= 'A' ? s[i] - 'A' + 10 : s[i] - '0');
        ++i;
        ++n;
      }
      if (i < s.size() && (isHtmlSpace(s[i]))) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      } else {
        --i;
      }
      if (r == 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
      AppendRune(r, out);
    } else if (s[i] == '\n' || s[i] == '\f' || s[i] == '\r') {
      // An escaped newline continues the line.
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

void filterCssValue(std::string_view in, std::string& out) {
  std::string decoded = decodeCss(in);
  std::string id;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char c = decoded[i];
    switch (c) {
      case 0: case '"': case '\'': case '(': case ')': case '/': case ';': case '@': case '[':
      case '\\': case ']': case '`': case '{': case '}': case '<': case '>':
        out.append(kFailsafe);
        return;
      case '-':
        if (i > 0 && decoded[i - 1] == '-') {
          out.append(kFailsafe);
          return;
        }
        break;
      default:
        if (isAlnum(c) || c == '_') id.push_back(lower(c));
    }
  }
  // Letters alone spell the dangerous properties whatever the spacing.
  if (id.find("expression") != std::string::npos || id.find("mozbinding") != std::string::npos) {
    out.append(kFailsafe);
    return;
  }
  out.append(decoded);
}

void escapeCssString(std::string_view in, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    bool esc = c < 0x20 || c == 0x7F;
    switch (c) {
      case '"': case '&': case '\'': case '(': case ')': case '+': case '/': case ':':
      case ';': case '<': case '>': case '\\': case '{': case '}': case '`':
        esc = true;
        break;
      default:
        break;
    }
    if (!esc) continue;
    out.append(in.data() + run, i - run);
    out.push_back('\\');
    if (c >= 16) out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
    // The space ends the escape, so that a following hex digit is not read
    // as part of it; CSS drops it.
    out.push_back(' ');
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

}  // namespace

AttrKind AttrKindOf(std::string_view name, Element element) {
  if (element == Element::Script && name == "type") return AttrKind::ScriptType;
  if (name.starts_with("data-")) {
    name.remove_prefix(5);
  } else if (auto colon = name.find(':'); colon != std::string_view::npos) {
    if (name.substr(0, colon) == "xmlns") return AttrKind::Url;
    name.remove_prefix(colon + 1);
  }
  static constexpr std::string_view urls[] = {"action",   "archive", "background", "cite",  "classid",
                                              "codebase", "data",    "formaction", "href",  "icon",
                                              "longdesc", "manifest", "ping",      "poster", "profile",
                                              "src",      "usemap",  "xmlns"};
  for (auto u : urls) {
    if (name == u) return AttrKind::Url;
  }
  if (name == "srcset" || name == "imagesrcset") return AttrKind::Srcset;
  if (name == "style") return AttrKind::Style;
  if (name == "open") return AttrKind::None;
  if (name.starts_with("on")) return AttrKind::Script;
  if (name.find("src") != std::string_view::npos || name.find("uri") != std::string_view::npos ||
      name.find("url") != std::string_view::npos) {
    return AttrKind::Url;
  }
  return AttrKind::None;
}

void EscapeText(Esc e, std::string_view in, std::string& out) {
  switch (e) {
    case Esc::Comment: return;
    case Esc::Html: return replaceBytes(in, out, tableOf<htmlReplacement>());
    case Esc::HtmlUnquoted:
      // An empty unquoted value would let the next attribute become its value.
      if (in.empty()) {
        out.append(kFailsafe);
        return;
      }
      return replaceBytes(in, out, tableOf<unquotedReplacement>());
    case Esc::Name: return escapeName(in, out);
    case Esc::UrlFilter:
      if (safeUrl(in)) {
        out.append(in);
      } else {
        out.push_back('#');
        out.append(kFailsafe);
      }
      return;
    case Esc::UrlNormalize: return percentEncode(in, true, out);
    case Esc::UrlEscape: return percentEncode(in, false, out);
    case Esc::Srcset: return escapeSrcset(in, out);
    case Esc::JsValue: return appendJsString(in, out);
    case Esc::JsString:
    case Esc::JsTemplate:
    case Esc::JsRegexp: return escapeJs(in, e, out);
    case Esc::CssValue: return filterCssValue(in, out);
    case Esc::CssString: return escapeCssString(in, out);
  }
}

void EscapeJsValue(const Datum& d, std::string& out) {
  // Spaces around a number or keyword keep it from joining the code around
  // it: x-{{.}} with -1 must not become x--1.
  const bool scalar = d.kind() != Kind::String && d.kind() != Kind::Array && d.kind() != Kind::Object;
  if (scalar) out.push_back(' ');
  appendJsDatum(d, out);
  if (scalar) out.push_back(' ');
}

}  // namespace platform::tmpl
