#include "model/tag_index.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include "platform/task/condition.h"

namespace model {

platform::Result<std::vector<std::string>> DisabledTagIDs(platform::mysql::Pool& db) {
  auto rows = db.Query("SELECT id FROM `tag` WHERE disabled=true", {});
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> ids;
  for (;;) {
    auto next = rows->Next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    std::string id;
    (void)rows->Scan(id);
    ids.push_back(std::move(id));
  }
  // In byte order whatever the column's collation.
  std::sort(ids.begin(), ids.end());
  return ids;
}

namespace {

struct Read {
  explicit Read(platform::mysql::Pool* pool) : db(pool) {}
  platform::mysql::Pool* db;
  bool done = false;
  platform::Result<std::vector<std::string>> result;
};

std::mutex readsMutex;
platform::task::Condition readDone;  // suspends a task, blocks a thread
std::shared_ptr<Read> running;       // the read on its way, if any
std::shared_ptr<Read> next;          // the read that waits for it, if any

platform::Result<std::vector<std::string>> perform(std::unique_lock<std::mutex>& lock,
                                                   const std::shared_ptr<Read>& read) {
  running = read;
  lock.unlock();
  auto result = DisabledTagIDs(*read->db);
  lock.lock();
  read->result = std::move(result);
  read->done = true;
  running = nullptr;
  readDone.NotifyAll();
  return read->result;
}

}  // namespace

platform::Result<std::vector<std::string>> SharedDisabledTagIDs(platform::mysql::Pool& db) {
  std::unique_lock lock(readsMutex);
  if (!running) return perform(lock, std::make_shared<Read>(&db));
  // Another database (tests swap them) shares nothing.
  if (running->db != &db || (next && next->db != &db)) {
    lock.unlock();
    return DisabledTagIDs(db);
  }
  // The running read went out before this caller asked: wait for the next.
  const bool sends = !next;
  if (sends) next = std::make_shared<Read>(&db);
  std::shared_ptr<Read> read = next;
  if (sends) {
    while (running) readDone.Wait(lock);
    next = nullptr;
    return perform(lock, read);
  }
  while (!read->done) readDone.Wait(lock);
  return read->result;
}

platform::Result<std::vector<TagCount>> ListTagCounts(platform::mysql::Pool& db) {
  // A link to a page that is gone counts nothing, as the tag's list shows
  // only pages that exist.
  auto rows = db.Query(
      "SELECT tag.id,tag.type,tag.name,COUNT(DISTINCT page.id) FROM `tag` "
      "LEFT JOIN page_tag ON page_tag.tag_id = tag.id LEFT JOIN page ON page.id = page_tag.page_id "
      "WHERE tag.disabled=false GROUP BY tag.id,tag.type,tag.name ORDER BY tag.type,tag.name,tag.id",
      {});
  if (!rows) return std::unexpected(rows.error());
  std::vector<TagCount> tags;
  for (;;) {
    auto next = rows->Next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    TagCount t;
    std::string count;
    (void)rows->Scan(t.Tag.ID, t.Tag.Type, t.Tag.Name, count);
    std::from_chars(count.data(), count.data() + count.size(), t.Pages);
    tags.push_back(std::move(t));
  }
  return tags;
}

}  // namespace model
