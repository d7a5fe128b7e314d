#include "platform/http/compress.h"

#include <libdeflate.h>
#include <zstd.h>

#include <memory>

namespace platform::http {

namespace {

// Every body is coded once and sent many times, so effort pays up to a
// point: gzip 9 and zstd 12 cost 14 and 10 ms per MB of the index (850 KB:
// 104 KB and 79 KB in 12 and 8 ms; gzip 4 and zstd 3 made 121 KB and 99 KB).
// Past 2 MiB the cost of one coding holds up every reader of a changed
// page, so the effort drops to gzip 6 and zstd 6: 5 and 4 ms per MB for 7%
// and 15% more bytes (a 21 MB page: 95 and 90 ms, where 9 and 12 took 289
// and 317 ms). bench/encoding/levels.cc measures them.
constexpr std::size_t kThoroughUpTo = 2 << 20;
int gzipLevel(std::size_t size) { return size <= kThoroughUpTo ? 9 : 6; }
int zstdLevel(std::size_t size) { return size <= kThoroughUpTo ? 12 : 6; }

struct FreeDeflate {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

Result<std::string> gzip(std::string_view data) {
  std::unique_ptr<libdeflate_compressor, FreeDeflate> c(libdeflate_alloc_compressor(gzipLevel(data.size())));
  if (!c) return Fail("gzip: out of memory");
  std::string out(libdeflate_gzip_compress_bound(c.get(), data.size()), '\0');
  std::size_t n = libdeflate_gzip_compress(c.get(), data.data(), data.size(), out.data(), out.size());
  if (n == 0) return Fail("gzip: output larger than its bound");
  out.resize(n);
  out.shrink_to_fit();
  return out;
}

Result<std::string> zstd(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), zstdLevel(data.size()));
  if (ZSTD_isError(n)) return Fail(std::string("zstd: ") + ZSTD_getErrorName(n));
  out.resize(n);
  out.shrink_to_fit();
  return out;
}

}  // namespace

Result<std::string> Compress(Coding coding, std::string_view data) {
  switch (coding) {
    case Coding::Gzip: return gzip(data);
    case Coding::Zstd: return zstd(data);
    case Coding::Identity: break;
  }
  return std::string(data);
}

}  // namespace platform::http
