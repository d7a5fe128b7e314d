// What the site keeps between requests: one of each cache, made at start-up
// within its budget and handed to the routes and the server that use it.
// Each layer's cache type stays in its layer; only this owner sees them all.
#pragma once

#include "controllers/cache_budgets.h"
#include "platform/http/compressed_files.h"
#include "platform/http/encoding_writer.h"

namespace controllers {

struct Caches {
  explicit Caches(const CacheBudgets& budgets = {})
      : Encoding(budgets.codedPageBytes, budgets.pageBufferBytes), Files(budgets.compressedFileBytes) {}
  Caches(const Caches&) = delete;
  Caches& operator=(const Caches&) = delete;

  platform::http::EncodingCaches Encoding;  // coded pages and page buffers, for every response
  platform::http::CompressedFiles Files;    // for the static files under /ui/
};

}  // namespace controllers
