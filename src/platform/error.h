// The error value of every operation that can fail: a message text, either
// one of the system's own or the unchanged message of a library below.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace platform {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace platform
