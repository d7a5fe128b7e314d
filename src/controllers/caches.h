// What the site keeps between requests: one of each cache, made at start-up
// within its budget and handed to the routes and the server that use it.
// Each layer's cache type stays in its layer; only this owner sees them all.
#pragma once

#include "controllers/cache_budgets.h"
#include "model/header.h"
#include "model/tag_index.h"
#include "platform/http/compressed_files.h"
#include "platform/http/encoding_writer.h"
#include "view/kept_pages.h"
#include "viewmodel/pagelist.h"

namespace controllers {

struct Caches {
  explicit Caches(const CacheBudgets& budgets = {})
      : Encoding(budgets.codedPageBytes, budgets.pageBufferBytes),
        Files(budgets.compressedFileBytes),
        KeptLists(budgets.keptPages, budgets.keptPageBytes) {}
  Caches(const Caches&) = delete;
  Caches& operator=(const Caches&) = delete;

  platform::http::EncodingCaches Encoding;  // coded pages and page buffers, for every response
  platform::http::CompressedFiles Files;    // for the static files under /ui/
  // The page lists: their pages as rendered, since lists read alike by many
  // (the index, above all) are rendered once per change of what they show;
  // and the runs of their statements under way, which concurrent requests
  // share. The runs keep nothing once done.
  view::KeptPages<viewmodel::PageList> KeptLists;
  model::HeaderRuns ListRuns;
  model::TagIDRuns DisabledTagRuns;
};

}  // namespace controllers
