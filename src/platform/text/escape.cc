#include "platform/text/escape.h"

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace platform::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Calls each(rune, bytes) for every character of text in turn; a byte that
// is not part of valid UTF-8 comes as U+FFFD on its own.
template <class Each>
void forEachRune(std::string_view text, Each each) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t rune;
    std::size_t n = DecodeRune(text, i, rune);
    if (n == 0) {
      each(U'\uFFFD', kReplacement);
      ++i;
      continue;
    }
    each(rune, text.substr(i, n));
    i += n;
  }
}

}  // namespace

void AppendXML(std::string& out, std::string_view text) {
  forEachRune(text, [&](char32_t rune, std::string_view bytes) {
    switch (rune) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // As references, or a parser would read a line break in an attribute
      // as a space and a carriage return anywhere as a line feed.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        if (rune >= 0x20 && rune != 0xFFFE && rune != 0xFFFF) out += bytes;
    }
  });
}

void AppendJSONString(std::string& out, std::string_view text) {
  out.push_back('"');
  forEachRune(text, [&](char32_t rune, std::string_view bytes) {
    switch (rune) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (rune < 0x20) {
          out += "\\u00";
          AppendHexByte(out, static_cast<unsigned char>(rune), HexCase::Lower);
        } else {
          out += bytes;
        }
    }
  });
  out.push_back('"');
}

void AppendHTML(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

}  // namespace platform::text
