#include "controllers/same_site.h"

#include <string_view>

#include "platform/text/ascii.h"

namespace controllers {

namespace {

// "example.org:8443" of "https://example.org:8443/path"; empty when the text
// has no scheme.
std::string_view authorityOf(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  return url.substr(0, url.find('/'));
}

// The address without its port: "127.0.0.1" of "127.0.0.1:5000", "::1" of
// "[::1]:5000".
std::string_view hostOf(std::string_view address) {
  if (address.starts_with('[')) return address.substr(1, address.find(']') - 1);
  return address.substr(0, address.rfind(':'));
}

bool sameText(std::string_view a, std::string_view b) { return !a.empty() && platform::text::EqualFoldASCII(a, b); }

}  // namespace

bool FromAnotherSite(const router::Request& r, const config::Server& settings) {
  if (!r.header.Has("Origin")) return false;
  // "null" (a sandboxed frame, a file) has no authority and is refused.
  std::string_view origin = authorityOf(r.header.Get("Origin"));
  return !sameText(origin, r.header.Get("Host")) && !sameText(origin, authorityOf(settings.URL));
}

bool OverHTTPS(const router::Request& r, const config::Server& settings) {
  if (platform::text::ToLowerASCII(settings.URL).starts_with("https://")) return true;
  return !settings.Proxy.empty() && hostOf(r.remoteAddr) == settings.Proxy &&
         platform::text::EqualFoldASCII(r.header.Get("X-Forwarded-Proto"), "https");
}

}  // namespace controllers
