// The four header statements and the reading of one run of them, shared by
// the lists a caller owns and the lists requests share. Internal to the
// model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/header.h"

namespace model {

extern const std::string_view kAllPages;
extern const std::string_view kCategory;
extern const std::string_view kTag;
extern const std::string_view kTagAndCategory;

// Runs the statement and reads every row into a header.
platform::Result<std::vector<Header>> ListHeadersOwn(platform::mysql::Pool& db, std::string_view sql,
                                                     std::vector<std::string> args);

}  // namespace model
