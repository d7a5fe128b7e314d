#!/usr/bin/env bash
# Database benchmarks on a private MariaDB server with the sample archive,
# all in one run:
#  1. the four header statements alone, through mariadb-slap at 1 and 16
#     concurrent clients, on the archive with db/schema.sql's indexes and on
#     the same archive with primary keys only;
#  2. ListHeaders against the same statement read directly with the client
#     library (tw_bench_mysql), at 1 and 16 concurrent callers, and against
#     every caller sending its own (what sharing runs of a list saves);
#  3. a statement of one short row through the pool against the same read
#     directly, at 1 and 16 concurrent callers: the cost of a statement.
# Builds nothing: pass the build directory.
#
#   bench/mysql/run.sh BUILD_DIR
#
# Environment: QUERIES (statements per mariadb-slap run, default 2000),
# MIN_TIME (seconds per Google Benchmark case, default 2).
set -euo pipefail

build=${1:?usage: run.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/../.." && pwd)
bench_bin=$build/bench/mysql/tw_bench_mysql
queries=${QUERIES:-2000}
min_time=${MIN_TIME:-2}
[[ -x $bench_bin ]] || { echo "run.sh: build tw_bench_mysql in $build first" >&2; exit 1; }

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
work=$(mktemp -d /tmp/tw-bench-mysql.XXXXXX)
cleanup() {
  stop_private_db "$work"
  rm -rf "$work"
}
trap cleanup EXIT
start_private_db "$work"

/usr/bin/python3 "$root/db/make_sample.py" >"$work/sample.sql"
for db in tw_bench tw_bench_pk; do
  sql -e "CREATE DATABASE $db"
  sql "$db" <"$root/db/schema.sql"
done
# The baseline keeps the primary keys and nothing else.
sql tw_bench_pk -e "ALTER TABLE page DROP INDEX page_listing;
  ALTER TABLE page_tag DROP INDEX page_tag_page, DROP INDEX page_tag_tag;
  ALTER TABLE tag DROP INDEX tag_name;"
for db in tw_bench tw_bench_pk; do
  sql "$db" <"$work/sample.sql"
  sql "$db" -e "ANALYZE TABLE page, page_tag, tag" >/dev/null
done

# The tag most pages link to, so that the tag statements return the most.
tag=$(sql -N tw_bench -e "SELECT tag_id FROM page_tag GROUP BY tag_id ORDER BY COUNT(*) DESC, tag_id LIMIT 1")
select_page="SELECT page.id,page.name,author,category,fictional_date,publish_date,edit_date,dated,tag.id,tag.type,tag.name FROM page LEFT JOIN page_tag ON (page.id = page_tag.page_id AND page_tag.primary = true) LEFT JOIN tag ON (tag.id = page_tag.tag_id) WHERE page.specific=false AND page.published=true AND page.unlisted=false"
select_tag="SELECT page.id,page.name,page.author,page.category,page.fictional_date,page.publish_date,page.edit_date,page.dated,tag.id,tag.type,tag.name FROM page_tag RIGHT JOIN page ON page.id = page_tag.page_id LEFT JOIN (page_tag AS pt2) ON (page.id = pt2.page_id AND pt2.primary = true) LEFT JOIN (tag AS tag) ON (tag.id = pt2.tag_id) WHERE page_tag.tag_id='$tag'"
statements=(
  "all-pages|$select_page"
  "category|$select_page AND page.category = 'Story'"
  "tag|$select_tag"
  "tag-and-category|$select_tag AND page.category='Story'"
)

# Prints the statements per second of one mariadb-slap run.
slap() {
  local db=$1 concurrency=$2 query=$3 seconds
  seconds=$(mariadb-slap --no-defaults --protocol=tcp -h"$TALEWELL_TEST_DB_HOST" \
      -P"$TALEWELL_TEST_DB_PORT" -u"$TALEWELL_TEST_DB_USER" -p"$TALEWELL_TEST_DB_PASSWORD" \
      --create-schema="$db" --concurrency="$concurrency" --iterations=1 \
      --number-of-queries="$queries" --query="$query" 2>/dev/null |
    awk '/Average number of seconds to run all queries/ {print $(NF-1)}')
  /usr/bin/python3 -c "print(round($queries / max($seconds, 1e-6)))"
}

echo "## Header statements alone (mariadb-slap, statements/s)"
echo
echo "| statement | rows | clients | indexes | primary keys only | ratio |"
echo "|---|---|---|---|---|---|"
for entry in "${statements[@]}"; do
  name=${entry%%|*}
  query=${entry#*|}
  rows=$(sql -N tw_bench -e "$query" | wc -l)
  [[ $name == all-pages ]] && all_rows=$rows
  for concurrency in 1 16; do
    # The baseline is slow; fewer statements keep its run short.
    indexed=$(slap tw_bench "$concurrency" "$query")
    baseline=$(queries=$((queries / 40 > 32 ? queries / 40 : 32)) slap tw_bench_pk "$concurrency" "$query")
    ratio=$(/usr/bin/python3 -c "print(f'{$indexed / max($baseline, 1):.1f}x')")
    echo "| $name | $rows | $concurrency | $indexed | $baseline | $ratio |"
  done
done
echo

echo "## ListHeaders against the client library read directly (Google Benchmark)"
echo
TALEWELL_BENCH_DB=tw_bench "$bench_bin" --benchmark_min_time="$min_time" \
  --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json \
  >/dev/null
/usr/bin/python3 - "$work/bench.json" "$all_rows" <<'EOF'
import json, statistics, sys
rows = int(sys.argv[2])
rates = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    # Rows per second over all callers, as lists of the all-pages statement.
    rates.setdefault(b["name"], []).append(b["items_per_second"] / rows)
print("| callers | direct lists/s | ListHeaders lists/s | ratio | unshared lists/s | shared over unshared |")
print("|---|---|---|---|---|---|")
for threads in (1, 16):
    suffix = "/real_time/threads:%d" % threads
    direct = rates["BM_Direct" + suffix]
    ours = rates["BM_ListHeaders" + suffix]
    unshared = rates["BM_ListHeadersUnshared" + suffix]
    ratio = statistics.median(o / d for o, d in zip(ours, direct))
    saved = statistics.median(o / u for o, u in zip(ours, unshared))
    print("| %d | %.0f | %.0f | %.2f | %.0f | %.2f |" % (threads, statistics.median(direct),
          statistics.median(ours), ratio, statistics.median(unshared), saved))
print()
print("Medians of %d interleaved rounds; the ratio is ListHeaders over direct; unshared," % len(direct))
print("every caller sends the statement of its own.")
print()
print("| callers | direct statements/s | pool statements/s | ratio |")
print("|---|---|---|---|")
for threads in (1, 16):
    suffix = "/real_time/threads:%d" % threads
    # One row per statement: rows per second are statements per second.
    direct = [r * rows for r in rates["BM_DirectOneRow" + suffix]]
    ours = [r * rows for r in rates["BM_PoolOneRow" + suffix]]
    ratio = statistics.median(o / d for o, d in zip(ours, direct))
    print("| %d | %.0f | %.0f | %.2f |" % (threads, statistics.median(direct),
                                           statistics.median(ours), ratio))
print()
print("One short row per statement; medians as above, the ratio is the pool over direct.")
# The client's own CPU per statement, at one caller: what the pool adds to
# a statement, apart from the server and the network.
cpu = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"].endswith("/real_time/threads:1") and "OneRow" in b["name"]:
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        cpu.setdefault(b["name"].split("/")[0], []).append(b["cpu_time"] * scale)
print()
print("Client CPU per statement at 1 caller: direct %.1f us, pool %.1f us (medians)." %
      (statistics.median(cpu["BM_DirectOneRow"]), statistics.median(cpu["BM_PoolOneRow"])))
EOF
