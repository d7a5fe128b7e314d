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

namespace {

// Finds the query's tag, then reads the part of its list that `read` asks
// the model for.
template <typename Read>
std::expected<Listed, ListFailure> readPart(const ListQuery& query, Read read) {
  auto& db = *server::Main.DB;
  Listed listed;
  if (query.tagName) {
    auto tag = model::FindTag(db, "name", *query.tagName);
    if (!tag) return std::unexpected(ListFailure{404, tag.error().message});
    listed.tag = std::move(*tag);
  }
  model::ListOf list{query.category ? std::string_view(query.category->Key) : std::string_view(),
                     listed.tag ? &*listed.tag : nullptr};
  if (auto failed = read(db, list, listed); !failed) return std::unexpected(ListFailure{500, failed.error().message});
  return listed;
}

}  // namespace

std::expected<Listed, ListFailure> ReadPage(const ListQuery& query, const model::SliceCursor& cursor,
                                            std::size_t perPage, model::HeaderRuns& runs) {
  return readPart(query, [&](platform::mysql::Pool& db, model::ListOf list, Listed& listed) -> platform::Result<void> {
    auto longer = model::ListLongerThan(db, list, perPage);
    if (!longer) return std::unexpected(longer.error());
    if (*longer) {
      auto slice = model::ListHeadersSlice(db, list, cursor, perPage);
      if (!slice) return std::unexpected(slice.error());
      listed.headers = model::HeaderList(std::move(slice->headers));
      listed.more = slice->more;
      listed.paged = true;
      return {};
    }
    auto headers = list.tag                ? model::ListHeadersByTag(db, runs, list.category, list.tag)
                   : list.category.empty() ? model::ListHeaders(db, runs)
                                           : model::ListHeadersByCategory(db, runs, list.category);
    if (!headers) return std::unexpected(headers.error());
    listed.headers = std::move(*headers);
    return {};
  });
}

std::expected<Listed, ListFailure> ReadNewest(const ListQuery& query, std::size_t limit) {
  return readPart(query, [&](platform::mysql::Pool& db, model::ListOf list, Listed& listed) -> platform::Result<void> {
    auto headers = model::ListNewestHeaders(db, list, limit);
    if (!headers) return std::unexpected(headers.error());
    listed.headers = model::HeaderList(std::move(*headers));
    return {};
  });
}

std::expected<Listed, ListFailure> ReadSlice(const ListQuery& query, const model::SliceCursor& cursor,
                                             std::size_t limit, std::span<const std::string> words) {
  return readPart(query, [&](platform::mysql::Pool& db, model::ListOf list, Listed& listed) -> platform::Result<void> {
    list.words = words;
    auto slice = model::ListHeadersSlice(db, list, cursor, limit);
    if (!slice) return std::unexpected(slice.error());
    listed.headers = model::HeaderList(std::move(slice->headers));
    listed.more = slice->more;
    return {};
  });
}

}  // namespace controllers
