#include "router/generate/generate.h"

#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/log/log.h"
#include "platform/text/hex.h"

namespace generate {

namespace {

ssize_t kernelRandom(void* buffer, std::size_t length) { return getrandom(buffer, length, 0); }

std::atomic<RandomSource> source{kernelRandom};

// getrandom(2) blocks only until the pool is first seeded, and requests of
// up to 256 bytes are never cut short; the loop covers EINTR and other
// sources' short reads.
void fillRandom(std::span<unsigned char> out) {
  const RandomSource read = source.load(std::memory_order_relaxed);
  std::size_t done = 0;
  while (done < out.size()) {
    errno = 0;
    ssize_t n = read(out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const char* why = n == 0 ? "it gave no bytes" : std::strerror(errno);
      platform::log::Fatalf("generate: the random source failed ({}); no identifier can be made", why);
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string hex(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) platform::text::AppendHexByte(out, b, platform::text::HexCase::Lower);
  return out;
}

}  // namespace

void SetRandomSource(RandomSource replacement) {
  source.store(replacement != nullptr ? replacement : kernelRandom, std::memory_order_relaxed);
}

std::string ID() {
  std::array<unsigned char, 12> bytes{};
  auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(nanos));
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits & 0xff);
    bits >>= 8;
  }
  fillRandom(std::span(bytes).subspan(8));
  return hex(bytes);
}

std::string SessionID() {
  std::array<unsigned char, 24> bytes{};
  fillRandom(bytes);
  return hex(bytes);
}

}  // namespace generate
