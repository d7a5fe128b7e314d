// Pages kept as rendered, for views that many readers see alike: the index
// shown to every visitor who is not signed in is rendered once, not once per
// reader. A request still builds its own view model from its own run of the
// list's statement, and gets a kept page only when that whole model equals
// the one the page was rendered from and the view's files are unchanged, so
// every answer is byte for byte what a fresh render would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/bounded_cache.h"
#include "platform/http/response_writer.h"
#include "platform/http/shared_body.h"
#include "platform/task/condition.h"
#include "platform/tmpl/set.h"
#include "platform/tmpl/sink.h"
#include "router/response/text.h"
#include "view/renderer.h"

namespace view {

// Model: a view model with Record() and an operator== that compares all of
// it, so that a field added later can never be left out of the comparison.
template <class Model>
class KeptPages {
 public:
  // At most this many pages, of at most `bytes` together, the least recently
  // sent going first. Each page also keeps the model it came from alive.
  KeptPages(std::size_t pages, std::size_t bytes) : maxPages_(pages), maxBytes_(bytes) {}

  // Requests that got a kept page and that rendered one, and the bytes
  // kept, for monitoring.
  platform::http::CacheStats Look() const {
    std::lock_guard lock(mu_);
    return {hits_, misses_, bytes_};
  }

  // As Render with the model's record.
  void Render(platform::http::ResponseWriter& w, std::string_view name, int status, Model model) {
    auto set = CurrentSet(name);
    if (!set) {
      response::Text(w, 500, set.error().message);
      return;
    }
    auto held = std::make_shared<const Model>(std::move(model));
    std::shared_ptr<const Page> page = kept(name, *set, held);
    w.WriteHeader(status);
    w.WriteShared(std::move(page));
  }

 private:
  using Page = platform::http::SharedBody;
  using SetPtr = std::shared_ptr<const platform::tmpl::Set>;
  struct Entry {
    std::string name;
    SetPtr set;
    std::shared_ptr<const Model> model;
    std::shared_ptr<const Page> page;  // null while it is being rendered
  };
  using Entries = std::list<Entry>;

  // The kept page for an equal model, waiting while another request renders
  // it; else the page rendered now, and kept.
  std::shared_ptr<const Page> kept(std::string_view name, const SetPtr& set,
                                   const std::shared_ptr<const Model>& model) {
    std::unique_lock lock(mu_);
    for (;;) {
      auto it = entries_.begin();
      while (it != entries_.end() && !(it->set == set && it->name == name && *it->model == *model)) ++it;
      if (it == entries_.end()) break;
      if (it->page) {
        // The newest equal model replaces the kept one, so that the next
        // requests of its run compare equal at once and the rows of the
        // older run are let go, outside the lock.
        std::shared_ptr<const Model> older = std::exchange(it->model, model);
        entries_.splice(entries_.begin(), entries_, it);
        std::shared_ptr<const Page> page = it->page;
        ++hits_;
        lock.unlock();
        return page;
      }
      rendered_.Wait(lock);
    }
    ++misses_;
    std::optional<typename Entries::iterator> mine;
    if (makeRoomLocked()) mine = entries_.insert(entries_.begin(), Entry{std::string(name), set, model, nullptr});
    lock.unlock();

    platform::tmpl::StringSink sink;
    bool whole = false;
    try {
      whole = Execute(*set, model->Record(), sink);
    } catch (...) {
      // Those who wait for this page render it themselves.
      if (mine) settle(*mine, nullptr);
      throw;
    }
    auto page = std::make_shared<const Page>(sink.Take());
    // A page cut short by a template error is sent as it is, but not kept:
    // a waiting request renders again and logs the error too.
    if (mine) settle(*mine, whole && page->Bytes().size() <= maxBytes_ ? page : nullptr);
    return page;
  }

  // The rendered page into its entry, or the entry dropped without one.
  void settle(typename Entries::iterator entry, std::shared_ptr<const Page> page) {
    {
      std::lock_guard lock(mu_);
      if (page) {
        entry->page = std::move(page);
        bytes_ += entry->page->Bytes().size();
        while (bytes_ > maxBytes_)
          if (!dropOldestLocked()) break;
      } else {
        entries_.erase(entry);
      }
    }
    rendered_.NotifyAll();
  }

  // Room for one more entry; false when every entry is still being rendered.
  bool makeRoomLocked() { return entries_.size() < maxPages_ || dropOldestLocked(); }

  // Drops the least recently sent page; entries being rendered stay.
  bool dropOldestLocked() {
    for (auto it = entries_.end(); it != entries_.begin();) {
      --it;
      if (!it->page) continue;
      bytes_ -= it->page->Bytes().size();
      entries_.erase(it);
      return true;
    }
    return false;
  }

  const std::size_t maxPages_;
  const std::size_t maxBytes_;
  mutable std::mutex mu_;
  platform::task::Condition rendered_;
  Entries entries_;  // the most recently sent first
  std::size_t bytes_ = 0;
  std::uint64_t hits_ = 0, misses_ = 0;
};

}  // namespace view
