#include "controllers/site_url.h"

#include "controllers/list_links.h"
#include "server/config/addresses.h"
#include "server/server/server.h"

namespace controllers {

namespace {
constexpr std::string_view kSlot = "{id}";
}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> SplitPageURL(std::string_view pattern) {
  auto at = pattern.find(kSlot);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{pattern.substr(0, at), pattern.substr(at + kSlot.size())};
}

std::string PageAddress(std::string_view pattern, std::string_view id) {
  auto parts = SplitPageURL(pattern);
  if (!parts) return std::string(pattern);
  std::string out(parts->first);
  out += PathSegment(id);
  out += parts->second;
  return out;
}

std::optional<std::string> PublicRoot(const router::Request& r) {
  if (const std::string& url = server::Main.Config.Server.URL; !url.empty()) return url;
  std::string_view host = r.header.Get("Host");
  if (!config::WellFormedHostPort(host)) return std::nullopt;
  return "http://" + std::string(host);
}

}  // namespace controllers
