#include "platform/http/byte_range.h"

#include <charconv>

#include "platform/text/trim.h"

namespace platform::http {

namespace {

using text::TrimBlanks;

bool parseNumber(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Result<std::vector<ByteRange>> ParseByteRanges(std::string_view header, std::uint64_t size) {
  std::vector<ByteRange> ranges;
  if (header.empty()) return ranges;
  constexpr std::string_view unit = "bytes=";
  if (!header.starts_with(unit)) return Fail("invalid range");
  header.remove_prefix(unit.size());
  bool unsatisfiable = false;
  while (true) {
    std::size_t comma = header.find(',');
    std::string_view spec = TrimBlanks(header.substr(0, comma));
    if (!spec.empty()) {
      std::size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return Fail("invalid range");
      std::string_view first = TrimBlanks(spec.substr(0, dash));
      std::string_view last = TrimBlanks(spec.substr(dash + 1));
      if (first.empty()) {
        // "-n": the last n bytes.
        std::uint64_t n = 0;
        if (!parseNumber(last, n)) return Fail("invalid range");
        if (n == 0 || size == 0) {
          unsatisfiable = true;
        } else {
          if (n > size) n = size;
          ranges.push_back({size - n, n});
        }
      } else {
        std::uint64_t start = 0;
        if (!parseNumber(first, start)) return Fail("invalid range");
        std::uint64_t end = 0;
        if (!last.empty() && (!parseNumber(last, end) || end < start)) return Fail("invalid range");
        if (start >= size) {
          unsatisfiable = true;
        } else {
          if (last.empty() || end >= size) end = size - 1;
          ranges.push_back({start, end - start + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (ranges.empty() && unsatisfiable) return Fail("invalid range: failed to overlap");
  return ranges;
}

}  // namespace platform::http
