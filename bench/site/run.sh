#!/usr/bin/env bash
# The whole site on the sample archive: GET / and GET /stories/ through wrk,
# against the same listing statement run by mariadb-slap at the same
# concurrency in the same run (the database's own limit for that page).
# Builds nothing: pass the build directory.
#
#   bench/site/run.sh BUILD_DIR
#
# Environment: DURATION (wrk seconds, default 10), QUERIES (statements per
# client for mariadb-slap, default 300).
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
binary=$build/src/talewell
duration=${DURATION:-10}
per_client=${QUERIES:-300}
[[ -x $binary ]] || { echo "run.sh: build talewell in $build first" >&2; exit 1; }

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
work=$(mktemp -d /tmp/tw-bench-site.XXXXXX)
site_pid=
cleanup() {
  [[ -n $site_pid ]] && kill "$site_pid" 2>/dev/null || true
  stop_private_db "$work"
  rm -rf "$work"
}
trap cleanup EXIT
start_private_db "$work"
sql -e "CREATE DATABASE talewell CHARACTER SET utf8mb4"
sql talewell <"$root/db/schema.sql"
/usr/bin/python3 "$root/db/make_sample.py" | sql talewell
sql talewell -e "ANALYZE TABLE page, page_tag, tag" >/dev/null

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir "$work/site"
ln -s "$root/view" "$work/site/view"
cat >"$work/site/talewell.json" <<JSON
{"view": {"title": "Bench"},
 "db": {"username": "$TALEWELL_TEST_DB_USER", "password": "$TALEWELL_TEST_DB_PASSWORD", "database": "talewell",
        "host": "127.0.0.1", "port": $TALEWELL_TEST_DB_PORT},
 "server": {"host": "127.0.0.1", "port": $port, "ui": "$root/ui"}}
JSON
(cd "$work/site" && exec "$binary" 2>"$work/site.log") &
site_pid=$!
until curl -fso /dev/null "http://127.0.0.1:$port/user/login"; do
  kill -0 "$site_pid" 2>/dev/null || { echo "run.sh: the site did not start:" >&2; cat "$work/site.log" >&2; exit 1; }
  sleep 0.1
done

select_page="SELECT page.id,page.name,author,category,fictional_date,publish_date,edit_date,dated,tag.id,tag.type,tag.name FROM page LEFT JOIN page_tag ON (page.id = page_tag.page_id AND page_tag.primary = true) LEFT JOIN tag ON (tag.id = page_tag.tag_id) WHERE page.specific=false AND page.published=true AND page.unlisted=false"

slap() {  # concurrency query -> statements/s
  local n=$(($1 * per_client)) seconds
  seconds=$(mariadb-slap --no-defaults --protocol=tcp -h"$TALEWELL_TEST_DB_HOST" -P"$TALEWELL_TEST_DB_PORT" \
      -u"$TALEWELL_TEST_DB_USER" -p"$TALEWELL_TEST_DB_PASSWORD" --create-schema=talewell \
      --concurrency="$1" --iterations=1 --number-of-queries="$n" --query="$2" 2>/dev/null |
    awk '/Average number of seconds to run all queries/ {print $(NF-1)}')
  /usr/bin/python3 -c "print(round($n / max($seconds, 1e-6)))"
}
wrk_rps() {  # connections path -> requests/s
  wrk -t4 -c"$1" -d"${duration}s" "http://127.0.0.1:$port$2" | awk '/Requests\/sec/ {print int($2)}'
}

curl -so "$work/index.html" "http://127.0.0.1:$port/"
echo "## The site's page lists (wrk -t4 -d${duration}s) against their statement alone (mariadb-slap)"
echo
echo "Index page: $(wc -c <"$work/index.html") bytes, $(sql -N talewell -e "$select_page" | wc -l) headers."
echo
echo "| page | connections | site requests/s | statement alone/s | ratio |"
echo "|---|---|---|---|---|"
for entry in "/|$select_page" "/stories/|$select_page AND page.category = 'Story'"; do
  path=${entry%%|*}
  query=${entry#*|}
  for c in 16 64; do
    site=$(wrk_rps "$c" "$path")
    bare=$(slap "$c" "$query")
    echo "| $path | $c | $site | $bare | $(/usr/bin/python3 -c "print(f'{$site / max($bare, 1):.2f}')") |"
  done
done
if grep -q "Template error\|WikiAthenticator" "$work/site.log"; then
  echo "run.sh: the site logged errors:" >&2
  grep -m5 "Template error\|WikiAthenticator" "$work/site.log" >&2
fi
