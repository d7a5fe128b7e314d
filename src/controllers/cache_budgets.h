// How much the site keeps between requests: every cache's budget in one
// place. The kept pages, coded pages and compressed files drop their least
// recently used entries to stay within theirs; the idle buffers refuse one
// that would not fit.
#pragma once

#include <cstddef>

namespace controllers {

struct CacheBudgets {
  // Page lists kept as rendered (view/kept_pages.h): how many, and their
  // bytes together.
  std::size_t keptPages = 64;
  std::size_t keptPageBytes = 16 << 20;
  // Compressed pages, each kept with the page it was made from
  // (platform/http/encoding_writer.h). A page that would take more than a
  // quarter of this with its coded copy is not kept.
  std::size_t codedPageBytes = 32 << 20;
  // Idle buffers for the pages the encoding layer holds, none above a
  // quarter of this.
  std::size_t pageBufferBytes = 16 << 20;
  // Compressed static files (platform/http/compressed_files.h), none above
  // a quarter of this.
  std::size_t compressedFileBytes = 16 << 20;
};

}  // namespace controllers
