// The rows of one statement's result, read one at a time. The result and its
// connection are released when the Rows is destroyed, on every way out.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "platform/error.h"

namespace platform::mysql {

namespace detail {
class Core;
class Connection;
}  // namespace detail

// Where Scan stores one column: a text, or a boolean that takes 0 and 1.
class Target {
 public:
  Target(std::string& text) : place_(&text) {}  // NOLINT: implicit on purpose
  Target(bool& flag) : place_(&flag) {}         // NOLINT: implicit on purpose

  std::string* Text() const {
    auto* text = std::get_if<std::string*>(&place_);
    return text != nullptr ? *text : nullptr;
  }
  bool* Flag() const {
    auto* flag = std::get_if<bool*>(&place_);
    return flag != nullptr ? *flag : nullptr;
  }

 private:
  std::variant<std::string*, bool*> place_;
};

class Rows {
 public:
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // Moves to the next row: true when there is one, false after the last, or
  // the error that broke the result off (which Next then keeps returning).
  [[nodiscard]] Result<bool> Next();

  // Stores the current row's columns, in order, into the targets, each as
  // the text the server writes for it (dates as "2017-03-09 18:30:00",
  // booleans as "0" and "1"). A NULL into any target, or a value other than
  // 0 and 1 into a boolean, stops there: the earlier targets hold their
  // columns, that target and the later ones are left as they were, and Scan
  // fails.
  template <class... T>
  Result<void> Scan(T&... targets) {
    const std::array<Target, sizeof...(T)> list{Target(targets)...};
    return scan(list);
  }

  std::size_t Columns() const;

 private:
  struct State;
  explicit Rows(std::unique_ptr<State> state);
  Result<void> scan(std::span<const Target> targets);

  friend class Pool;
  std::unique_ptr<State> state_;
};

}  // namespace platform::mysql
