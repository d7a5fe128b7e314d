// ListHeaders over the sample archive, against the same statement read row
// by row with the client library directly, at 1 and 16 concurrent callers,
// and against each caller sending the statement of its own (what sharing
// runs of a list saves);
// and a statement of one short row through the pool against the same read
// directly, for the cost of a statement itself. bench/mysql/run.sh sets up
// the server and the archive and reports the ratios.
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <mysql.h>

#include "model/header.h"
#include "model/header_sql.h"
#include "platform/mysql/init.h"
#include "platform/mysql/pool.h"

namespace {

constexpr const char* kAllPages =
    "SELECT page.id,page.name,author,category,fictional_date,publish_date,edit_date,dated,"
    "tag.id,tag.type,tag.name FROM page LEFT JOIN page_tag ON (page.id = page_tag.page_id AND "
    "page_tag.primary = true) LEFT JOIN tag ON (tag.id = page_tag.tag_id) WHERE "
    "page.specific=false AND page.published=true AND page.unlisted=false;";
constexpr int kAllPagesColumns = 11;

constexpr const char* kOneRow = "SELECT id, name FROM tag ORDER BY id LIMIT 1";
constexpr int kOneRowColumns = 2;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

platform::mysql::Options options() {
  platform::mysql::Options o;
  o.host = env("TALEWELL_TEST_DB_HOST");
  o.port = static_cast<unsigned>(std::atoi(env("TALEWELL_TEST_DB_PORT").c_str()));
  o.user = env("TALEWELL_TEST_DB_USER");
  o.password = env("TALEWELL_TEST_DB_PASSWORD");
  o.database = env("TALEWELL_BENCH_DB");
  return o;
}

platform::mysql::Pool& pool() {
  static platform::mysql::Pool shared(options());
  return shared;
}

// The runs under way that the benchmark's threads share, as the site's
// requests do.
model::HeaderRuns& runs() {
  static model::HeaderRuns shared;
  return shared;
}

void BM_ListHeaders(benchmark::State& state) {
  std::size_t rows = 0;
  for (auto _ : state) {
    auto headers = model::ListHeaders(pool(), runs());
    if (!headers) {
      state.SkipWithError(headers.error().message.c_str());
      return;
    }
    rows += headers->size();
    benchmark::DoNotOptimize(headers->data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}

// Every caller reads a run of its own, as the lists did before concurrent
// requests shared one.
void BM_ListHeadersUnshared(benchmark::State& state) {
  std::size_t rows = 0;
  for (auto _ : state) {
    auto headers = model::ListHeadersOwn(pool(), model::kAllPages, {});
    if (!headers) {
      state.SkipWithError(headers.error().message.c_str());
      return;
    }
    rows += headers->size();
    benchmark::DoNotOptimize(headers->data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}

void BM_PoolOneRow(benchmark::State& state) {
  std::size_t rows = 0;
  for (auto _ : state) {
    auto result = pool().Query(kOneRow);
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    std::string id, name;
    while (result->Next().value_or(false) && result->Scan(id, name)) ++rows;
    benchmark::DoNotOptimize(name.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}

// The reference: one connection per caller, the statement prepared once,
// every column fetched as text into fixed buffers, nothing else.
void direct(benchmark::State& state, const char* sql, int columns) {
  const platform::mysql::Options o = options();
  MYSQL* handle = mysql_init(nullptr);
  mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(handle, o.host.c_str(), o.user.c_str(), o.password.c_str(), o.database.c_str(), o.port,
                         nullptr, 0) == nullptr) {
    state.SkipWithError(mysql_error(handle));
    mysql_close(handle);
    return;
  }
  MYSQL_STMT* statement = mysql_stmt_init(handle);
  if (mysql_stmt_prepare(statement, sql, std::strlen(sql)) != 0) {
    state.SkipWithError(mysql_stmt_error(statement));
    mysql_stmt_close(statement);
    mysql_close(handle);
    return;
  }
  constexpr int kColumns = 11;
  MYSQL_BIND binds[kColumns];
  char buffers[kColumns][1024];
  unsigned long lengths[kColumns];
  my_bool nulls[kColumns];
  std::memset(binds, 0, sizeof binds);
  for (int i = 0; i < columns; ++i) {
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].buffer = buffers[i];
    binds[i].buffer_length = sizeof buffers[i];
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
  }
  std::size_t rows = 0;
  for (auto _ : state) {
    if (mysql_stmt_execute(statement) != 0 || mysql_stmt_bind_result(statement, binds) != 0) {
      state.SkipWithError(mysql_stmt_error(statement));
      break;
    }
    std::size_t bytes = 0;
    int status;
    while ((status = mysql_stmt_fetch(statement)) == 0 || status == MYSQL_DATA_TRUNCATED) {
      for (int i = 0; i < columns; ++i) bytes += nulls[i] ? 0 : lengths[i];
      ++rows;
    }
    if (status != MYSQL_NO_DATA) {
      state.SkipWithError(mysql_stmt_error(statement));
      break;
    }
    mysql_stmt_free_result(statement);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
  mysql_stmt_close(statement);
  mysql_close(handle);
}

void BM_Direct(benchmark::State& state) { direct(state, kAllPages, kAllPagesColumns); }
void BM_DirectOneRow(benchmark::State& state) { direct(state, kOneRow, kOneRowColumns); }

// Interleaved rounds, so that both see the same state of a shared machine;
// bench/mysql/run.sh takes the median of the rounds.
void registerRounds() {
  for (int round = 0; round < 3; ++round) {
    for (int threads : {1, 16}) {
      benchmark::RegisterBenchmark("BM_Direct", BM_Direct)->Threads(threads)->UseRealTime();
      benchmark::RegisterBenchmark("BM_ListHeaders", BM_ListHeaders)->Threads(threads)->UseRealTime();
      benchmark::RegisterBenchmark("BM_ListHeadersUnshared", BM_ListHeadersUnshared)->Threads(threads)->UseRealTime();
      benchmark::RegisterBenchmark("BM_DirectOneRow", BM_DirectOneRow)->Threads(threads)->UseRealTime();
      benchmark::RegisterBenchmark("BM_PoolOneRow", BM_PoolOneRow)->Threads(threads)->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::mysql::Init();
  if (std::getenv("TALEWELL_BENCH_DB") == nullptr) {
    std::fprintf(stderr, "TALEWELL_BENCH_DB is not set: run bench/mysql/run.sh BUILD_DIR\n");
    return 2;
  }
  registerRounds();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
