// What the encoding layer costs per page: tagging, compressing, and a whole
// pass through the layer with the page in its cache and not, against the
// same pass with no coding. Prints a Markdown table; times are medians.
//
//   tw_bench_encoding PAGE_FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "controllers/cache_budgets.h"
#include "platform/http/compress.h"
#include "platform/http/encoding_writer.h"
#include "platform/http/etag.h"

namespace {

using namespace platform::http;

class Discard final : public ResponseWriter {
 public:
  Headers& Header() override { return headers_; }
  void WriteHeader(int) override {}
  bool Write(std::string_view bytes) override {
    sent += bytes.size();
    return true;
  }
  std::size_t sent = 0;

 private:
  Headers headers_;
};

// Milliseconds per call, the median of 15 rounds of `reps` calls.
double median(int reps, const std::function<void()>& f) {
  std::vector<double> rounds;
  for (int r = 0; r < 15; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    rounds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                     reps);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

std::size_t passThrough(const std::string& page, const char* acceptEncoding, EncodingCaches& cache) {
  Request r;
  if (acceptEncoding) r.header.Add("Accept-Encoding", acceptEncoding);
  Discard out;
  EncodingWriter w(out, r, cache);
  w.Write(page);
  w.Finish();
  return out.sent;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGE_FILE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string page(std::istreambuf_iterator<char>(in), {});
  if (page.empty()) {
    std::fprintf(stderr, "%s: empty page\n", argv[1]);
    return 1;
  }

  std::printf("| step | ms | bytes out |\n|---|---|---|\n");
  std::printf("| ETag (XXH3-128) | %.3f | |\n", median(20, [&] { (void)ContentETag(page); }));
  for (Coding c : {Coding::Gzip, Coding::Zstd}) {
    std::size_t size = Compress(c, page)->size();
    double ms = median(3, [&] { (void)Compress(c, page); });
    std::printf("| compress, %s | %.3f | %zu |\n", std::string(CodingName(c)).c_str(), ms, size);
  }
  const controllers::CacheBudgets shipped;
  EncodingCaches cache(shipped.codedPageBytes, shipped.pageBufferBytes);
  for (const char* ae : {static_cast<const char*>(nullptr), "gzip", "zstd"}) {
    std::size_t sent = passThrough(page, ae, cache);
    double hit = median(10, [&] { passThrough(page, ae, cache); });
    if (!ae) {
      std::printf("| layer, uncoded | %.3f | %zu |\n", hit, sent);
      continue;
    }
    std::printf("| layer, %s, page in cache | %.3f | %zu |\n", ae, hit, sent);
    double miss = median(3, [&] {
      EncodingCaches fresh(shipped.codedPageBytes, shipped.pageBufferBytes);
      passThrough(page, ae, fresh);
    });
    std::printf("| layer, %s, page not in cache | %.3f | %zu |\n", ae, miss, sent);
  }
}
