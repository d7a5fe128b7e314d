// A response writer that passes everything on and remembers the status and
// the route index of the response, for a router's observer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/response_writer.h"

namespace router {

class ObservedWriter final : public platform::http::ResponseWriter {
 public:
  explicit ObservedWriter(platform::http::ResponseWriter& next) : next_(next) {}

  platform::http::Headers& Header() override { return next_.Header(); }
  void WriteHeader(int status) override {
    note(status);
    next_.WriteHeader(status);
  }
  bool Write(std::string_view bytes) override {
    note(200);
    return next_.Write(bytes);
  }
  bool WriteFile(std::shared_ptr<const platform::http::OpenFile> file, std::uint64_t offset,
                 std::uint64_t length) override {
    note(200);
    return next_.WriteFile(std::move(file), offset, length);
  }
  bool WriteShared(std::shared_ptr<const platform::http::SharedBody> body) override {
    note(200);
    return next_.WriteShared(std::move(body));
  }

  // 200 when nothing was written: the empty answer the server then sends.
  int Status() const { return status_ != 0 ? status_ : 200; }
  const std::string& Route() const { return route_; }

 private:
  // The first status counts, as for the server's writer; the route header
  // is set by then.
  void note(int status) {
    if (status_ != 0) return;
    status_ = status;
    route_ = next_.Header().Get("X-Route-Index");
  }

  platform::http::ResponseWriter& next_;
  int status_ = 0;
  std::string route_;
};

}  // namespace router
