#include "model/header_share.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "model/header_sql.h"
#include "platform/task/condition.h"

namespace model {
namespace {

using Clock = std::chrono::steady_clock;
using platform::Result;

// Longer than any list takes on a database that keeps up: past it, the
// requests waiting behind a run send their own instead of staying held by
// one that has stalled, as they would have without sharing.
constexpr auto kPatience = std::chrono::seconds(1);

struct Run {
  Clock::time_point sent;
  bool done = false;
  Result<HeaderList> result;
  platform::task::Condition finished;
};

// The runs of one list: the ones sent and not yet done (one, unless a run
// stalled), and the next one with the requests that wait for it.
struct Slot {
  std::vector<std::shared_ptr<Run>> running;
  std::shared_ptr<Run> next;
  std::size_t waiting = 0;
};

std::mutex mutex;
std::map<std::string, Slot, std::less<>> slots;
std::size_t waiting = 0;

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

// Sends the run, then hands its result to everyone who waits for it.
Result<HeaderList> send(std::unique_lock<std::mutex>& lock, Slot& slot, const std::string& key,
                        const std::shared_ptr<Run>& run, platform::mysql::Pool& db, std::string_view sql,
                        std::vector<std::string> args) {
  run->sent = Clock::now();
  slot.running.push_back(run);
  lock.unlock();
  auto finish = [&](Result<HeaderList> result) {
    lock.lock();
    run->result = std::move(result);
    run->done = true;
    std::erase(slot.running, run);
    if (slot.running.empty() && !slot.next) slots.erase(key);
    run->finished.NotifyAll();
    return run->result;
  };
  try {
    auto headers = ListHeadersOwn(db, sql, std::move(args));
    if (!headers) return finish(std::unexpected(std::move(headers.error())));
    return finish(HeaderList(std::move(*headers)));
  } catch (...) {
    // Those who wait get an answer however the run fails.
    finish(platform::Fail("the list could not be read"));
    throw;
  }
}

Result<HeaderList> shared(platform::mysql::Pool& db, std::string_view sql, std::vector<std::string> args) {
  const std::string key = keyOf(db, sql, args);
  std::unique_lock lock(mutex);
  auto it = slots.try_emplace(key).first;
  Slot& slot = it->second;
  if (slot.running.empty() && !slot.next)
    return send(lock, slot, key, std::make_shared<Run>(), db, sql, std::move(args));

  // A run is on its way: wait for the next one. The first to wait sends it
  // once the runs ahead are done, or once the newest of them has stalled.
  const bool sends = !slot.next;
  if (sends) slot.next = std::make_shared<Run>();
  std::shared_ptr<Run> run = slot.next;
  ++slot.waiting;
  ++waiting;
  if (sends) {
    while (!slot.running.empty()) {
      std::shared_ptr<Run> ahead = slot.running.back();
      if (!ahead->finished.WaitUntil(lock, ahead->sent + kPatience) && !ahead->done) break;
    }
    slot.next = nullptr;
    waiting -= slot.waiting;
    slot.waiting = 0;
    return send(lock, slot, key, run, db, sql, std::move(args));
  }
  while (!run->done) run->finished.Wait(lock);
  return run->result;
}

}  // namespace

Result<HeaderList> ListHeaders(platform::mysql::Pool& db) { return shared(db, kAllPages, {}); }

Result<HeaderList> ListHeadersByCategory(platform::mysql::Pool& db, std::string_view key) {
  return shared(db, kCategory, {std::string(key)});
}

Result<HeaderList> ListHeadersByTag(platform::mysql::Pool& db, std::string_view key, const Tag* tag) {
  if (tag == nullptr) return platform::Fail("no tag");
  if (key.empty()) return shared(db, kTag, {tag->ID});
  return shared(db, kTagAndCategory, {tag->ID, std::string(key)});
}

std::size_t HeaderListsWaiting() {
  std::lock_guard lock(mutex);
  return waiting;
}

}  // namespace model
