#include "platform/http/spare_bytes.h"

#include <vector>

namespace platform::http {

namespace {

// Enough for the responses a lane has on their way at once; buffers of
// large responses go back to malloc.
constexpr std::size_t kKept = 32;
constexpr std::size_t kLargest = 16 * 1024;

struct Spares {
  std::vector<std::string> buffers;
  ~Spares();
};
// Set once the thread's spares are gone: buffers given up after that are
// freed as usual.
thread_local bool sparesGone = false;
thread_local Spares spares;
Spares::~Spares() { sparesGone = true; }

}  // namespace

std::string TakeSpareBytes() {
  if (sparesGone || spares.buffers.empty()) return {};
  std::string bytes = std::move(spares.buffers.back());
  spares.buffers.pop_back();
  return bytes;
}

void GiveSpareBytes(std::string&& bytes) {
  if (sparesGone || bytes.capacity() > kLargest || bytes.capacity() <= std::string().capacity() ||
      spares.buffers.size() >= kKept) {
    std::string().swap(bytes);
    return;
  }
  bytes.clear();
  spares.buffers.push_back(std::move(bytes));
}

}  // namespace platform::http
