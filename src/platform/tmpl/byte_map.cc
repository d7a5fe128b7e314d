#include "platform/tmpl/byte_map.h"

#include <string>

#include "platform/tmpl/builtins.h"

namespace platform::tmpl {

std::optional<ByteMap> ByteMap::PathSegment(const Chain& chain) {
  // These leave a byte's rewrite independent of its neighbours for what
  // pathsegment writes: its only "%" starts an escape that normalizing
  // keeps, and none of them treats empty text specially. An empty chain
  // prints nothing.
  if (chain.size == 0) return std::nullopt;
  for (std::uint8_t i = 0; i < chain.size; ++i) {
    const Esc e = chain.steps[i];
    if (e != Esc::Html && e != Esc::UrlNormalize && e != Esc::UrlEscape) return std::nullopt;
  }
  ByteMap map;
  std::string a, b;
  for (int c = 0; c < 256; ++c) {
    a.clear();
    const char byte = static_cast<char>(c);
    AppendPathSegment(std::string_view(&byte, 1), a);
    std::string_view cur = a;
    for (std::uint8_t i = 0; i < chain.size; ++i) {
      std::string& spare = cur.data() == a.data() ? b : a;
      cur = EscapeStep(chain.steps[i], cur, spare);
    }
    if (cur.size() > kLongest) return std::nullopt;
    if (cur.size() == 1 && static_cast<unsigned char>(cur[0]) == c) continue;
    map.size_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(cur.size());
    cur.copy(map.text_[static_cast<std::size_t>(c)].data(), cur.size());
  }
  return map;
}

}  // namespace platform::tmpl
