// Decoding of the configuration file's JSON into the settings record.
#pragma once

#include <functional>
#include <string_view>

#include "platform/error.h"
#include "server/config/config.h"

namespace config {

// Hands out the file's bytes a piece at a time; an empty piece means the end.
using ByteSource = std::function<platform::Result<std::string_view>()>;

// Decodes the first JSON value from `source` into `target`, member by member
// in the order they are written, so a member given twice takes its last value
// and a group given twice fills in what each occurrence names. Pieces after
// the one completing the value are never requested.
platform::Result<void> Decode(const ByteSource& source, Config& target);

}  // namespace config
