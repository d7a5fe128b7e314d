/*
 * Cleans and joins slash-separated paths as text, and asks the system just for the working
 * directory. Join puts its parts together and leaves the tidying to Clean, so both give the same
 * form.
 */
#include "platform/path/path.h"

#include <unistd.h>

#include <vector>

namespace platform::path {

// Example: "a/./b//../c" collects a and b, drops b at "..", then adds c, giving "a/c".
std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view elem = p.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        // So "../../x" stays whole, while "/../x" becomes "/x".
        parts.push_back(elem);  // a relative path may climb above its start
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  // Elements can cancel out: "a/.." leaves nothing and gives ".".
  return out.empty() ? "." : out;
}

std::string WorkingDirectory() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return Clean(b);
  if (b.empty()) return Clean(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return Clean(joined);
}

}  // namespace platform::path
