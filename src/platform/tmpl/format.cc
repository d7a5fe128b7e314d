#include "platform/tmpl/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/text/utf8.h"
#include "platform/tmpl/record.h"

namespace platform::tmpl {

using text::AppendRune;
using text::DecodeRune;

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Null: return "nil";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Uint: return "uint";
    case Kind::Double: return "float64";
    case Kind::String: return "string";
    case Kind::Array: return "list";
    case Kind::Object: return "map";
  }
  return "?";
}

namespace {

template <class T>
void appendInt(T v, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Shortest round-trip digits of |x| and the decimal exponent of the first.
struct Digits {
  std::string digits;
  int exp = 0;
};

Digits shortestDigits(double x) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  Digits d;
  auto e = s.find('e');
  for (char c : s.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), d.exp);
  return d;
}

void appendExponent(int exp, std::string& out) {
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) out.push_back('0');
  appendInt(exp, out);
}

bool isNonFinite(double x, std::string& out) {
  if (std::isnan(x)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(x)) {
    out += x > 0 ? "+Inf" : "-Inf";
    return true;
  }
  return false;
}

// \xHH or \uHHHH in lower-case hex.
void appendHexEscape(char kind, unsigned v, int digits, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(kind);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(v >> shift) & 15]);
}

void appendQuotedRune(char32_t r, std::string& out) {
  out.push_back('\'');
  if (r == '\'') {
    out += "\\'";
  } else if (r == '\\') {
    out += "\\\\";
  } else if (r < 0x20 || r == 0x7F) {
    appendHexEscape('x', static_cast<unsigned>(r), 2, out);
  } else {
    AppendRune(r, out);
  }
  out.push_back('\'');
}

}  // namespace

void AppendFloat(double x, std::string& out) {
  if (isNonFinite(x, out)) return;
  if (x == 0) {
    out += std::signbit(x) ? "-0" : "0";
    return;
  }
  Digits d = shortestDigits(x);
  if (x < 0) out.push_back('-');
  if (d.exp < -4 || d.exp >= 6) {
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    appendExponent(d.exp, out);
    return;
  }
  if (d.exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exp - 1), '0');
    out += d.digits;
    return;
  }
  const auto intDigits = static_cast<std::size_t>(d.exp) + 1;
  if (d.digits.size() <= intDigits) {
    out += d.digits;
    out.append(intDigits - d.digits.size(), '0');
  } else {
    out.append(d.digits, 0, intDigits);
    out.push_back('.');
    out.append(d.digits, intDigits);
  }
}

void AppendQuoted(std::string_view s, std::string& out) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    char32_t r;
    std::size_t n = DecodeRune(s, i, r);
    if (n == 0) {
      appendHexEscape('x', static_cast<unsigned char>(s[i]), 2, out);
      ++i;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (r < 0x20 || r == 0x7F) {
          appendHexEscape('x', static_cast<unsigned>(r), 2, out);
        } else if ((r >= 0x80 && r < 0xA0) || r == 0x2028 || r == 0x2029 || r == 0xFEFF) {
          appendHexEscape('u', static_cast<unsigned>(r), 4, out);
        } else {
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  out.push_back('"');
}

void AppendJson(const Value& v, std::string& out) { AppendPlain(Datum::Ref(v), out); }

void AppendPlain(const Datum& d, std::string& out) {
  if (d.IsRecord()) {
    AppendJson(ToJson(d), out);
    return;
  }
  switch (d.kind()) {
    case Kind::Null: out += "<nil>"; break;
    case Kind::Bool: out += d.BoolValue() ? "true" : "false"; break;
    case Kind::Int: appendInt(d.IntValue(), out); break;
    case Kind::Uint: appendInt(d.UintValue(), out); break;
    case Kind::Double: AppendFloat(d.DoubleValue(), out); break;
    case Kind::String: out.append(d.Str()); break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : d.Array()) {
        if (!first) out.push_back(' ');
        first = false;
        AppendJson(e, out);
      }
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      std::vector<const boost::json::key_value_pair*> members;
      for (const auto& kv : d.Object()) members.push_back(&kv);
      std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->key() < b->key(); });
      out += "map[";
      bool first = true;
      for (const auto* kv : members) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(kv->key());
        out.push_back(':');
        AppendJson(kv->value(), out);
      }
      out.push_back(']');
      break;
    }
  }
}

void Sprint(std::span<const Datum> args, std::string& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && args[i].kind() != Kind::String && args[i - 1].kind() != Kind::String) out.push_back(' ');
    AppendPlain(args[i], out);
  }
}

namespace {

struct Spec {
  bool minus = false, plus = false, space = false, zero = false, sharp = false;
  int width = -1;
  int precision = -1;
  char verb = 'v';
};

std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Pads body to the width; numbers pad with zeros after their sign when asked.
void pad(const Spec& spec, std::string_view body, bool numeric, std::string& out) {
  const std::size_t len = runeCount(body);
  const std::size_t width = spec.width < 0 ? 0 : static_cast<std::size_t>(spec.width);
  if (len >= width) {
    out.append(body);
    return;
  }
  const std::size_t fill = width - len;
  if (spec.minus) {
    out.append(body);
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    std::size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    out.append(body.substr(0, sign));
    out.append(fill, '0');
    out.append(body.substr(sign));
  } else {
    out.append(fill, ' ');
    out.append(body);
  }
}

void badVerb(const Spec& spec, const Datum& d, std::string& out) {
  out += "%!";
  out.push_back(spec.verb);
  out.push_back('(');
  out += KindName(d.kind());
  out.push_back('=');
  AppendPlain(d, out);
  out.push_back(')');
}

bool integral(const Datum& d, std::int64_t& i, std::uint64_t& u, bool& isUnsigned) {
  isUnsigned = false;
  if (d.kind() == Kind::Int) {
    i = d.IntValue();
    return true;
  }
  if (d.kind() == Kind::Uint) {
    u = d.UintValue();
    isUnsigned = true;
    return true;
  }
  if (d.kind() == Kind::Double) {
    double x = d.DoubleValue();
    if (std::trunc(x) == x && std::fabs(x) < 9.2e18) {
      i = static_cast<std::int64_t>(x);
      return true;
    }
  }
  return false;
}

void signPrefix(const Spec& spec, bool negative, std::string& body) {
  if (negative)
    body.push_back('-');
  else if (spec.plus)
    body.push_back('+');
  else if (spec.space)
    body.push_back(' ');
}

void formatInteger(const Spec& spec, const Datum& d, std::string& out) {
  std::int64_t i = 0;
  std::uint64_t u = 0;
  bool isUnsigned;
  if (!integral(d, i, u, isUnsigned)) return badVerb(spec, d, out);
  bool negative = !isUnsigned && i < 0;
  std::uint64_t mag = isUnsigned ? u : (negative ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i));
  std::string body;
  signPrefix(spec, negative, body);
  char buf[24];
  int base = spec.verb == 'd' ? 10 : 16;
  if (base == 16 && spec.sharp) body += spec.verb == 'X' ? "0X" : "0x";
  auto r = std::to_chars(buf, buf + sizeof buf, mag, base);
  std::string digits(buf, r.ptr);
  if (spec.verb == 'X')
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  if (spec.precision >= 0 && digits.size() < static_cast<std::size_t>(spec.precision)) {
    digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
  }
  body += digits;
  pad(spec, body, spec.precision < 0, out);
}

void formatFloat(const Spec& spec, const Datum& d, std::string& out) {
  double x;
  if (d.kind() == Kind::Double)
    x = d.DoubleValue();
  else if (d.kind() == Kind::Int)
    x = static_cast<double>(d.IntValue());
  else if (d.kind() == Kind::Uint)
    x = static_cast<double>(d.UintValue());
  else
    return badVerb(spec, d, out);
  std::string body;
  if (std::isnan(x) || std::isinf(x)) {
    isNonFinite(x, body);
    Spec s = spec;
    s.zero = false;
    pad(s, body, false, out);
    return;
  }
  signPrefix(spec, std::signbit(x), body);
  if (spec.verb == 'g' && spec.precision < 0) {
    std::string plain;
    AppendFloat(std::fabs(x), plain);
    body += plain;
  } else {
    // to_chars with a precision prints as %.*f, %.*e and %.*g do.
    const auto format = spec.verb == 'f'   ? std::chars_format::fixed
                        : spec.verb == 'e' ? std::chars_format::scientific
                                           : std::chars_format::general;
    const int precision = spec.precision < 0 ? 6 : std::min(spec.precision, 60);
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), format, precision);
    body.append(buf, r.ptr);
  }
  pad(spec, body, true, out);
}

void formatText(const Spec& spec, const Datum& d, std::string& out) {
  std::string text;
  if (d.kind() != Kind::String) AppendPlain(d, text);
  std::string_view s = d.kind() == Kind::String ? d.Str() : std::string_view(text);
  if (spec.precision >= 0) {
    std::size_t runes = 0, i = 0;
    while (i < s.size() && runes < static_cast<std::size_t>(spec.precision)) {
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
      ++runes;
    }
    s = s.substr(0, i);
  }
  pad(spec, s, false, out);
}

void formatHexText(const Spec& spec, std::string_view s, std::string& out) {
  static constexpr char lower[] = "0123456789abcdef";
  static constexpr char upper[] = "0123456789ABCDEF";
  const char* digits = spec.verb == 'X' ? upper : lower;
  std::string body;
  if (spec.sharp) body += spec.verb == 'X' ? "0X" : "0x";
  for (unsigned char c : s) {
    body.push_back(digits[c >> 4]);
    body.push_back(digits[c & 15]);
  }
  pad(spec, body, false, out);
}

void formatOne(const Spec& spec, const Datum& d, std::string& out) {
  switch (spec.verb) {
    case 'v':
      if (d.kind() == Kind::Double)
        return formatFloat(
            Spec{spec.minus, spec.plus, spec.space, spec.zero, spec.sharp, spec.width, spec.precision, 'g'}, d, out);
      if (d.kind() == Kind::Int || d.kind() == Kind::Uint)
        return formatInteger(
            Spec{spec.minus, spec.plus, spec.space, spec.zero, spec.sharp, spec.width, spec.precision, 'd'}, d, out);
      return formatText(spec, d, out);
    case 's':
      if (d.kind() != Kind::String) return badVerb(spec, d, out);
      return formatText(spec, d, out);
    case 'q': {
      std::string body;
      if (d.kind() == Kind::String) {
        AppendQuoted(d.Str(), body);
      } else if (d.kind() == Kind::Int && d.IntValue() >= 0 && d.IntValue() <= 0x10FFFF) {
        appendQuotedRune(static_cast<char32_t>(d.IntValue()), body);
      } else {
        return badVerb(spec, d, out);
      }
      return pad(spec, body, false, out);
    }
    case 'd': return formatInteger(spec, d, out);
    case 'x':
    case 'X':
      if (d.kind() == Kind::String) return formatHexText(spec, d.Str(), out);
      return formatInteger(spec, d, out);
    case 'f':
    case 'e':
    case 'g': return formatFloat(spec, d, out);
    case 't':
      if (d.kind() != Kind::Bool) return badVerb(spec, d, out);
      return pad(spec, d.BoolValue() ? "true" : "false", false, out);
    case 'c': {
      if (d.kind() != Kind::Int || d.IntValue() < 0 || d.IntValue() > 0x10FFFF) return badVerb(spec, d, out);
      std::string body;
      AppendRune(static_cast<char32_t>(d.IntValue()), body);
      return pad(spec, body, false, out);
    }
    default: return badVerb(spec, d, out);
  }
}

int readNumber(std::string_view f, std::size_t& i) {
  int n = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    n = std::min(n * 10 + (f[i] - '0'), 100000);
    ++i;
  }
  return n;
}

}  // namespace

void Sprintf(std::string_view f, std::span<const Datum> args, std::string& out) {
  std::size_t arg = 0;
  for (std::size_t i = 0; i < f.size();) {
    auto pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, pct - i));
    i = pct + 1;
    Spec spec;
    for (; i < f.size(); ++i) {
      char c = f[i];
      if (c == '-')
        spec.minus = true;
      else if (c == '+')
        spec.plus = true;
      else if (c == ' ')
        spec.space = true;
      else if (c == '0')
        spec.zero = true;
      else if (c == '#')
        spec.sharp = true;
      else
        break;
    }
    if (i < f.size() && f[i] >= '1' && f[i] <= '9') spec.width = readNumber(f, i);
    if (i < f.size() && f[i] == '.') {
      ++i;
      spec.precision = readNumber(f, i);
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // A verb may be any character; take the whole UTF-8 sequence so that
    // the output stays valid text.
    std::size_t verbLen = 1;
    while (i + verbLen < f.size() && (static_cast<unsigned char>(f[i + verbLen]) & 0xC0) == 0x80) ++verbLen;
    std::string_view verb = f.substr(i, verbLen);
    i += verbLen;
    if (verb == "%") {
      out.push_back('%');
      continue;
    }
    if (arg >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    if (verbLen != 1) {
      out += "%!";
      out += verb;
      out.push_back('(');
      out += KindName(args[arg].kind());
      out.push_back('=');
      AppendPlain(args[arg], out);
      out.push_back(')');
      ++arg;
      continue;
    }
    spec.verb = verb[0];
    formatOne(spec, args[arg++], out);
  }
  if (arg < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = arg; k < args.size(); ++k) {
      if (k > arg) out += ", ";
      out += KindName(args[k].kind());
      out.push_back('=');
      AppendPlain(args[k], out);
    }
    out.push_back(')');
  }
}

}  // namespace platform::tmpl
