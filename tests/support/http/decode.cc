#include "support/http/decode.h"

#include <libdeflate.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

namespace support::http {

namespace {

platform::Result<std::string> gunzip(std::string_view body) {
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(libdeflate_alloc_decompressor(),
                                                                                 libdeflate_free_decompressor);
  // Grows the output until it fits; the trailer's length is not trusted.
  for (std::size_t size = std::max<std::size_t>(body.size() * 4, 4096); size <= (1u << 30); size *= 2) {
    std::string out(size, '\0');
    std::size_t inUsed = 0, outUsed = 0;
    auto rc =
        libdeflate_gzip_decompress_ex(d.get(), body.data(), body.size(), out.data(), out.size(), &inUsed, &outUsed);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) continue;
    if (rc != LIBDEFLATE_SUCCESS) return platform::Fail("gzip: bad data");
    if (inUsed != body.size()) return platform::Fail("gzip: bytes after the member");
    out.resize(outUsed);
    return out;
  }
  return platform::Fail("gzip: too large");
}

platform::Result<std::string> unzstd(std::string_view body) {
  unsigned long long size = ZSTD_getFrameContentSize(body.data(), body.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
    return platform::Fail("zstd: no content size");
  if (ZSTD_findFrameCompressedSize(body.data(), body.size()) != body.size())
    return platform::Fail("zstd: not one whole frame");
  std::string out(static_cast<std::size_t>(size), '\0');
  std::size_t n = ZSTD_decompress(out.data(), out.size(), body.data(), body.size());
  if (ZSTD_isError(n)) return platform::Fail(std::string("zstd: ") + ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

}  // namespace

platform::Result<std::string> Decode(std::string_view coding, std::string_view body) {
  if (coding.empty()) return std::string(body);
  if (coding == "gzip") return gunzip(body);
  if (coding == "zstd") return unzstd(body);
  return platform::Fail("unknown coding " + std::string(coding));
}

}  // namespace support::http
