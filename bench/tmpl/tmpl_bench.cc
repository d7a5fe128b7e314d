// Template engine benchmarks: rendering a page list of 2,000 headers with a
// parsed set reused, parsing and escaping the two-file set, and both
// together; the site's own index templates over 2,000 headers; then the
// page list rendered by Jinja2 in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include "platform/tmpl/set.h"
#include "site_data.h"

namespace {

using platform::tmpl::Source;

class BufferSink final : public platform::tmpl::Sink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::vector<Source>& sources() {
  static const std::vector<Source> files = {
      {TMPL_BENCH_DIR "/page_list.tmpl", readFile(TMPL_BENCH_DIR "/page_list.tmpl")},
      {TMPL_BENCH_DIR "/base.tmpl", readFile(TMPL_BENCH_DIR "/base.tmpl")},
  };
  return files;
}

std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string rfc3339(int i, int salt) {
  int year = 2010 + (i * 7 + salt) % 12, month = 1 + (i * 5 + salt) % 12, day = 1 + (i * 11 + salt) % 28;
  return std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day) + "T" + twoDigits((i + salt) % 24) + ":" +
         twoDigits((i * 13) % 60) + ":" + twoDigits((i * 17) % 60) + "Z";
}

// The page list view model as the site builds it: 2,000 headers, most with
// a primary tag, names with characters that need escaping.
const boost::json::value& pageList() {
  static const boost::json::value data = [] {
    static const char* kCategories[] = {"OoC", "Info", "News", "Item", "Document", "Background", "Story"};
    static const char* kTypes[] = {"Location", "Character", "Event", "Organization", "Source"};
    boost::json::array categories;
    for (const char* c : kCategories) {
      std::string plural = c;
      std::string root = plural;
      std::transform(root.begin(), root.end(), root.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      categories.push_back(boost::json::object{{"Key", c}, {"Plural", plural}, {"Icon", root}, {"URLRoot", root}});
    }
    boost::json::array headers;
    for (int i = 0; i < 2000; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "%024x", i * 2654435761u);
      boost::json::object h{
          {"ID", id},
          {"Name",
           "The Tale of Page " + std::to_string(i) + (i % 3 == 0 ? " & the \"Quiet\" <Ones>" : " at Dawn's Edge")},
          {"Author", "author" + std::to_string(i % 97)},
          {"Category", kCategories[i % 7]},
          {"FictionalDate", rfc3339(i, 1)},
          {"PublishDate", rfc3339(i, 2)},
          {"EditDate", rfc3339(i, 3)},
          {"Dated", i % 2 == 0},
      };
      if (i % 9 == 0) {
        h["PrimaryTag"] = nullptr;
      } else {
        std::string name = "Tag Name " + std::to_string(i % 150);
        std::string hook = name;
        std::replace(hook.begin(), hook.end(), ' ', '_');
        h["PrimaryTag"] = boost::json::object{
            {"ID", std::to_string(1000 + i % 150)}, {"Type", kTypes[i % 5]}, {"Name", name}, {"Hook", hook}};
      }
      headers.push_back(std::move(h));
    }
    return boost::json::value(
        boost::json::object{{"ViewTitle", "Index - The Archive"}, {"Categories", categories}, {"Headers", headers}});
  }();
  return data;
}

std::shared_ptr<const platform::tmpl::Set> parsed() {
  auto set = platform::tmpl::Parse("index", sources());
  if (!set) {
    std::fprintf(stderr, "parse failed: %s\n", set.error().message.c_str());
    std::exit(1);
  }
  return *set;
}

void renderOnce(const platform::tmpl::Set& set, BufferSink& sink) {
  sink.text.clear();
  auto done = set.Execute("base", pageList(), sink);
  if (!done) {
    std::fprintf(stderr, "execute failed: %s\n", done.error().message.c_str());
    std::exit(1);
  }
}

void BM_RenderPageList(benchmark::State& state) {
  auto set = parsed();
  BufferSink sink;
  for (auto _ : state) {
    renderOnce(*set, sink);
    benchmark::DoNotOptimize(sink.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sink.text.size()));
  state.counters["output_bytes"] = static_cast<double>(sink.text.size());
}
BENCHMARK(BM_RenderPageList)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

// The site's index view as the server runs it: its own files, read at start
// so that the benchmark follows them as they change, and the view model's
// data shape.
void BM_RenderSiteIndex(benchmark::State& state) {
  const std::vector<Source> files = {
      {TMPL_SITE_DIR "/index.tmpl", readFile(TMPL_SITE_DIR "/index.tmpl")},
      {TMPL_SITE_DIR "/base/default.tmpl", readFile(TMPL_SITE_DIR "/base/default.tmpl")},
  };
  auto set = platform::tmpl::Parse("index", files);
  if (!set) {
    state.SkipWithError(set.error().message.c_str());
    return;
  }
  const boost::json::value data = tmplbench::SiteIndexData(2000);
  BufferSink sink;
  for (auto _ : state) {
    sink.text.clear();
    if (auto done = (*set)->Execute("base", data, sink); !done) {
      state.SkipWithError(done.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(sink.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sink.text.size()));
  state.counters["output_bytes"] = static_cast<double>(sink.text.size());
}
BENCHMARK(BM_RenderSiteIndex)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

void BM_ParseSet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parsed());
}
BENCHMARK(BM_ParseSet)->Unit(benchmark::kMicrosecond);

void BM_ParseAndRender(benchmark::State& state) {
  BufferSink sink;
  for (auto _ : state) renderOnce(*parsed(), sink);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sink.text.size()));
}
BENCHMARK(BM_ParseAndRender)->Unit(benchmark::kMillisecond);

// The reference: the same page through Jinja2, timed by the script itself so
// that Python start-up is not counted; ours is timed the same way here.
void compareWithJinja() {
  auto set = parsed();
  BufferSink sink;
  std::vector<double> ours;
  for (int i = 0; i < 41; ++i) {
    auto start = std::chrono::steady_clock::now();
    renderOnce(*set, sink);
    ours.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ours.begin(), ours.end());
  const double oursNs = ours[ours.size() / 2];

  const std::string dataPath = "/tmp/tmpl_bench_page_list_" + std::to_string(::getpid()) + ".json";
  std::ofstream(dataPath) << boost::json::serialize(pageList());
  const std::string cmd =
      "/usr/bin/python3 " TMPL_BENCH_DIR "/jinja_page_list.py " TMPL_BENCH_DIR " " + dataPath + " 21";
  FILE* p = ::popen(cmd.c_str(), "r");
  double jinjaNs = 0;
  long jinjaBytes = 0;
  const bool ok = p && std::fscanf(p, "%lf %ld", &jinjaNs, &jinjaBytes) == 2;
  if (p) ::pclose(p);
  std::remove(dataPath.c_str());
  std::printf("\nPage list of 2,000 headers, median of repeated renders in this run:\n");
  std::printf("  tw_tmpl: %8.3f ms per render, %7.1f MB/s, %zu bytes\n", oursNs / 1e6,
              static_cast<double>(sink.text.size()) / (oursNs / 1e9) / 1e6, sink.text.size());
  if (!ok || jinjaNs <= 0) {
    std::printf("  Jinja2: not measured (is python3-jinja2 installed for /usr/bin/python3?)\n");
    return;
  }
  std::printf("  Jinja2 (autoescape on): %8.3f ms per render, %7.1f MB/s, %ld bytes\n", jinjaNs / 1e6,
              static_cast<double>(jinjaBytes) / (jinjaNs / 1e9) / 1e6, jinjaBytes);
  std::printf("  tw_tmpl is %.1fx faster (goal: at least 5x)\n", jinjaNs / oursNs);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A run narrowed to some benchmarks (as for profiling) skips the Jinja2
  // comparison, whose Python process would show up in the profile.
  const std::string filter = benchmark::GetBenchmarkFilter();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (filter.empty() || filter == "." || filter == "all") compareWithJinja();
  return 0;
}
