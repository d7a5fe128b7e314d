#include "platform/http/request.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/params_view.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>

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

Result<void> Request::SetTarget(std::string_view t) {
  auto parsed = urls::parse_origin_form(t);
  if (!parsed) parsed = urls::parse_absolute_uri(t);
  if (!parsed) return Fail("invalid request target: " + parsed.error().message());
  target.assign(t);
  path = parsed->path();
  if (path.empty()) path = "/";
  rawQuery = parsed->encoded_query();
  return {};
}

namespace {

// Adds the pairs of a URL-encoded text, "+" meaning a space. The text is
// validated first because the decoding view throws on bad escapes.
Result<void> addEncoded(Values& form, std::string_view encoded) {
  if (encoded.empty()) return {};
  auto valid = urls::parse_query(encoded);
  if (!valid) return Fail(valid.error().message());
  urls::params_view params(encoded, urls::encoding_opts(true));
  for (auto p : params) form.Add(p.key, p.value);
  return {};
}

bool isFormBody(const Request& r) {
  if (r.method != "POST" && r.method != "PUT" && r.method != "PATCH") return false;
  std::string_view type = r.header.Get("Content-Type");
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return EqualFold(type, "application/x-www-form-urlencoded");
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<void> Request::ParseForm() {
  if (formParsed_) return {};
  formParsed_ = true;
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
  for (std::string_view line : header.Values("Cookie")) {
    while (!line.empty()) {
      auto semi = line.find(';');
      std::string_view part = trimSpace(line.substr(0, semi));
      line = semi == std::string_view::npos ? std::string_view{} : line.substr(semi + 1);
      auto eq = part.find('=');
      if (eq == std::string_view::npos || trimSpace(part.substr(0, eq)) != name) continue;
      std::string_view value = trimSpace(part.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return std::nullopt;
}

}  // namespace platform::http
