#include "controllers/list_links.h"

namespace controllers {

std::string PathSegment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const bool dots = text == "." || text == "..";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '~' || (c == '.' && !dots);
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string ListPath(const model::PageCategory* category, const model::Tag* tag) {
  std::string path = category ? category->URLRoot() + "/" : "";
  if (tag) path += PathSegment(tag->Hook());
  return path;
}

std::string FeedPath(const model::PageCategory* category, const model::Tag* tag) {
  if (tag) return "feeds/" + (category ? category->URLRoot() : std::string("tags")) + "/" +
                  PathSegment(tag->Hook()) + ".atom";
  return "feeds/" + (category ? category->URLRoot() : std::string("all")) + ".atom";
}

}  // namespace controllers
