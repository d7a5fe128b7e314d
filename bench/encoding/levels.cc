// What each compression level costs and gives on pages of different sizes:
// the figures behind the levels Compress chooses by size. Prints a Markdown
// table, one row per page and level; times are the median of 5 runs.
//
//   tw_bench_levels PAGE_FILE...
#include <libdeflate.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

template <class F>
double medianMs(F f) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PAGE_FILE...\n", argv[0]);
    return 2;
  }
  std::printf("| page MB | coding | level | ms | MB out | ratio |\n|---|---|---|---|---|---|\n");
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::string page(std::istreambuf_iterator<char>(in), {});
    const double mb = static_cast<double>(page.size()) / 1e6;
    std::string out;
    for (int level : {1, 4, 6, 9, 12}) {
      libdeflate_compressor* c = libdeflate_alloc_compressor(level);
      out.resize(libdeflate_gzip_compress_bound(c, page.size()));
      std::size_t n = 0;
      double ms = medianMs([&] { n = libdeflate_gzip_compress(c, page.data(), page.size(), out.data(), out.size()); });
      libdeflate_free_compressor(c);
      std::printf("| %.2f | gzip | %d | %.1f | %.3f | %.1f |\n", mb, level, ms, n / 1e6, page.size() / double(n));
    }
    for (int level : {1, 3, 6, 9, 12}) {
      out.resize(ZSTD_compressBound(page.size()));
      std::size_t n = 0;
      double ms = medianMs([&] { n = ZSTD_compress(out.data(), out.size(), page.data(), page.size(), level); });
      std::printf("| %.2f | zstd | %d | %.1f | %.3f | %.1f |\n", mb, level, ms, n / 1e6, page.size() / double(n));
    }
  }
  return 0;
}
