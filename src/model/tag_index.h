// What the site needs to know of all tags at once: which are disabled (they
// have no list to link to), and every enabled tag with its page count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/shared_runs.h"
#include "model/tag.h"
#include "platform/error.h"
#include "platform/mysql/pool.h"

namespace model {

// The ids of the disabled tags, in byte order.
platform::Result<std::vector<std::string>> DisabledTagIDs(platform::mysql::Pool& db);

// The reads of the disabled tags under way, shared by everyone who asks.
using TagIDRuns = SharedRuns<std::vector<std::string>>;

// The same, read once for all who ask at about the same time: a caller that
// asks while a read runs waits for the next read and shares it, so that no
// caller takes ids read before it asked, and a busy site sends one read at a
// time rather than one per page.
platform::Result<std::vector<std::string>> SharedDisabledTagIDs(platform::mysql::Pool& db, TagIDRuns& runs);

struct TagCount {
  model::Tag Tag;
  std::int64_t Pages = 0;  // pages linked to the tag, each once, in any category

  bool operator==(const TagCount&) const = default;
};

// Every enabled tag with its page count, by type and then by name.
platform::Result<std::vector<TagCount>> ListTagCounts(platform::mysql::Pool& db);

}  // namespace model
