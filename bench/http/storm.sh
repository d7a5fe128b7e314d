#!/usr/bin/env bash
# The sign-in storm: the real binary, started as a user starts it, serving a
# 4 KiB file under /ui/ and the router's 404 to wrk while 1,000 sign-ins
# (each sent again as soon as it is answered) wait on a wiki that accepts
# connections and never answers; and the same
# wrk without the storm in the same run. Builds nothing: pass the build
# directory.
#
#   bench/http/storm.sh BUILD_DIR
#
# Environment: DURATION (wrk run length, default 10s), SIGNINS (default
# 1000), SETTLE (seconds to wait after the load before the last memory
# reading, default 30).
set -euo pipefail

build=$(cd "${1:?usage: storm.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
binary=$build/src/talewell
duration=${DURATION:-10s}
signins=${SIGNINS:-1000}
settle=${SETTLE:-30}
storm=$root/bench/http/signin_storm.py
for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "storm.sh: $tool is not installed" >&2; exit 1; }
done
[[ -x $binary ]] || { echo "storm.sh: build talewell in $build first" >&2; exit 1; }
ulimit -n "$(ulimit -Hn)"  # for the storm's own sockets

work=$(mktemp -d /tmp/tw-bench-storm.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"

mkdir -p "$work/site/ui"
for i in $(seq 200); do printf 'body .item-%d { color: #%06x; margin: 0 auto; }\n' "$i" "$i"; done \
  >"$work/site/ui/site.css"
truncate -s 4096 "$work/site/ui/site.css"
ln -s "$root/view" "$work/site/view"

# Waits until FILE holds a line starting with WORD.
wait_line() {
  for _ in $(seq 600); do
    grep -q "^$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "storm.sh: no '$2' in $1" >&2
  exit 1
}

wiki_port=$(free_port)
python3 "$storm" silent-wiki "$wiki_port" >"$work/wiki.out" &
pids+=($!)
wait_line "$work/wiki.out" ready

# No statement is needed by these paths, so no database either: the pool
# connects only when a statement runs.
site_port=$(free_port)
cat >"$work/site/talewell.json" <<JSON
{"view": {"title": "Storm"},
 "db": {"username": "none", "password": "none", "database": "none", "host": "127.0.0.1", "port": $(free_port)},
 "server": {"host": "127.0.0.1", "port": $site_port, "ui": "ui"},
 "Wiki": {"url": "http://127.0.0.1:$wiki_port/api.php"}}
JSON
run_site "$binary" "$work/site" "$site_port" /ui/site.css
pids+=("$site_pid")

rss() { awk '/^VmRSS:/ { printf "%.1f MiB", $2 / 1024 }' "/proc/$site_pid/status"; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$site_pid/status"; }

# wrk with latency figures: prints "req/s p99-in-ms"; the server's threads
# are read halfway through into $work/threads.
measure() {
  wrk -t4 -c64 -d"$duration" --latency "http://127.0.0.1:$site_port$1" >"$work/wrk.out" &
  local wrk_pid=$!
  sleep "$(python3 -c "print(float('${duration%s}') / 2)")"
  threads >"$work/threads"
  wait "$wrk_pid"
  awk '
    /^Requests\/sec:/ { rps = $2 }
    /^ +99%/ { v = $2; if (v ~ /us$/) ms = v / 1000; else if (v ~ /ms$/) ms = v + 0; else ms = v * 1000 }
    END { printf "%.0f %.2f\n", rps, ms }' "$work/wrk.out"
}

echo "## Sign-in storm (wrk -t4 -c64 -d$duration, $signins sign-ins hanging on a silent wiki)"
echo
echo "Before: RSS $(rss), $(threads) threads."
paths=(/ui/site.css /nothing/here/)
declare -A quiet stormy
for path in "${paths[@]}"; do
  wrk -t2 -c16 -d1s "http://127.0.0.1:$site_port$path" >/dev/null  # warm-up
  quiet[$path]=$(measure "$path")
done

# The storm is held over both measurements: a refused sign-in is sent again.
hold=$(python3 -c "print(2 * float('${duration%s}') + 4)")
python3 "$storm" storm "$site_port" "$signins" 60 "$hold" >"$work/storm.out" &
storm_pid=$!
pids+=("$storm_pid")
wait_line "$work/storm.out" sent
sleep 1
echo "Storm under way: RSS $(rss), $(threads) threads, connections to the wiki $(ss -Htn state established "( dport = :$wiki_port )" | wc -l)."
for path in "${paths[@]}"; do
  stormy[$path]="$(measure "$path") $(cat "$work/threads")"
done
echo "After the load: RSS $(rss), $(threads) threads."
wait "$storm_pid" || true
echo "Sign-ins: $(grep '^answered' "$work/storm.out" || echo 'the storm did not finish')."

# The quiet figure is the mean of a round before the storm and one after it,
# since the machine's load drifts over a minute.
for path in "${paths[@]}"; do
  read -r a_rps a_p99 <<<"$(measure "$path")"
  read -r b_rps b_p99 <<<"${quiet[$path]}"
  quiet[$path]="$(((a_rps + b_rps) / 2)) $(python3 -c "print(max($a_p99, $b_p99))")"
done
echo
echo "| path | req/s quiet | req/s storm | ratio | p99 quiet (worse round) | p99 storm | threads during storm |"
echo "|---|---|---|---|---|---|---|"
for path in "${paths[@]}"; do
  read -r q_rps q_p99 <<<"${quiet[$path]}"
  read -r s_rps s_p99 s_threads <<<"${stormy[$path]}"
  python3 -c "print(f'| $path | $q_rps | $s_rps | {$s_rps / max($q_rps, 1):.2f} | $q_p99 ms | $s_p99 ms | $s_threads |')"
done
echo
sleep "$settle"
echo "${settle} s after the load: RSS $(rss), $(threads) threads."
