#include "platform/http/spare_bytes.h"

#include "platform/spares.h"

namespace platform::http {

namespace {

// Enough for the responses a lane has on their way at once; buffers of
// large responses go back to malloc.
constexpr std::size_t kKept = 32;
constexpr std::size_t kLargest = 16 * 1024;

using SpareBuffers = platform::Spares<std::string, kKept>;

}  // namespace

std::string TakeSpareBytes() {
  if (auto spare = SpareBuffers::Take()) return std::move(*spare);
  return {};
}

void GiveSpareBytes(std::string&& bytes) {
  if (bytes.capacity() <= kLargest && bytes.capacity() > std::string().capacity()) {
    bytes.clear();
    if (SpareBuffers::Keep(std::move(bytes))) return;
  }
  std::string().swap(bytes);
}

}  // namespace platform::http
