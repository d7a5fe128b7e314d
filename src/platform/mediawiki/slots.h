// A bound on how many sign-ins may wait on the wiki at once, for memory's
// sake and the wiki's. One more is refused at once rather than queued: with
// that many already waiting, the wiki is not keeping up, and a queue would
// only make the visitor wait longer to learn so.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace platform::mediawiki {

class Slots {
 public:
  constexpr explicit Slots(unsigned limit) : limit_(limit) {}
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  // Holds one slot until destroyed.
  class Held {
   public:
    Held(Held&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    Held& operator=(Held&& other) noexcept {
      std::swap(slots_, other.slots_);
      return *this;
    }
    ~Held() {
      if (slots_ != nullptr) slots_->taken_.fetch_sub(1, std::memory_order_release);
    }

   private:
    friend class Slots;
    explicit Held(Slots& slots) : slots_(&slots) {}
    Slots* slots_;
  };

  // A slot, or none when all are held.
  std::optional<Held> TryTake() {
    unsigned taken = taken_.load(std::memory_order_relaxed);
    do {
      if (taken >= limit_) return std::nullopt;
    } while (!taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_acquire, std::memory_order_relaxed));
    return Held(*this);
  }

  unsigned Limit() const { return limit_; }
  unsigned InUse() const { return taken_.load(std::memory_order_relaxed); }

 private:
  const unsigned limit_;
  std::atomic<unsigned> taken_{0};
};

}  // namespace platform::mediawiki
