// A function's output and the escapers after it folded into one rewrite of
// each byte, worked out at parse time, for a function and escapers that
// each treat every byte alone: printing then takes one pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/tmpl/escapers.h"
#include "platform/tmpl/out_buffer.h"

namespace platform::tmpl {

class ByteMap {
 public:
  // pathsegment, then chain; nothing when a step of the chain looks at more
  // than one byte at a time (or at the whole text, as an empty one).
  static std::optional<ByteMap> PathSegment(const Chain& chain);

  // Writes what in becomes.
  void Write(std::string_view in, OutBuffer& out) const {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    // Most text keeps every byte: find the first that changes four at a time.
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      if ((size_[p[i]] | size_[p[i + 1]] | size_[p[i + 2]] | size_[p[i + 3]]) != 0) break;
    }
    std::size_t run = 0;
    for (; i < n; ++i) {
      const std::uint8_t n = size_[p[i]];
      if (n == 0) continue;
      out.append(in.data() + run, i - run);
      out.append(text_[p[i]].data(), n);
      run = i + 1;
    }
    out.append(in.data() + run, n - run);
  }

 private:
  static constexpr std::size_t kLongest = 15;

  // 0 where a byte stays itself.
  std::array<std::uint8_t, 256> size_{};
  std::array<std::array<char, kLongest>, 256> text_{};
};

}  // namespace platform::tmpl
