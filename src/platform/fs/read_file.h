#pragma once

#include <string>

#include "platform/error.h"

namespace platform::fs {

// The whole contents of the file, read as bytes. Fails with "open PATH: why"
// or "read PATH: why" (a directory opens and fails on the read).
Result<std::string> ReadFile(const std::string& path);

}  // namespace platform::fs
