#include "server/config/addresses.h"

namespace config {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool hexDigit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool wellFormedName(std::string_view host) {
  if (host.empty()) return false;
  std::size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (letter(c) || digit(c) || c == '-') {
      ++label;
    } else {
      return false;
    }
  }
  return label > 0;
}

bool wellFormedIPv6(std::string_view inside) {
  if (inside.size() < 2) return false;
  for (char c : inside)
    if (!hexDigit(c) && c != ':' && c != '.') return false;
  return inside.find(':') != std::string_view::npos;
}

bool wellFormedPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (!digit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

}  // namespace

bool WellFormedHostPort(std::string_view hostPort) {
  std::string_view host = hostPort;
  std::string_view port;
  bool hasPort = false;
  if (hostPort.starts_with('[')) {
    auto close = hostPort.find(']');
    if (close == std::string_view::npos || !wellFormedIPv6(hostPort.substr(1, close - 1))) return false;
    std::string_view rest = hostPort.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    return wellFormedPort(rest.substr(1));
  }
  if (auto colon = hostPort.rfind(':'); colon != std::string_view::npos) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
    hasPort = true;
  }
  return wellFormedName(host) && (!hasPort || wellFormedPort(port));
}

platform::Result<void> CheckSiteURL(std::string_view url) {
  if (url.empty()) return {};
  auto fail = [&] {
    return platform::Fail("server.url \"" + std::string(url) +
                          "\" is not http:// or https://, a host[:port] and an optional path");
  };
  std::string_view rest;
  if (url.starts_with("http://"))
    rest = url.substr(7);
  else if (url.starts_with("https://"))
    rest = url.substr(8);
  else
    return fail();
  if (rest.find_first_of("?#") != std::string_view::npos) return fail();
  auto slash = rest.find('/');
  if (!WellFormedHostPort(rest.substr(0, slash))) return fail();
  if (slash != std::string_view::npos)
    for (char c : rest.substr(slash))
      if (static_cast<unsigned char>(c) <= ' ' || c == '\\' || c == '"' || c == '<' || c == '>' || c == '{' || c == '}')
        return fail();
  return {};
}

platform::Result<void> CheckPageURL(std::string_view pattern) {
  if (pattern.empty() || pattern.find("{id}") != std::string_view::npos) return {};
  return platform::Fail("view.pageURL \"" + std::string(pattern) + "\" has no {id} for the page's id");
}

}  // namespace config
