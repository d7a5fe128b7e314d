#include <cstdint>
#include <string>

#include "model/header.h"
#include "model/header_sql.h"

namespace model {
namespace {

using platform::Result;

// The list's identity: the pool, the statement and its arguments, each
// argument prefixed by its length so that no two lists share a key.
std::string keyOf(const platform::mysql::Pool& db, std::string_view sql, const std::vector<std::string>& args) {
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(&db));
  key += '\n';
  key += sql;
  for (const std::string& arg : args) {
    key += '\n';
    key += std::to_string(arg.size());
    key += ':';
    key += arg;
  }
  return key;
}

Result<HeaderList> shared(platform::mysql::Pool& db, HeaderRuns& runs, std::string_view sql,
                          std::vector<std::string> args) {
  const std::string key = keyOf(db, sql, args);
  return runs.Share(key, [&]() -> Result<HeaderList> {
    auto headers = ListHeadersOwn(db, sql, std::move(args));
    if (!headers) return std::unexpected(std::move(headers.error()));
    return HeaderList(std::move(*headers));
  });
}

}  // namespace

Result<HeaderList> ListHeaders(platform::mysql::Pool& db, HeaderRuns& runs) { return shared(db, runs, kAllPages, {}); }

Result<HeaderList> ListHeadersByCategory(platform::mysql::Pool& db, HeaderRuns& runs, std::string_view key) {
  return shared(db, runs, kCategory, {std::string(key)});
}

Result<HeaderList> ListHeadersByTag(platform::mysql::Pool& db, HeaderRuns& runs, std::string_view key, const Tag* tag) {
  if (tag == nullptr) return platform::Fail("no tag");
  if (key.empty()) return shared(db, runs, kTag, {tag->ID});
  return shared(db, runs, kTagAndCategory, {tag->ID, std::string(key)});
}

}  // namespace model
