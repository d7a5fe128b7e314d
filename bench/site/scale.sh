#!/usr/bin/env bash
# How the site's costs grow with the archive: generated archives of the big
# shape (db/make_sample.py --large) at several sizes, each measured with the
# real binary and its shipped defaults, then one table with a column per
# size and the log-log slope of each row from the smallest size to the
# largest (1 is linear; for requests/s the slope is that of the time per
# request, so that it reads the same way).
#
#   bench/site/scale.sh BUILD_DIR [PAGES...]     (default 2000 10000 50000 200000)
#
# The generated databases are kept between runs in $SCALE_CACHE (default
# ~/.cache/talewell-scale), one per size, schema and generator: a 200,000
# page archive takes minutes to load. The server runs with the default
# 128 MiB buffer pool of scripts/db-start.
#
# Environment: DURATION (wrk seconds, default 10), CONNECTIONS (default 16),
# PHONE=0 leaves out the phone figures (bench/site/phone/phone.mjs, which
# needs Node.js 20 and Debian's chromium).
set -euo pipefail

build=$(cd "${1:?usage: scale.sh BUILD_DIR [PAGES...]}" && pwd)
shift
sizes=("$@")
((${#sizes[@]})) || sizes=(2000 10000 50000 200000)
root=$(cd "$(dirname "$0")/../.." && pwd)
duration=${DURATION:-10}
connections=${CONNECTIONS:-16}
cache=${SCALE_CACHE:-$HOME/.cache/talewell-scale}
[[ -x $build/src/talewell ]] || { echo "scale.sh: build talewell in $build first" >&2; exit 1; }

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"

mkdir -p "$cache"
work=$(mktemp -d /tmp/tw-scale.XXXXXX)
finish() {
  stop_site
  stop_private_db "$cache"
  rm -rf "$work"
}
trap finish EXIT
start_private_db "$cache"

# A database per size and per version of what makes it.
version=$(cat "$root/db/schema.sql" "$root/db/make_sample.py" | sha256sum | cut -c1-10)
database_for() { echo "scale_${1}_$version"; }

load_archive() {  # PAGES
  local db
  db=$(database_for "$1")
  if [[ $(sql -N -e "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='$db' AND table_name='loaded'") == 1 ]]; then
    return
  fi
  echo "scale.sh: loading $1 pages into $db" >&2
  sql -e "DROP DATABASE IF EXISTS \`$db\`; CREATE DATABASE \`$db\` CHARACTER SET utf8mb4"
  sql "$db" <"$root/db/schema.sql"
  /usr/bin/python3 "$root/db/make_sample.py" --pages "$1" --large | sql "$db"
  sql "$db" -e "ANALYZE TABLE page, page_tag, tag; CREATE TABLE loaded (at DATETIME)" >/dev/null
}

# The archives of older schemas or generators only take room.
for old in $(sql -N -e "SELECT schema_name FROM information_schema.schemata WHERE schema_name LIKE 'scale\\_%' AND schema_name NOT LIKE '%\\_$version'"); do
  sql -e "DROP DATABASE \`$old\`"
done

start_scale_site() {  # PAGES
  site_port=$(free_port)
  mkdir -p "$work/site"
  ln -sfn "$root/view" "$work/site/view"
  cat >"$work/site/talewell.json" <<JSON
{"view": {"title": "Scale"},
 "db": {"username": "$TALEWELL_TEST_DB_USER", "password": "$TALEWELL_TEST_DB_PASSWORD", "database": "$(database_for "$1")",
        "host": "127.0.0.1", "port": $TALEWELL_TEST_DB_PORT},
 "server": {"host": "127.0.0.1", "port": $site_port, "ui": "$root/ui"}}
JSON
  chmod 600 "$work/site/talewell.json"
  run_site "$build/src/talewell" "$work/site" "$site_port" /user/login
}

url() { /usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/_"))' "$1"; }

rps() {  # PATH -> requests/s with gzip
  wrk -t4 -c"$connections" -d"${duration}s" --timeout 60s -H 'Accept-Encoding: gzip' \
    "http://127.0.0.1:$site_port$1" | awk '/Requests\/sec/ {print $2}'
}

# The median of seven fetches in ms after a first one, or "empty reply"
# when the site answers nothing.
latency() {  # PATH
  local times=() t
  curl -so /dev/null "http://127.0.0.1:$site_port$1" || true
  for _ in 1 2 3 4 5 6 7; do
    if ! t=$(curl -so /dev/null -w '%{time_total}' "http://127.0.0.1:$site_port$1"); then
      echo "empty reply"
      return
    fi
    times+=("$t")
  done
  /usr/bin/python3 -c 'import sys, statistics; print(f"{statistics.median(map(float, sys.argv[1:])) * 1000:.1f}")' "${times[@]}"
}

# The popular tag's whole list, the statement alone as the site sends it
# (src/model/header.cc; TAG_JOIN="" gives the one of the build before the
# covering index), in ms.
statement_ms() {  # DATABASE TAG_ID
  local join=${TAG_JOIN-IGNORE INDEX FOR JOIN (PRIMARY) }
  local query="SELECT page.id,page.name,page.author,page.category,page.fictional_date,page.publish_date,page.edit_date,page.dated,tag.id,tag.type,tag.name FROM page_tag RIGHT JOIN page ${join}ON page.id = page_tag.page_id LEFT JOIN (page_tag AS pt2) ON (page.id = pt2.page_id AND pt2.primary = true) LEFT JOIN (tag AS tag) ON (tag.id = pt2.tag_id) WHERE page_tag.tag_id='$2'"
  local n=3 seconds
  for _ in 1 2; do
    seconds=$(mariadb-slap --no-defaults --protocol=tcp -h"$TALEWELL_TEST_DB_HOST" -P"$TALEWELL_TEST_DB_PORT" \
        -u"$TALEWELL_TEST_DB_USER" -p"$TALEWELL_TEST_DB_PASSWORD" --create-schema="$1" \
        --concurrency=1 --iterations=1 --number-of-queries="$n" --query="$query" 2>/dev/null |
      awk '/Average number of seconds to run all queries/ {print $(NF-1)}')
    # Short statements again, often enough to be timed well.
    /usr/bin/python3 -c "import sys; sys.exit(0 if $seconds / $n < 0.05 else 1)" || break
    n=50
  done
  /usr/bin/python3 -c "print(f'{$seconds / $n * 1000:.1f}')"
}

phone=$root/bench/site/phone
if [[ ${PHONE:-1} != 0 ]] && ! cmp -s "$phone/package-lock.json" "$phone/node_modules/.installed-lock.json"; then
  echo "scale.sh: installing playwright-core and Lighthouse with npm ci" >&2
  (cd "$phone" && npm ci --no-audit --no-fund --loglevel=error) >&2
  cp "$phone/package-lock.json" "$phone/node_modules/.installed-lock.json"
fi

declare -A row
for pages in "${sizes[@]}"; do
  load_archive "$pages"
  db=$(database_for "$pages")
  start_scale_site "$pages"
  IFS=$'\t' read -r tag_id tag_hook < <(sql -N "$db" -e "SELECT tag.id, REPLACE(tag.name,' ','_') FROM page_tag
      JOIN tag ON tag.id = page_tag.tag_id WHERE NOT tag.disabled GROUP BY tag.id ORDER BY COUNT(*) DESC LIMIT 1")
  tag_path=$(url "/$tag_hook")
  # A site may cut or drop a big answer: that is a figure too.
  raw=$(curl -so /dev/null -w '%{size_download}' "http://127.0.0.1:$site_port/") || raw="cut at $raw"
  gz=$(curl -so /dev/null -w '%{size_download}' -H 'Accept-Encoding: gzip' "http://127.0.0.1:$site_port/") ||
    gz="cut at $gz"
  row[size,$pages]=$(/usr/bin/python3 -c "import sys; print(' / '.join(
      a if a.startswith('cut') else f'{float(a) / 1e6:.{d}f}' for a, d in zip(sys.argv[1:], (2, 3))))" "$raw" "$gz")
  row[index,$pages]=$(rps /)
  row[tag,$pages]=$(rps "$tag_path")
  row[statement,$pages]=$(statement_ms "$db" "$tag_id")
  row[feed,$pages]=$(latency /feeds/all.atom)
  row[api,$pages]=$(latency /api/pages)
  row[rss,$pages]=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$site_pid/status")
  if [[ ${PHONE:-1} != 0 ]]; then
    read -r row[load,$pages] row[key,$pages] row[lh_index,$pages] row[lh_tag,$pages] < <(
      node "$phone/phone.mjs" "http://127.0.0.1:$site_port" "$tag_path" 2>>"$work/phone.log" ||
        echo "- - - -")
  fi
  stop_site
  echo "scale.sh: $pages pages done" >&2
done
[[ ! -s $work/phone.log ]] || { echo "scale.sh: the phone figures said:" >&2; cat "$work/phone.log" >&2; }

first=${sizes[0]}
last=${sizes[-1]}
# slope KEY [inverse]: the log-log slope from the first size to the last.
slope() {
  /usr/bin/python3 - "$1" "${2:-}" "${row[$1,$first]:-}" "${row[$1,$last]:-}" "$first" "$last" <<'EOF'
import math, sys
_, key, inverse, a, b, n0, n1 = sys.argv
try:
    a, b = float(a.split()[0]), float(b.split()[0])
    if inverse:
        a, b = 1 / a, 1 / b
    print(f"{math.log(b / a) / math.log(float(n1) / float(n0)):.2f}")
except (ValueError, ZeroDivisionError, IndexError):
    print("-")
EOF
}

header="| pages |"
rule="|---|"
for pages in "${sizes[@]}"; do header+=" $pages |"; rule+="---|"; done
echo "$header slope |"
echo "$rule---|"
print_row() {  # TITLE KEY [inverse]
  local line="| $1 |"
  for pages in "${sizes[@]}"; do line+=" ${row[$2,$pages]:--} |"; done
  echo "$line $(slope "$2" "${3:-}") |"
}
print_row '`/` raw / gzip, MB' size
print_row '`/` requests/s, gzip' index inverse
print_row 'popular tag list, requests/s, gzip' tag inverse
print_row "popular tag, its whole list's statement alone, ms" statement
print_row '`/feeds/all.atom`, ms' feed
print_row '`/api/pages` (first slice), ms' api
print_row 'RSS peak under load, MiB' rss
if [[ ${PHONE:-1} != 0 ]]; then
  print_row 'phone: load, s' load
  print_row 'phone: worst filter key, ms' key
  print_row 'Lighthouse mobile, `/`' lh_index
  print_row 'Lighthouse mobile, tag list' lh_tag
fi
