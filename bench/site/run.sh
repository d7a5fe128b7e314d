#!/usr/bin/env bash
# The whole site on the sample archive: GET / and GET /stories/ through wrk,
# against the same listing statement run by mariadb-slap at the same
# concurrency in the same run (the database's own limit for that page).
# During every wrk run the CPU time of the site and of the database server
# is read from /proc, and the statements the database ran from its status
# counters, so that the site's CPU per request stands beside the
# database's. Builds nothing: pass the build directory.
#
#   bench/site/run.sh BUILD_DIR
#
# What sharing runs of a list saves is measured by bench/mysql/run.sh.
#
# Environment: DURATION (wrk seconds, default 10), QUERIES (statements per
# client for mariadb-slap, default 300).
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
duration=${DURATION:-10}
per_client=${QUERIES:-300}
[[ -x $build/src/talewell ]] || { echo "run.sh: build talewell in $build first" >&2; exit 1; }

# shellcheck source=bench/site/site.sh
source "$root/bench/site/site.sh"
start_sample_db bench-site
db_pid=$(cat "$work/db/mysqld.pid")
tick=$(getconf CLK_TCK)

select_page="SELECT page.id,page.name,author,category,fictional_date,publish_date,edit_date,dated,tag.id,tag.type,tag.name FROM page LEFT JOIN page_tag ON (page.id = page_tag.page_id AND page_tag.primary = true) LEFT JOIN tag ON (tag.id = page_tag.tag_id) WHERE page.specific=false AND page.published=true AND page.unlisted=false"

slap() {  # concurrency query -> statements/s
  local n=$(($1 * per_client)) seconds
  seconds=$(mariadb-slap --no-defaults --protocol=tcp -h"$TALEWELL_TEST_DB_HOST" -P"$TALEWELL_TEST_DB_PORT" \
      -u"$TALEWELL_TEST_DB_USER" -p"$TALEWELL_TEST_DB_PASSWORD" --create-schema=talewell \
      --concurrency="$1" --iterations=1 --number-of-queries="$n" --query="$2" 2>/dev/null |
    awk '/Average number of seconds to run all queries/ {print $(NF-1)}')
  /usr/bin/python3 -c "print(round($n / max($seconds, 1e-6)))"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # user + system, all threads
statements() { sql -N -e "SHOW GLOBAL STATUS LIKE 'Com_stmt_execute'" | awk '{print $2}'; }

# wrk_run connections path: sets rps, site_ms and db_ms (CPU per request)
# and sent (statements the database ran per second).
wrk_run() {
  local s0 d0 q0 s1 d1 q1 out n
  s0=$(cpu_ticks "$site_pid") d0=$(cpu_ticks "$db_pid") q0=$(statements)
  out=$(wrk -t4 -c"$1" -d"${duration}s" "http://127.0.0.1:$site_port$2")
  s1=$(cpu_ticks "$site_pid") d1=$(cpu_ticks "$db_pid") q1=$(statements)
  n=$(awk '/requests in/ {print $1}' <<<"$out")
  rps=$(awk '/Requests\/sec/ {print int($2)}' <<<"$out")
  read -r site_ms db_ms sent < <(/usr/bin/python3 -c "
n = max($n, 1)
print(f'{($s1 - $s0) / $tick * 1000 / n:.2f} {($d1 - $d0) / $tick * 1000 / n:.2f} {round(($q1 - $q0) / $duration)}')")
}
ratio() { /usr/bin/python3 -c "print(f'{$1 / max($2, 1e-9):.2f}')"; }

start_site "$build/src/talewell" "$work/site"
curl -so "$work/index.html" "http://127.0.0.1:$site_port/"
echo "## The site's page lists (wrk -t4 -d${duration}s) against their statement alone (mariadb-slap)"
echo
echo "Index page: $(wc -c <"$work/index.html") bytes, $(sql -N talewell -e "$select_page" | wc -l) headers."
echo "CPU per request from /proc over the same wrk run: the site's, and the database server's"
echo "per statement it ran; statements/s as the database counted them."
echo
echo "| page | connections | site requests/s | statement alone/s | ratio | statements/s sent | site CPU ms/request | database CPU ms/statement | site/database CPU |"
echo "|---|---|---|---|---|---|---|---|---|"
for entry in "/|$select_page" "/stories/|$select_page AND page.category = 'Story'"; do
  path=${entry%%|*}
  query=${entry#*|}
  for c in 16 64; do
    wrk_run "$c" "$path"
    bare=$(slap "$c" "$query")
    db_per_statement=$(/usr/bin/python3 -c "print(f'{$db_ms * $rps / max($sent, 1):.2f}')")
    echo "| $path | $c | $rps | $bare | $(ratio "$rps" "$bare") | $sent | $site_ms | $db_per_statement | $(ratio "$site_ms" "$db_per_statement") |"
  done
done
if grep -q "Template error\|WikiAthenticator" "$work/site.log"; then
  echo "run.sh: the site logged errors:" >&2
  grep -m5 "Template error\|WikiAthenticator" "$work/site.log" >&2
fi
