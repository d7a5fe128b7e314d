// Runs an escaped template against data: runs its program's ops, evaluates
// the pipelines and applies each action's precomputed escaper chain,
// writing to the sink through a buffer.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/tmpl/datum.h"
#include "platform/tmpl/escape.h"
#include "platform/tmpl/sink.h"

namespace platform::tmpl {

// Executes entry; on failure the output written so far has reached the sink
// and the error names the file, line and template.
// data is dot and $ at the start: a reference into JSON data or a record.
Result<void> Run(const Instance& entry, const Datum& data, Sink& sink);

}  // namespace platform::tmpl
