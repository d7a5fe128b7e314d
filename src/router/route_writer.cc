#include "router/route_writer.h"

#include <charconv>

namespace router {

void RouteWriter::setRouteFields() {
  offered_ = false;
  platform::http::Headers& h = next_.Header();
  h.Set("X-Route-Path", matched_);
  char index[20];
  const auto indexEnd = std::to_chars(index, index + sizeof index, index_).ptr;
  h.Set("X-Route-Index", std::string_view(index, static_cast<std::size_t>(indexEnd - index)));
}

void RouteWriter::noteStatus(int status) {
  status_ = status;
  if (observed_) route_ = next_.Header().Get("X-Route-Index");
}

}  // namespace router
