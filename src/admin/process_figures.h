// The process's own figures from /proc: resident memory and threads.
#pragma once

#include <cstdint>

namespace admin {

struct ProcessFigures {
  std::uint64_t residentBytes = 0;
  std::uint64_t threads = 0;
};

// Zeros where /proc cannot be read.
ProcessFigures ReadProcessFigures();

}  // namespace admin
