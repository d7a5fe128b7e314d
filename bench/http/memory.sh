#!/usr/bin/env bash
# Memory and threads of the real binary before, during and after load: wrk
# on the index page of the sample archive (1.4 MB of HTML per request), then
# 100 kept-alive connections that each sent a 9 MiB form and stay idle, then
# nothing for SETTLE seconds. Builds nothing: pass the build directory.
#
#   bench/http/memory.sh BUILD_DIR
#
# Environment: DURATION (wrk run length, default 10s), SETTLE (default 30),
# BINARY (another talewell binary to measure, e.g. an older build), TUNABLES
# (passed to the site as GLIBC_TUNABLES, to compare malloc settings).
set -euo pipefail

build=$(cd "${1:?usage: memory.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
binary=${BINARY:-$build/src/talewell}
duration=${DURATION:-10s}
settle=${SETTLE:-30}
[[ -x $binary ]] || { echo "memory.sh: build talewell in $build first" >&2; exit 1; }

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
work=$(mktemp -d /tmp/tw-bench-memory.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  stop_private_db "$work"
  rm -rf "$work"
}
trap cleanup EXIT
start_private_db "$work"
sql -e "CREATE DATABASE talewell CHARACTER SET utf8mb4"
sql talewell <"$root/db/schema.sql"
python3 "$root/db/make_sample.py" | sql talewell
sql talewell -e "ANALYZE TABLE page, page_tag, tag" >/dev/null

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir "$work/site"
ln -s "$root/view" "$work/site/view"
cat >"$work/site/talewell.json" <<JSON
{"view": {"title": "Bench"},
 "db": {"username": "$TALEWELL_TEST_DB_USER", "password": "$TALEWELL_TEST_DB_PASSWORD", "database": "talewell",
        "host": "127.0.0.1", "port": $TALEWELL_TEST_DB_PORT},
 "server": {"host": "127.0.0.1", "port": $port, "ui": "$root/ui"}}
JSON
(cd "$work/site" && GLIBC_TUNABLES=${TUNABLES:-} exec "$binary" 2>"$work/site.log") &
site_pid=$!
pids+=("$site_pid")
until curl -fso /dev/null "http://127.0.0.1:$port/ui/site.css"; do
  kill -0 "$site_pid" 2>/dev/null || { echo "memory.sh: the site did not start:" >&2; cat "$work/site.log" >&2; exit 1; }
  sleep 0.1
done

reading() { awk '/^VmRSS:/ { rss = $2 } /^Threads:/ { t = $2 } END { printf "%.0f MiB, %d threads", rss / 1024, t }' "/proc/$site_pid/status"; }

echo "binary $binary${TUNABLES:+, GLIBC_TUNABLES=$TUNABLES}"
echo "before:                    $(reading)"
wrk -t4 -c64 -d"$duration" "http://127.0.0.1:$port/" >"$work/wrk.out" &
wrk_pid=$!
sleep "$(python3 -c "print(float('${duration%s}') / 2)")"
echo "during wrk -c64 on /:      $(reading)"
wait "$wrk_pid"
echo "   ($(awk '/^Requests\/sec:/ { print $2 }' "$work/wrk.out") requests/s)"
echo "just after:                $(reading)"
python3 "$root/bench/http/big_posts.py" "$port" 100 9 5 >"$work/posts.out" &
posts_pid=$!
for _ in $(seq 600); do grep -q '^held' "$work/posts.out" && break; sleep 0.1; done
echo "100 idle after 9 MiB POST: $(reading)"
wait "$posts_pid"
sleep "$settle"
echo "${settle} s later:               $(reading)"
