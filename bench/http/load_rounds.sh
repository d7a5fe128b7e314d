#!/usr/bin/env bash
# Memory of the real binary across rounds of load, and whether it comes
# back: clients that pipeline GETs of / and never read, wrk over the list
# pages, sign-ins hanging on a silent wiki. For every round: RSS before,
# at its peak (read every 0.2 s), and SETTLE seconds after it ended, and the
# most threads seen. Builds nothing: pass the build directory.
#
#   bench/http/load_rounds.sh BUILD_DIR
#
# Environment:
#   ROUNDS   the rounds in order (default "unread:1000 unread:4000 lists:1000
#            signins:2000"): unread:N is N clients that each send 50 GETs of
#            / and read nothing, held HOLD seconds (default 12, past the
#            10 s write deadline); lists:N is wrk -t4 -cN -d10s over the
#            index, the categories and the tag lists; signins:N keeps N
#            sign-ins outstanding on a wiki that never answers for HOLD s.
#   SETTLE   seconds after each round before the last reading (default 30)
#   BINARY   another talewell binary to measure, e.g. an older build
#   TUNABLES passed to the site as GLIBC_TUNABLES, to compare malloc settings
#   PRELOAD  passed to the site as LD_PRELOAD, to compare allocators
set -euo pipefail

build=$(cd "${1:?usage: load_rounds.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
binary=${BINARY:-$build/src/talewell}
rounds=${ROUNDS:-unread:1000 unread:4000 lists:1000 signins:2000}
settle=${SETTLE:-30}
hold=${HOLD:-12}
for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "load_rounds.sh: $tool is not installed" >&2; exit 1; }
done
[[ -x $binary ]] || { echo "load_rounds.sh: build talewell in $build first" >&2; exit 1; }
ulimit -n "$(ulimit -Hn)"

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"
work=$(mktemp -d /tmp/tw-bench-rounds.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_site
  wait 2>/dev/null || true
  stop_private_db "$work"
  rm -rf "$work"
}
trap cleanup EXIT
start_private_db "$work"
load_sample_archive analyze

wait_line() {  # FILE WORD: until FILE holds a line starting with WORD
  for _ in $(seq 600); do
    grep -q "^$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "load_rounds.sh: no '$2' in $1" >&2
  exit 1
}

wiki_port=$(free_port)
python3 "$root/bench/http/signin_storm.py" silent-wiki "$wiki_port" >"$work/wiki.out" &
pids+=($!)
wait_line "$work/wiki.out" ready

port=$(free_port)
write_site_config "$work/site" "$port" Bench
python3 - "$work/site/talewell.json" "$wiki_port" <<'PY'
import json, sys
path, wiki = sys.argv[1], sys.argv[2]
config = json.load(open(path))
config["Wiki"] = {"url": f"http://127.0.0.1:{wiki}/api.php"}
json.dump(config, open(path, "w"))
PY
# Readiness is asked of a UI file, so that no page is rendered before the
# first reading.
prefix=(env GLIBC_TUNABLES="${TUNABLES:-}")
[[ -z ${PRELOAD:-} ]] || prefix+=(LD_PRELOAD="$PRELOAD")
run_site "$binary" "$work/site" "$port" /ui/site.css "${prefix[@]}"

rss() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$site_pid/status"; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$site_pid/status"; }

# The list pages: the index, every category and every tag list it links to.
curl -fsS "http://127.0.0.1:$port/" |
  grep -o 'href="/[^"]*"' | sed 's/^href="//; s/"$//' |
  grep -Ev '^/(ui|user|feeds|api)/' | sort -u >"$work/paths"
grep -qx / "$work/paths" || echo / >>"$work/paths"
cat >"$work/paths.lua" <<LUA
local paths = {}
for line in io.lines("$work/paths") do paths[#paths + 1] = line end
local i = 0
request = function()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
LUA

# sample SECONDS: reads RSS and threads every 0.2 s; sets peak and most.
sample() {
  peak=0 most=0
  local end=$((SECONDS + $1)) r t
  while ((SECONDS < end)); do
    r=$(rss) t=$(threads)
    ((r > peak)) && peak=$r
    ((t > most)) && most=$t
    sleep 0.2
  done
}

echo "binary $binary${TUNABLES:+, GLIBC_TUNABLES=$TUNABLES}${PRELOAD:+, LD_PRELOAD=$PRELOAD}"
echo "list pages: $(wc -l <"$work/paths") paths"
echo
echo "At start: RSS $(rss) MiB, $(threads) threads."
curl -fso /dev/null "http://127.0.0.1:$port/"
echo "After one GET /: RSS $(rss) MiB."
echo
echo "| round | RSS before | peak | ${settle} s after | most threads | answers |"
echo "|---|---|---|---|---|---|"
for round in $rounds; do
  kind=${round%%:*} n=${round#*:}
  before=$(rss)
  answers=
  case $kind in
    unread)
      coproc clients { exec python3 "$root/bench/http/unread_clients.py" "$port" "$n" 50 /; }
      read -r _ _ <&"${clients[0]}"
      sample "$hold"
      eval "exec ${clients[1]}>&-"
      wait "$clients_PID" || true
      ;;
    lists)
      wrk -t4 -c"$n" -d10s --timeout 10s -s "$work/paths.lua" "http://127.0.0.1:$port/" >"$work/wrk.out" &
      wrk_pid=$!
      sample 10
      wait "$wrk_pid"
      answers=$(awk '/^Requests\/sec:/ { rps = $2 } /Non-2xx/ { bad = $NF } /requests in/ { all = $1 }
        END { printf "%.0f/s, %d of %d not 2xx", rps, bad, all }' "$work/wrk.out")
      ;;
    signins)
      python3 "$root/bench/http/signin_storm.py" storm "$port" "$n" 60 "$hold" >"$work/storm.out" &
      storm_pid=$!
      sample "$hold"
      wait "$storm_pid" || true
      answers=$(grep '^answered' "$work/storm.out" || echo 'the storm did not finish')
      ;;
    *) echo "load_rounds.sh: unknown round $round" >&2; exit 2 ;;
  esac
  sleep "$settle"
  echo "| $round | $before MiB | $peak MiB | $(rss) MiB | $most | $answers |"
done
