#include "platform/http/compress.h"

#include <libdeflate.h>
#include <zstd.h>

#include <memory>

namespace platform::http {

namespace {

// For the index (850 KB): gzip 104 KB in 20 ms, zstd 79 KB in 20 ms, where
// gzip 4 and zstd 3 made 121 KB and 99 KB in 4 and 2 ms.
constexpr int kGzipLevel = 9;
constexpr int kZstdLevel = 12;

struct FreeDeflate {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

Result<std::string> gzip(std::string_view data) {
  std::unique_ptr<libdeflate_compressor, FreeDeflate> c(libdeflate_alloc_compressor(kGzipLevel));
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
  std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), kZstdLevel);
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
