// Transfers run by a task, driven by the event loop of the task's own
// io_context: a sign-in that waits on the wiki suspends its task and costs
// its lane's thread nothing, however many wait at once.
#pragma once

#include <curl/curl.h>

#include "platform/error.h"

namespace platform::mediawiki {

// Inside a task only: runs the transfer the easy handle is set up for to
// its end, suspending the task meanwhile. The transfer's own result (its
// error buffer filled as curl_easy_perform fills it), or the multi
// interface's message when the transfer could not begin.
Result<CURLcode> PerformInTask(CURL* easy);

}  // namespace platform::mediawiki
