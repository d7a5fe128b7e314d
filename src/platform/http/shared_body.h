// A body made once and sent as it is to many clients, such as a page kept
// for every reader who sees it alike. Its ETag is computed once and each
// coded form is made once and kept with it, so
// that sending it again costs neither a copy, a hash nor a compression.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http/content_coding.h"

namespace platform::http {

class SharedBody {
 public:
  explicit SharedBody(std::string bytes);

  const std::string& Bytes() const { return bytes_; }
  // ContentETag of the bytes.
  const std::string& ETag() const { return etag_; }
  // The bytes in the coding, made on the first call for it and kept; null
  // when the encoder fails, and then never tried again.
  std::shared_ptr<const std::string> Coded(Coding coding) const;

 private:
  struct Form {
    std::once_flag made;
    std::shared_ptr<const std::string> bytes;
  };

  std::string bytes_;
  std::string etag_;
  mutable std::array<Form, 3> coded_;  // by Coding
};

}  // namespace platform::http
