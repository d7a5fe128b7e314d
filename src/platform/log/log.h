// The process logger: one line per message on standard error, prefixed with
// the local time as "2017/03/09 18:30:00 ", each line in a single write so
// that lines from concurrent requests never interleave.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace platform::log {

void Print(std::string_view message);

template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Print(fmt::format(format, std::forward<Args>(args)...));
}

// Logs the message and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view message);

template <class... Args>
[[noreturn]] void Fatalf(fmt::format_string<Args...> format, Args&&... args) {
  Fatal(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace platform::log
