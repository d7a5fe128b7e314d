#include "platform/http/compress.h"

#include <libdeflate.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::http {

namespace {

// gzip level 4 keeps an archive's listing near a tenth of its size at about
// 300 MB/s; zstd's default level 3 does better at several times that rate.
constexpr int kQuickGzipLevel = 4;
constexpr int kQuickZstdLevel = 3;
// Levels above these cost many times more for a few per cent.
constexpr int kThoroughGzipLevel = 9;
constexpr int kThoroughZstdLevel = 12;

struct FreeDeflate {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct FreeZstd {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Contexts for the quick settings are reused: setting one up costs more
// than compressing a small page. Idle ones are kept up to one per core.
template <class T, class Free>
class ContextPool {
 public:
  using Ptr = std::unique_ptr<T, Free>;

  Ptr Take() {
    std::lock_guard lock(mu_);
    if (idle_.empty()) return nullptr;
    Ptr p = std::move(idle_.back());
    idle_.pop_back();
    return p;
  }
  void Give(Ptr p) {
    std::lock_guard lock(mu_);
    if (idle_.size() < std::max(1u, std::thread::hardware_concurrency())) idle_.push_back(std::move(p));
  }

 private:
  std::mutex mu_;
  std::vector<Ptr> idle_;
};

ContextPool<libdeflate_compressor, FreeDeflate>& gzipPool() {
  static ContextPool<libdeflate_compressor, FreeDeflate> pool;
  return pool;
}
ContextPool<ZSTD_CCtx, FreeZstd>& zstdPool() {
  static ContextPool<ZSTD_CCtx, FreeZstd> pool;
  return pool;
}

Result<std::string> gzip(std::string_view data, Effort effort) {
  std::unique_ptr<libdeflate_compressor, FreeDeflate> c;
  if (effort == Effort::Quick) c = gzipPool().Take();
  if (!c) c.reset(libdeflate_alloc_compressor(effort == Effort::Quick ? kQuickGzipLevel : kThoroughGzipLevel));
  if (!c) return Fail("gzip: out of memory");
  std::string out(libdeflate_gzip_compress_bound(c.get(), data.size()), '\0');
  std::size_t n = libdeflate_gzip_compress(c.get(), data.data(), data.size(), out.data(), out.size());
  if (effort == Effort::Quick) gzipPool().Give(std::move(c));
  if (n == 0) return Fail("gzip: output larger than its bound");
  out.resize(n);
  out.shrink_to_fit();
  return out;
}

Result<std::string> zstd(std::string_view data, Effort effort) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t n;
  if (effort == Effort::Quick) {
    auto c = zstdPool().Take();
    if (!c) c.reset(ZSTD_createCCtx());
    if (!c) return Fail("zstd: out of memory");
    n = ZSTD_compressCCtx(c.get(), out.data(), out.size(), data.data(), data.size(), kQuickZstdLevel);
    zstdPool().Give(std::move(c));
  } else {
    // A thorough context's tables are large and rarely needed again soon.
    n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), kThoroughZstdLevel);
  }
  if (ZSTD_isError(n)) return Fail(std::string("zstd: ") + ZSTD_getErrorName(n));
  out.resize(n);
  out.shrink_to_fit();
  return out;
}

}  // namespace

Result<std::string> Compress(Coding coding, std::string_view data, Effort effort) {
  switch (coding) {
    case Coding::Gzip: return gzip(data, effort);
    case Coding::Zstd: return zstd(data, effort);
    case Coding::Identity: break;
  }
  return std::string(data);
}

}  // namespace platform::http
