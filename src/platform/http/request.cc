#include "platform/http/request.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/text/ascii.h"
#include "platform/text/copy_into.h"
#include "platform/text/trim.h"
#include "platform/text/words.h"

namespace platform::http {

namespace urls = boost::urls;

std::string_view Values::Get(std::string_view name) const {
  for (const auto& [n, v] : pairs_)
    if (n == name) return v;
  return {};
}

bool Values::Has(std::string_view name) const {
  for (const auto& [n, v] : pairs_)
    if (n == name) return true;
  return false;
}

namespace {

// Bytes that cannot stand in a request line: the controls, space and DEL.
bool isControlOrSpace(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// Whether the text holds such a byte, eight bytes at a time past the first
// eight.
bool hasControlOrSpace(std::string_view t) {
  if (t.size() < 8) {
    for (unsigned char c : t)
      if (isControlOrSpace(c)) return true;
    return false;
  }
  return !text::words::EveryWord(t, [](std::uint64_t x) { return text::words::BelowOrDEL(x, 0x21) == 0; });
}

// The origin-form part ("/path?query", or "" or "?query") of an absolute-form
// target "scheme://authority...", or nothing when the target has no such start.
std::optional<std::string_view> afterAuthority(std::string_view t) {
  auto colon = t.find("://");
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = t[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && (i == 0 || !other)) return std::nullopt;
  }
  std::string_view rest = t.substr(colon + 3);
  std::size_t end = rest.find_first_of("/?");
  if (end == 0 || rest.empty()) return std::nullopt;  // no host
  return end == std::string_view::npos ? std::string_view{} : rest.substr(end);
}

}  // namespace

// Browsers and tools send bytes that the strict URL grammar leaves out ("|",
// "[", "^", "{", backquotes, raw UTF-8): they are taken as they are. Only what
// cannot be a target at all is refused, and the query is not looked into
// here: its broken pairs are skipped when the form is parsed.
Result<void> Request::SetTarget(std::string_view t) {
  if (hasControlOrSpace(t)) return Fail("invalid request target: control byte or space");
  std::string_view rest = t;
  if (!t.starts_with('/')) {
    auto origin = afterAuthority(t);
    if (!origin) return Fail("invalid request target: not a path");
    rest = *origin;
  }
  std::size_t mark = rest.find('?');
  std::string_view rawPath = rest.substr(0, mark);
  // Most paths hold no escape at all and are their own decoding.
  if (rawPath.find('%') == std::string_view::npos) {
    text::CopyInto(path, rawPath);
  } else {
    auto encodedPath = urls::make_pct_string_view(rawPath);
    if (!encodedPath) return Fail("invalid request target: " + encodedPath.error().message());
    path = encodedPath->decode();
  }
  text::CopyInto(target, t);
  if (path.empty()) path = "/";
  if (mark == std::string_view::npos)
    rawQuery.clear();
  else
    text::CopyInto(rawQuery, rest.substr(mark + 1));
  return {};
}

namespace {

// Adds the pairs of a URL-encoded text, "+" meaning a space. A pair whose
// name or value holds a bad escape is skipped and the others are kept; the
// first such fault is reported.
Result<void> addEncoded(Values& form, std::string_view encoded) {
  Result<void> result;
  const urls::encoding_opts plusIsSpace(true);
  while (!encoded.empty()) {
    std::size_t amp = encoded.find('&');
    std::string_view pair = encoded.substr(0, amp);
    encoded = amp == std::string_view::npos ? std::string_view{} : encoded.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    auto name = urls::make_pct_string_view(pair.substr(0, eq));
    auto value = urls::make_pct_string_view(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!name || !value) {
      if (result) result = Fail((name ? value : name).error().message());
      continue;
    }
    form.Add(name->decode(plusIsSpace), value->decode(plusIsSpace));
  }
  return result;
}

bool isFormBody(const Request& r) {
  if (r.method != "POST" && r.method != "PUT" && r.method != "PATCH") return false;
  std::string_view type = r.header.Get("Content-Type");
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return text::EqualFoldASCII(type, "application/x-www-form-urlencoded");
}

}  // namespace

Result<void> Request::ParseForm() {
  if (formParsed_) return {};
  formParsed_ = true;
  // Most requests are reads with no query: nothing to parse.
  if (rawQuery.empty() && body.empty()) return {};
  Result<void> bodyResult;
  if (isFormBody(*this) && !bodyTooLarge) bodyResult = addEncoded(form, body);
  auto queryResult = addEncoded(form, rawQuery);
  return bodyResult ? queryResult : bodyResult;
}

std::string_view Request::FormValue(std::string_view name) {
  (void)ParseForm();
  return form.Get(name);
}

std::optional<std::string> Request::Cookie(std::string_view name) const {
  constexpr std::string_view kCookie = "Cookie";
  for (const auto& [field, value] : header) {
    // The length first: a browser sends a dozen fields, seldom of six bytes.
    if (field.size() != kCookie.size() || !text::EqualFoldASCII(field, kCookie)) continue;
    std::string_view line = value;
    while (!line.empty()) {
      auto semi = line.find(';');
      std::string_view part = text::TrimBlanks(line.substr(0, semi));
      line = semi == std::string_view::npos ? std::string_view{} : line.substr(semi + 1);
      auto eq = part.find('=');
      if (eq == std::string_view::npos || text::TrimBlanks(part.substr(0, eq)) != name) continue;
      std::string_view value = text::TrimBlanks(part.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return std::nullopt;
}

}  // namespace platform::http
