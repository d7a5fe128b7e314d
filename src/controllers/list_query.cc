#include "controllers/list_query.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "server/server/server.h"

namespace controllers {

using platform::text::EqualFoldASCII;

const model::PageCategory* CategoryByRoot(std::string_view root) {
  for (const auto& category : model::PageCategories)
    if (EqualFoldASCII(root, category.URLRoot())) return &category;
  return nullptr;
}

const model::PageCategory* CategoryByKey(std::string_view key) {
  for (const auto& category : model::PageCategories)
    if (category.Key == key) return &category;
  return nullptr;
}

std::optional<ListQuery> QueryFor(std::string_view first, std::optional<std::string_view> hook) {
  if (hook && (hook->empty() || hook->find('/') != std::string_view::npos)) return std::nullopt;
  std::optional<std::string> tagName;
  if (hook) {
    tagName.emplace(*hook);
    std::replace(tagName->begin(), tagName->end(), '_', ' ');
  }
  if (tagName && EqualFoldASCII(first, "tags")) return ListQuery{nullptr, std::move(tagName)};
  const model::PageCategory* category = CategoryByRoot(first);
  if (category == nullptr) return std::nullopt;
  return ListQuery{category, std::move(tagName)};
}

std::expected<Listed, ListFailure> ReadList(const ListQuery& query) {
  auto& db = *server::Main.DB;
  Listed listed;
  platform::Result<std::vector<model::Header>> headers;
  if (query.tagName) {
    auto tag = model::FindTag(db, "name", *query.tagName);
    if (!tag) return std::unexpected(ListFailure{404, tag.error().message});
    listed.tag = std::move(*tag);
    headers = model::ListHeadersByTag(db, query.category ? query.category->Key : "", &*listed.tag);
  } else if (query.category) {
    headers = model::ListHeadersByCategory(db, query.category->Key);
  } else {
    headers = model::ListHeaders(db);
  }
  if (!headers) return std::unexpected(ListFailure{500, headers.error().message});
  listed.headers = std::move(*headers);
  return listed;
}

}  // namespace controllers
