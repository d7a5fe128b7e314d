// A thread-safe cache that keeps the most recently used values within a
// budget of bytes, dropping the least recently used ones to make room.
// Values are shared: one that is dropped while a response still sends it
// lives on until that response is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::http {

// Finds that found a value and that did not, and the bytes held, for
// monitoring.
struct CacheStats {
  std::uint64_t hits = 0, misses = 0;
  std::size_t bytes = 0;
};

template <class V>
class BoundedCache {
 public:
  explicit BoundedCache(std::size_t budgetBytes) : budget_(budgetBytes) {}
  BoundedCache(const BoundedCache&) = delete;
  BoundedCache& operator=(const BoundedCache&) = delete;

  // The value under the key, now the most recently used; null when absent.
  std::shared_ptr<const V> Find(std::string_view key) {
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) {
      ++misses_;
      return nullptr;
    }
    ++hits_;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->value;
  }

  // Keeps the value under the key, replacing what was there. weight: the
  // bytes it holds; the key counts as well. A value that alone would take
  // more than a quarter of the budget is not kept, so that one large body
  // cannot empty the cache.
  void Put(std::string key, std::shared_ptr<const V> value, std::size_t weight) {
    weight += key.size();
    std::lock_guard lock(mu_);
    if (auto it = index_.find(key); it != index_.end()) drop(it->second);
    if (weight > budget_ / 4) return;
    while (!order_.empty() && weight_ + weight > budget_) drop(std::prev(order_.end()));
    order_.push_front(Item{std::move(key), std::move(value), weight});
    index_.emplace(order_.front().key, order_.begin());
    weight_ += weight;
  }

  std::size_t Weight() const {
    std::lock_guard lock(mu_);
    return weight_;
  }
  std::size_t Count() const {
    std::lock_guard lock(mu_);
    return order_.size();
  }

  CacheStats Look() const {
    std::lock_guard lock(mu_);
    return {hits_, misses_, weight_};
  }

 private:
  struct Item {
    std::string key;
    std::shared_ptr<const V> value;
    std::size_t weight;
  };
  using Iter = typename std::list<Item>::iterator;

  void drop(Iter it) {
    weight_ -= it->weight;
    index_.erase(std::string_view(it->key));
    order_.erase(it);
  }

  const std::size_t budget_;
  mutable std::mutex mu_;
  std::list<Item> order_;  // most recently used first
  // Keys point into the list's items, which never move.
  std::unordered_map<std::string_view, Iter> index_;
  std::size_t weight_ = 0;
  std::uint64_t hits_ = 0, misses_ = 0;
};

}  // namespace platform::http
