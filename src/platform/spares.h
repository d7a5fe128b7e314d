// Things a thread gives up and will soon need again, kept on that thread
// instead of freed and made anew: every request on a lane needs the same few
// buffers and blocks. At most `Most` are kept a thread. Once the thread's
// list is gone (at its exit) nothing is kept or taken any more, so what is
// given up after that, a static's at exit for one, is freed as usual.
//
// Free: what frees a kept thing when the thread ends (nothing to do for a
// type that frees itself, such as a string). Each instantiation is one list
// a thread: users that keep the same type apart give each its own Free.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace platform {

struct FreesItself {
  template <class T>
  void operator()(T&) const {}
};

template <class T, std::size_t Most, class Free = FreesItself>
class Spares {
 public:
  // A kept one, or nothing.
  // (Each reaches the thread's list once: every reach is a call.)
  static std::optional<T> Take() {
    if (gone_) return std::nullopt;
    std::vector<T>& items = list_.items;
    if (items.empty()) return std::nullopt;
    std::optional<T> taken(std::move(items.back()));
    items.pop_back();
    return taken;
  }

  // Keeps it, and true; false when there is no room, and it stays the
  // caller's to free.
  static bool Keep(T&& item) {
    if (gone_) return false;
    std::vector<T>& items = list_.items;
    if (items.size() >= Most) return false;
    items.push_back(std::move(item));
    return true;
  }

 private:
  struct List {
    std::vector<T> items;
    ~List() {
      gone_ = true;
      for (T& item : items) Free{}(item);
    }
  };
  static inline thread_local bool gone_ = false;
  static inline thread_local List list_;
};

}  // namespace platform
