#include "platform/tmpl/escapers.h"

#include <charconv>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/ascii.h"
#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace platform::tmpl {
namespace {

using text::AppendRune;
using text::DecodeRune;
using text::LowerASCII;

constexpr const char* kHex = text::HexDigits(text::HexCase::Upper);

constexpr bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Writes one byte as % and two upper-case digits: a space, 0x20, becomes %20. The parameter is
// unsigned so that c >> 4 stays within 0 to 15.
template <class Out>
void appendHexByte(unsigned char c, Out& out) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// For each byte, 0 when it stays as it is, else 1 + the index of its
// replacement in the escaper's list.
using ByteClasses = std::array<std::uint8_t, 256>;

// The same set of bytes in two forms: classes answers for one byte by lookup, while bytes lists
// the needles that the SSE2 search compares with. Both must describe the same bytes, or the result
// would depend on where in the text a byte stands.
struct Replacer {
  ByteClasses classes{};
  std::array<std::string_view, 16> replacements{};
  std::array<unsigned char, 16> bytes{};  // the bytes replaced, one per replacement
  std::uint8_t count = 0;
};

constexpr Replacer makeReplacer(std::initializer_list<std::pair<unsigned char, std::string_view>> pairs) {
  Replacer r;
  for (const auto& [c, rep] : pairs) {
    r.replacements[r.count] = rep;
    r.bytes[r.count] = c;
    // Stores the index plus one and advances in one step: the first pair goes to slot 0 and gets
    // class 1, leaving 0 to mean unchanged. A seventeenth pair would index past the arrays, which
    // a constexpr table rejects at compile time.
    r.classes[c] = ++r.count;
  }
  return r;
}

constexpr Replacer kHtml =
    makeReplacer({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&#34;"}, {'\'', "&#39;"}, {0, "\xEF\xBF\xBD"}});
constexpr Replacer kHtmlUnquoted = makeReplacer({{'&', "&amp;"},
                                                 {'<', "&lt;"},
                                                 {'>', "&gt;"},
                                                 {'"', "&#34;"},
                                                 {'\'', "&#39;"},
                                                 {0, "\xEF\xBF\xBD"},
                                                 {'\t', "&#9;"},
                                                 {'\n', "&#10;"},
                                                 {'\f', "&#12;"},
                                                 {'\r', "&#13;"},
                                                 {' ', "&#32;"},
                                                 {'=', "&#61;"},
                                                 {'`', "&#96;"}});

#if defined(__SSE2__)
// A mask of the bytes of block that R replaces. The comparisons are
// spelled out at compile time, so that each needle is a constant rather
// than built on every pass.
template <const Replacer& R, std::size_t... K>
unsigned hitsOf(__m128i block, std::index_sequence<K...>) {
  __m128i hit = _mm_setzero_si128();
  ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(R.bytes[K]))))), ...);
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// The offset of the next byte from i on that R replaces, or in.size().
// Where the processor has SSE2, sixteen bytes are checked at a time.
template <const Replacer& R>
std::size_t nextReplaced(std::string_view in, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
#if defined(__SSE2__)
  const auto hits = [](__m128i block) { return hitsOf<R>(block, std::make_index_sequence<R.count>{}); };
  for (; i + 16 <= n; i += 16) {
    const unsigned mask = hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    // Bit k of the mask stands for byte k of the block, so the lowest set bit is the first hit: a
    // mask of binary 1000 gives i + 3. The test for zero must come first, since __builtin_ctz is
    // undefined for 0.
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i + 4 <= n; i += 4) {
    // A hit only says that one of the four bytes needs replacing; the loop below then finds which
    // one.
    if ((R.classes[p[i]] | R.classes[p[i + 1]] | R.classes[p[i + 2]] | R.classes[p[i + 3]]) != 0) break;
  }
  for (; i < n; ++i) {
    if (R.classes[p[i]] != 0) return i;
  }
  return n;
}

// Writes runs of bytes that need no escaping in one append each, starting
// the search at from (where the caller found the first byte to replace).
template <const Replacer& R, class Out>
void replaceBytes(std::string_view in, std::size_t from, Out& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  // run is where the bytes not yet written begin. For "a<b" the hit at 1 writes "a" and "&lt;" and
  // sets run to 2, and the append after the loop writes "b".
  std::size_t run = 0;
  for (std::size_t i = nextReplaced<R>(in, from); i < n; i = nextReplaced<R>(in, i + 1)) {
    out.append(in.data() + run, i - run);
    out.append(R.replacements[R.classes[p[i]] - 1u]);
    run = i + 1;
  }
  out.append(in.data() + run, n - run);
}

template <class Out>
void escapeName(std::string_view in, Out& out) {
  std::string name;
  for (char c : in) {
    char l = LowerASCII(c);
    if (!isAlnum(l)) {
      out.append(kFailsafe);
      return;
    }
    name.push_back(l);
  }
  // A name that would make the attribute's value script, style or a URL
  // would let the template text after it run unescaped in that language.
  // Judged as on a meta element, where content may hold a refresh URL,
  // and on an animation element, whose values and to can be a link's.
  if (name.empty() || AttrKindOf(name, Element::Meta) != AttrKind::None ||
      AttrKindOf(name, Element::Animation) != AttrKind::None) {
    out.append(kFailsafe);
    return;
  }
  out.append(name);
}

bool safeUrl(std::string_view s) {
  auto colon = s.find(':');
  if (colon == std::string_view::npos || s.substr(0, colon).find('/') != std::string_view::npos) return true;
  std::string scheme;
  for (char c : s.substr(0, colon)) scheme.push_back(LowerASCII(c));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

constexpr bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether each URL of a ';'-separated list from the one after `skip`
// separators on has a safe scheme; an animation's values trims white
// space around each, which safeUrl refuses on its own.
bool safeUrlList(std::string_view s, std::size_t skip) {
  std::size_t start = 0;
  for (std::size_t k = 0; k < skip; ++k) {
    const std::size_t semi = s.find(';', start);
    if (semi == std::string_view::npos) return true;
    start = semi + 1;
  }
  while (true) {
    const std::size_t semi = s.find(';', start);
    if (!safeUrl(s.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start))) return false;
    if (semi == std::string_view::npos) return true;
    start = semi + 1;
  }
}

// A CSS string is a URL only for @import and image-set(), where no scheme
// runs script but these; other text with a colon ("C:\dir", "Note: x")
// passes.
bool safeCssString(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < s.size() && s[i] != ':'; ++i) {
    const char c = s[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (!isAlnum(c) && c != '+' && c != '-' && c != '.') return true;
    scheme.push_back(LowerASCII(c));
  }
  if (i == s.size()) return true;
  return scheme != "javascript" && scheme != "vbscript" && scheme != "livescript" && scheme != "data";
}

// Whether text in a raw text element could end it: "</xmp", "</iframe",
// "</noembed" or "</noframes" in any case (whichever element it is in), or
// a "<" at the end or "</" and a beginning of one of the names there,
// which the template's text after it could complete.
bool endsRawText(std::string_view s) {
  static constexpr std::string_view names[] = {"xmp", "iframe", "noembed", "noframes"};
  for (std::size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
    const std::size_t k = i + 2;
    if (i + 1 == s.size()) return true;
    if (s[i + 1] != '/') continue;
    for (std::string_view name : names) {
      std::size_t m = 0;
      while (m < name.size() && k + m < s.size() && LowerASCII(s[k + m]) == name[m]) ++m;
      if (m == name.size() || k + m == s.size()) return true;
    }
  }
  return false;
}

// What percent-encoding keeps of each byte: 1 for the unreserved bytes,
// 2 for the reserved ones that normalizing also keeps, 3 for '%', which
// normalizing keeps where it starts an existing %XX escape.
constexpr std::array<std::uint8_t, 256> kUrlBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (isAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~')
      t[static_cast<std::size_t>(c)] = 1;
  }
  for (char c : std::string_view("!#$&*+,/:;=?@[]")) t[static_cast<unsigned char>(c)] = 2;
  t['%'] = 3;
  return t;
}();

// For "%2F" the two bytes after % are hex digits, so normalizing keeps the escape and does not
// turn it into "%252F". In "100%" nothing follows, so that % is encoded as %25. Without
// normalizing, only unreserved bytes stay.
inline bool keepUrlByte(std::string_view in, std::size_t i, bool normalize) {
  const std::uint8_t kind = kUrlBytes[static_cast<unsigned char>(in[i])];
  if (kind == 1) return true;
  if (!normalize || kind == 0) return false;
  return kind == 2 || (i + 2 < in.size() && isHexDigit(in[i + 1]) && isHexDigit(in[i + 2]));
}

// Returns the offset of the first byte that must be encoded, or in.size() when there is none,
// which lets EscapeStep hand back its input without copying.
std::size_t firstPercentEncoded(std::string_view in, bool normalize) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (true) {
    // Unreserved bytes, the bulk of a URL, in a tight loop.
    while (i < n && kUrlBytes[p[i]] == 1) ++i;
    if (i == n || !keepUrlByte(in, i, normalize)) return i;
    ++i;
  }
}

// Percent-encodes every byte that is neither unreserved nor, when
// normalizing, a reserved character or an existing %XX escape. Single
// quotes and parentheses are encoded too, so that the result also fits in
// single-quoted attributes and unquoted CSS url().
template <class Out>
void percentEncode(std::string_view in, std::size_t from, bool normalize, Out& out) {
  // Kept bytes gather in a run and are written together. When normalizing, "a b/c" becomes
  // "a%20b/c"; without it the slash is encoded as well, giving "a%20b%2Fc".
  std::size_t run = 0;
  for (std::size_t i = from; i < in.size(); ++i) {
    if (keepUrlByte(in, i, normalize)) continue;
    out.append(in.data() + run, i - run);
    appendHexByte(static_cast<unsigned char>(in[i]), out);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Allows what descriptors such as " 2x" or " 1.5x" need. Empty metadata passes too, since a
// candidate may be a URL alone.
bool safeSrcsetMetadata(std::string_view s) {
  for (char c : s) {
    if (!isHtmlSpace(c) && !isAlnum(c) && c != '.') return false;
  }
  return true;
}

// Judges each comma-separated candidate by itself, so a refused one does not take the others with
// it. In "a.png 1x, javascript:x 2x" the first is kept, while the second becomes "#" and the
// failsafe without its "2x". White space around a candidate is copied as it stands.
template <class Out>
void escapeSrcset(std::string_view in, Out& out) {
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
      percentEncode(url, 0, true, out);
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
// \u00XX with lower-case hex digits, written to buf.
std::string_view jsUnicodeEscape(unsigned char c, char (&buf)[8]) {
  constexpr const char* hex = text::HexDigits(text::HexCase::Lower);
  buf[0] = '\\';
  buf[1] = 'u';
  buf[2] = '0';
  buf[3] = '0';
  buf[4] = hex[c >> 4];
  buf[5] = hex[c & 15];
  return {buf, 6};
}

template <class Out>
void escapeJs(std::string_view in, Esc kind, Out& out) {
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
      case '"':
      case '\'':
      case '&':
      case '<':
      case '>':
      case '`':
      case 0x7F: rep = jsUnicodeEscape(c, buf); break;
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
          rep = jsUnicodeEscape(c, buf);
        } else if (kind == Esc::JsTemplate && (c == '$' || c == '{' || c == '}')) {
          rep = jsUnicodeEscape(c, buf);
        } else if (kind == Esc::JsRegexp) {
          switch (c) {
            case '$':
            case '(':
            case ')':
            case '*':
            case '+':
            case '-':
            case '.':
            case '?':
            case '[':
            case ']':
            case '^':
            case '{':
            case '|':
            case '}':
              buf[0] = '\\';
              buf[1] = static_cast<char>(c);
              buf[2] = 0;
              rep = buf;
              break;
            default: break;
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

template <class Out>
void appendJsString(std::string_view s, Out& out) {
  out.push_back('"');
  escapeJs(s, Esc::JsString, out);
  out.push_back('"');
}

template <class Out>
void appendJsNumber(double x, Out& out) {
  // Neither infinity nor NaN has a number literal, so both are written as null.
  if (!std::isfinite(x)) {
    out.append("null");
    return;
  }
  char buf[32];
  // Without a format argument to_chars writes the shortest text that reads back as the same
  // double, at most 24 characters, so it cannot run out of room here.
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Declared ahead because the two functions call each other: appendJsDatum passes the elements of a
// container here, and this wraps each in a Datum and calls back. The recursion goes as deep as the
// data is nested.
template <class Out>
void appendJsData(const Value& v, Out& out);

template <class Out>
void appendJsDatum(const Datum& d, Out& out) {
  char buf[24];
  switch (d.kind()) {
    case Kind::Null: out.append("null"); break;
    case Kind::Bool: out.append(d.BoolValue() ? "true" : "false"); break;
    case Kind::Int:
      out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, d.IntValue()).ptr - buf));
      break;
    case Kind::Uint:
      out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, d.UintValue()).ptr - buf));
      break;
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

template <class Out>
void appendJsData(const Value& v, Out& out) {
  appendJsDatum(Datum::Ref(v), out);
}

// Undoes CSS escapes (\26 or \&) so that the filter judges what the browser
// will see.
std::string decodeCss(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is copied, which makes
    // filterCssValue refuse the value.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    ++i;
    if (isHexDigit(s[i])) {
      char32_t r = 0;
      std::size_t n = 0;
      // CSS reads at most six hex digits, which also keeps r from overflowing.
      while (n < 6 && i < s.size() && isHexDigit(s[i])) {
        r = r * 16 + static_cast<char32_t>(s[i] >= 'a' ? s[i] - 'a' + 10 : s[i] >= 'A' ? s[i] - 'A' + 10 : s[i] - '0');
        ++i;
        ++n;
      }
      // One white space character after the digits belongs to the escape and is dropped, with CR
      // LF counting as one. If something else follows, i steps back so that the loop header lands
      // on it: "\26 x" decodes to "&x", and "\26x" does too.
      if (i < s.size() && (isHtmlSpace(s[i]))) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      } else {
        --i;
      }
      // Zero, surrogates and values beyond U+10FFFF are no characters CSS can yield, so they
      // become U+FFFD.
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

template <class Out>
void filterCssValue(std::string_view in, Out& out) {
  std::string decoded = decodeCss(in);
  std::string id;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char c = decoded[i];
    switch (c) {
      case 0:
      case '"':
      case '\'':
      case '(':
      case ')':
      case '/':
      case ';':
      case '@':
      case '[':
      case '\\':
      case ']':
      case '`':
      case '{':
      case '}':
      case '<':
      case '>': out.append(kFailsafe); return;
      case '-':
        if (i > 0 && decoded[i - 1] == '-') {
          out.append(kFailsafe);
          return;
        }
        break;
      default:
        if (isAlnum(c) || c == '_') id.push_back(LowerASCII(c));
    }
  }
  // Letters alone spell the dangerous properties whatever the spacing.
  if (id.find("expression") != std::string::npos || id.find("mozbinding") != std::string::npos) {
    out.append(kFailsafe);
    return;
  }
  out.append(decoded);
}

template <class Out>
void escapeCssString(std::string_view in, Out& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    bool esc = c < 0x20 || c == 0x7F;
    switch (c) {
      case '"':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '+':
      case '/':
      case ':':
      case ';':
      case '<':
      case '>':
      case '\\':
      case '{':
      case '}':
      case '`': esc = true; break;
      default: break;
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

template <class Out>
void escapeText(Esc e, std::string_view in, Out& out) {
  switch (e) {
    case Esc::Comment: return;
    case Esc::Html: return replaceBytes<kHtml>(in, 0, out);
    case Esc::HtmlUnquoted:
      // An empty unquoted value would let the next attribute become its value.
      if (in.empty()) {
        out.append(kFailsafe);
        return;
      }
      return replaceBytes<kHtmlUnquoted>(in, 0, out);
    case Esc::Name: return escapeName(in, out);
    case Esc::UrlFilter:
      if (safeUrl(in)) {
        out.append(in);
      } else {
        out.push_back('#');
        out.append(kFailsafe);
      }
      return;
    case Esc::RawText:
      if (endsRawText(in)) {
        out.append(kFailsafe);
      } else {
        out.append(in);
      }
      return;
    case Esc::UrlListFilter:
    case Esc::UrlListTail:
      if (safeUrlList(in, e == Esc::UrlListTail ? 1 : 0)) {
        out.append(in);
      } else {
        out.push_back('#');
        out.append(kFailsafe);
      }
      return;
    case Esc::CssStringFilter:
      if (safeCssString(in)) {
        out.append(in);
      } else {
        out.append(kFailsafe);
      }
      return;
    case Esc::UrlNormalize: return percentEncode(in, 0, true, out);
    case Esc::UrlEscape: return percentEncode(in, 0, false, out);
    case Esc::Srcset: return escapeSrcset(in, out);
    case Esc::JsValue: return appendJsString(in, out);
    case Esc::JsString:
    case Esc::JsTemplate:
    case Esc::JsRegexp: return escapeJs(in, e, out);
    case Esc::CssValue: return filterCssValue(in, out);
    case Esc::CssString: return escapeCssString(in, out);
  }
}

template <class Out>
void escapeJsValue(const Datum& d, Out& out) {
  // Spaces around a number or keyword keep it from joining the code around
  // it: x-{{.}} with -1 must not become x--1.
  const bool scalar = d.kind() != Kind::String && d.kind() != Kind::Array && d.kind() != Kind::Object;
  // Strings, arrays and objects begin and end with punctuation of their own, so they go without
  // the spaces.
  if (scalar) out.push_back(' ');
  appendJsDatum(d, out);
  if (scalar) out.push_back(' ');
}

}  // namespace

namespace {

bool namesUrl(std::string_view name) {
  return name.find("src") != std::string_view::npos || name.find("uri") != std::string_view::npos ||
         name.find("url") != std::string_view::npos;
}

}  // namespace

AttrKind AttrKindOf(std::string_view name, Element element) {
  const std::string_view full = name;
  if (element == Element::Script && name == "type") return AttrKind::ScriptType;
  if (element == Element::Meta && name == "content") return AttrKind::MetaContent;
  // A script may read data-* attributes by their suffix, so they are
  // judged by it: data-href is a URL.
  if (name.starts_with("data-")) {
    name.remove_prefix(5);
  } else if (auto colon = name.find(':'); colon != std::string_view::npos) {
    if (name.substr(0, colon) == "xmlns") return AttrKind::Url;
    name.remove_prefix(colon + 1);
  }
  if (element == Element::Animation) {
    if (name == "values") return AttrKind::UrlList;
    if (name == "to" || name == "from" || name == "by") return AttrKind::Url;
    if (name == "attributename") return AttrKind::AnimTarget;
  }
  static constexpr std::string_view urls[] = {"action", "archive",    "background", "cite", "classid",  "codebase",
                                              "data",   "formaction", "href",       "icon", "longdesc", "manifest",
                                              "ping",   "poster",     "profile",    "src",  "usemap",   "xmlns"};
  for (auto u : urls) {
    if (name == u) return AttrKind::Url;
  }
  if (name == "srcset" || name == "imagesrcset") return AttrKind::Srcset;
  if (name == "style") return AttrKind::Style;
  if (name == "open") return AttrKind::None;
  if (name.starts_with("on")) return AttrKind::Script;
  // An iframe's srcdoc is a document, not a URL, though its name holds
  // "src" (as do data-srcdoc, x:srcdoc and srcdoc elsewhere, which stay
  // URLs).
  if (element == Element::Iframe && full == "srcdoc") return AttrKind::Srcdoc;
  // Judged on the whole name too: a prefix such as "srcdo:" in "srcdo:c"
  // is no namespace a browser knows.
  return namesUrl(name) || (full.size() != name.size() && namesUrl(full)) ? AttrKind::Url : AttrKind::None;
}

std::string_view EscapeStep(Esc e, std::string_view in, std::string& scratch) {
  std::size_t first;
  switch (e) {
    case Esc::Html:
      first = nextReplaced<kHtml>(in, 0);
      if (first == in.size()) return in;
      scratch.clear();
      replaceBytes<kHtml>(in, first, scratch);
      return scratch;
    case Esc::HtmlUnquoted:
      if (in.empty()) break;
      first = nextReplaced<kHtmlUnquoted>(in, 0);
      if (first == in.size()) return in;
      scratch.clear();
      replaceBytes<kHtmlUnquoted>(in, first, scratch);
      return scratch;
    case Esc::UrlNormalize:
    case Esc::UrlEscape: {
      const bool normalize = e == Esc::UrlNormalize;
      first = firstPercentEncoded(in, normalize);
      if (first == in.size()) return in;
      scratch.clear();
      percentEncode(in, first, normalize, scratch);
      return scratch;
    }
    case Esc::UrlFilter:
      if (safeUrl(in)) return in;
      break;
    case Esc::UrlListFilter:
    case Esc::UrlListTail:
      if (safeUrlList(in, e == Esc::UrlListTail ? 1 : 0)) return in;
      break;
    case Esc::CssStringFilter:
      if (safeCssString(in)) return in;
      break;
    case Esc::RawText:
      if (!endsRawText(in)) return in;
      break;
    default: break;
  }
  scratch.clear();
  EscapeText(e, in, scratch);
  return scratch;
}

void EscapeText(Esc e, std::string_view in, std::string& out) { escapeText(e, in, out); }
void EscapeText(Esc e, std::string_view in, OutBuffer& out) { escapeText(e, in, out); }
namespace {

// Fixes the Esc as a template argument, so that each escaper is a plain function whose address
// TextEscaperOf can return.
template <Esc E>
void escapeAs(std::string_view in, OutBuffer& out) {
  escapeText(E, in, out);
}

}  // namespace

TextEscaper TextEscaperOf(Esc e) {
  switch (e) {
    case Esc::Comment:
    case Esc::JsValue: return nullptr;
    case Esc::Html: return escapeAs<Esc::Html>;
    case Esc::HtmlUnquoted: return escapeAs<Esc::HtmlUnquoted>;
    case Esc::Name: return escapeAs<Esc::Name>;
    case Esc::UrlFilter: return escapeAs<Esc::UrlFilter>;
    case Esc::RawText: return escapeAs<Esc::RawText>;
    case Esc::UrlListFilter: return escapeAs<Esc::UrlListFilter>;
    case Esc::UrlListTail: return escapeAs<Esc::UrlListTail>;
    case Esc::CssStringFilter: return escapeAs<Esc::CssStringFilter>;
    case Esc::UrlNormalize: return escapeAs<Esc::UrlNormalize>;
    case Esc::UrlEscape: return escapeAs<Esc::UrlEscape>;
    case Esc::Srcset: return escapeAs<Esc::Srcset>;
    case Esc::JsString: return escapeAs<Esc::JsString>;
    case Esc::JsTemplate: return escapeAs<Esc::JsTemplate>;
    case Esc::JsRegexp: return escapeAs<Esc::JsRegexp>;
    case Esc::CssValue: return escapeAs<Esc::CssValue>;
    case Esc::CssString: return escapeAs<Esc::CssString>;
  }
  return nullptr;
}

void EscapeJsValue(const Datum& d, std::string& out) { escapeJsValue(d, out); }
void EscapeJsValue(const Datum& d, OutBuffer& out) { escapeJsValue(d, out); }

}  // namespace platform::tmpl
