#include "platform/http/shared_body.h"

#include <utility>

#include "platform/http/compress.h"
#include "platform/http/etag.h"

namespace platform::http {

SharedBody::SharedBody(std::string bytes) : bytes_(std::move(bytes)), etag_(ContentETag(bytes_)) {}

std::shared_ptr<const std::string> SharedBody::Coded(Coding coding) const {
  Form& form = coded_.at(static_cast<std::size_t>(coding));
  // Only the first readers after the page changed wait for it.
  std::call_once(form.made, [&] {
    if (auto made = Compress(coding, bytes_)) form.bytes = std::make_shared<const std::string>(std::move(*made));
  });
  return form.bytes;
}

}  // namespace platform::http
