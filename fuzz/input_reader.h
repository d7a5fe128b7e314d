// Reads choices off a fuzz input, front to back, so that the fuzzer's
// mutations of a byte change one choice. Once the input runs out every
// choice is its smallest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace fuzzing {

class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // A whole number in [lo, hi], from as few bytes as the range needs.
  template <class T>
  T ConsumeIntegralInRange(T lo, T hi) {
    using U = std::make_unsigned_t<T>;
    const U range = static_cast<U>(static_cast<U>(hi) - static_cast<U>(lo));
    U value = 0;
    for (U rest = range; rest != 0 && at_ < size_; rest = static_cast<U>(rest >> 8))
      value = static_cast<U>((static_cast<std::uint64_t>(value) << 8) | data_[at_++]);
    if (range != std::numeric_limits<U>::max()) value = static_cast<U>(value % (range + 1));
    return static_cast<T>(static_cast<U>(lo) + value);
  }
  template <class T>
  T ConsumeIntegral() {
    return ConsumeIntegralInRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  }
  bool ConsumeBool() { return (ConsumeIntegral<std::uint8_t>() & 1) != 0; }

  // Up to `max` bytes: a length byte, then that many bytes (fewer at the end).
  std::string ConsumeRandomLengthString(std::size_t max) {
    std::size_t n = ConsumeIntegralInRange<std::size_t>(0, max);
    if (n > size_ - at_) n = size_ - at_;
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace fuzzing
