// The configuration decoder on arbitrary bytes, handed over in two pieces so
// that values cut across reads are exercised too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/config/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  std::string_view pieces[] = {all.substr(0, cut), all.substr(cut), {}};
  int next = 0;
  config::Config target;
  (void)config::Decode([&]() -> platform::Result<std::string_view> { return pieces[next < 2 ? next++ : 2]; },
                       target);
  return 0;
}
