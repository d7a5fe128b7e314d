// The response writer a router hands its routes. It passes everything on,
// setting X-Route-Path and X-Route-Index for the route being tried just
// before the handler first touches the response, so that a route that
// declines without looking at it costs nothing. For the router's observer
// it remembers the status and route index of the response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/response_writer.h"

namespace router {

class RouteWriter final : public platform::http::ResponseWriter {
 public:
  // observed: whether Route() is wanted, which costs a lookup.
  RouteWriter(platform::http::ResponseWriter& next, bool observed) : next_(next), observed_(observed) {}

  // The route now offered the request: matched is its prefix as the path
  // has it (a view into the request's path, which routes leave as it is),
  // index its place among the routes. Its fields replace those of an
  // earlier route on the first touch of the response.
  void Offer(std::string_view matched, std::size_t index) {
    matched_ = matched;
    index_ = index;
    offered_ = true;
  }
  // Sets the fields of the route last offered, if they are not set yet:
  // for a handler that answered without touching the response, and for the
  // router's own 404.
  void Settle() {
    if (offered_) setRouteFields();
  }

  platform::http::Headers& Header() override {
    Settle();
    return next_.Header();
  }
  void WriteHeader(int status) override {
    touch(status);
    next_.WriteHeader(status);
  }
  bool Write(std::string_view bytes) override {
    touch(200);
    return next_.Write(bytes);
  }
  bool WriteFile(std::shared_ptr<const platform::http::OpenFile> file, std::uint64_t offset,
                 std::uint64_t length) override {
    touch(200);
    return next_.WriteFile(std::move(file), offset, length);
  }
  bool WriteBuffer(std::shared_ptr<const std::string> bytes) override {
    touch(200);
    return next_.WriteBuffer(std::move(bytes));
  }
  bool WriteShared(std::shared_ptr<const platform::http::SharedBody> body) override {
    touch(200);
    return next_.WriteShared(std::move(body));
  }

  // 200 when nothing was written: the empty answer the server then sends.
  int Status() const { return status_ != 0 ? status_ : 200; }
  // The X-Route-Index of the response when its status was given, if
  // observed; "" when no route matched or nothing was written.
  const std::string& Route() const { return route_; }

 private:
  void setRouteFields();
  // The first status counts, as for the server's writer.
  void touch(int status) {
    Settle();
    if (status_ == 0) noteStatus(status);
  }
  void noteStatus(int status);

  platform::http::ResponseWriter& next_;
  const bool observed_;
  bool offered_ = false;
  std::string_view matched_;
  std::size_t index_ = 0;
  int status_ = 0;
  std::string route_;
};

}  // namespace router
