/*
 * Narrows a view from both ends without copying, so the result points into the caller's text.
 */
#include "platform/text/trim.h"

namespace platform::text {

namespace {
constexpr bool blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace platform::text
