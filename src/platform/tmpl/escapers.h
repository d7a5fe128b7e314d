// The escaping functions that turn an inserted value into text that is safe
// where it lands. Each appends to out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tmpl/context.h"
#include "platform/tmpl/datum.h"
#include "platform/tmpl/out_buffer.h"

namespace platform::tmpl {

// Replaces a value that cannot be made safe in its context.
inline constexpr std::string_view kFailsafe = "ZgotmplZ";

enum class Esc : std::uint8_t {
  Comment,          // nothing is output
  Html,             // HTML text, RCDATA and quoted attribute values
  RawText,          // raw text (<xmp>, <iframe>...): as it is, unless it could end the element
  HtmlUnquoted,     // unquoted attribute values
  Name,             // attribute names
  UrlFilter,        // a URL's start: only http, https, mailto or no scheme
  UrlListFilter,    // a ';'-separated list of URLs: each as UrlFilter
  UrlListTail,      // the same for each URL after the value's first ';'
  CssStringFilter,  // a CSS string's start: no scheme that runs script
  UrlNormalize,     // URL path: percent-encodes what a URL cannot hold
  UrlEscape,        // URL query or fragment: percent-encodes all but unreserved
  Srcset,           // srcset, candidate by candidate
  JsValue,          // a JS expression: JSON-like literals
  JsString,         // inside a JS '...' or "..." string
  JsTemplate,       // inside a JS `...` template literal
  JsRegexp,         // inside a JS regular expression literal
  CssValue,         // a CSS value: safe tokens only
  CssString,        // inside a CSS string or url()
};

// The escapers an action applies, first to last.
struct Chain {
  std::uint8_t size = 0;
  std::array<Esc, 4> steps{};
  void Add(Esc e) { steps[size++] = e; }
  bool operator==(const Chain& o) const {
    if (size != o.size) return false;
    for (std::uint8_t i = 0; i < size; ++i) {
      if (steps[i] != o.steps[i]) return false;
    }
    return true;
  }
};

void EscapeText(Esc e, std::string_view in, std::string& out);
void EscapeText(Esc e, std::string_view in, OutBuffer& out);
// The same escaping as EscapeText, for a step inside a chain: returns in
// itself where e leaves it unchanged, else the escaped text, written to
// scratch (which in must not view).
std::string_view EscapeStep(Esc e, std::string_view in, std::string& scratch);
// The escaper of a one-step chain over text, chosen once so that printing
// costs no dispatch on the step; null for the steps that do not take text
// (JsValue, Comment).
using TextEscaper = void (*)(std::string_view in, OutBuffer& out);
TextEscaper TextEscaperOf(Esc e);
void EscapeJsValue(const Datum& d, std::string& out);
void EscapeJsValue(const Datum& d, OutBuffer& out);

// The kind of an attribute's value, judged from its (lower-case) name.
AttrKind AttrKindOf(std::string_view name, Element element);

}  // namespace platform::tmpl
