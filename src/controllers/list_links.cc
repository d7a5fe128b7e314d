#include "controllers/list_links.h"

#include "platform/text/hex.h"

namespace controllers {

std::string PathSegment(std::string_view text) {
  const bool dots = text == "." || text == "..";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '~' || (c == '.' && !dots);
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      platform::text::AppendHexByte(out, c, platform::text::HexCase::Upper);
    }
  }
  return out;
}

bool HookReaches(const model::Tag& tag) {
  const std::string& name = tag.Name;
  return !name.empty() && name != "." && name != ".." && name.find_first_of("_/") == std::string::npos;
}

std::string ListPath(const model::PageCategory* category, const model::Tag* tag) {
  std::string path = category ? category->URLRoot() + "/" : "";
  if (tag) path += PathSegment(tag->Hook());
  return path;
}

std::string APIPath(const model::PageCategory* category, const model::Tag* tag) {
  if (!tag) return "api/" + (category ? ListPath(category, nullptr) : std::string("pages"));
  return "api/" + (category ? ListPath(category, tag) : "tags/" + PathSegment(tag->Hook()));
}

std::string FeedPath(const model::PageCategory* category, const model::Tag* tag) {
  if (tag)
    return "feeds/" + (category ? category->URLRoot() : std::string("tags")) + "/" + PathSegment(tag->Hook()) + ".atom";
  return "feeds/" + (category ? category->URLRoot() : std::string("all")) + ".atom";
}

}  // namespace controllers
