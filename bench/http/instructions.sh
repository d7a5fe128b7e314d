#!/usr/bin/env bash
# User-space instructions per request of the real binary, counted by
# callgrind: one lane (server.lanes 1) under valgrind, wrk -t1 -c16 on PATH
# for SECONDS after a warm-up, counters zeroed before and dumped after the
# counted run. Instruction counts do not move with the machine's load, so
# they compare two builds where wall-clock figures are noisy. Builds
# nothing: pass the build directory.
#
#   bench/http/instructions.sh BUILD_DIR PATH [SECONDS]
#
# With KEEP_PROFILE=FILE the counted run's callgrind dump is kept there, for
# callgrind_annotate.
#
# PATH is /nothing/here/ (the router's 404), /ui/site.css (4 KiB) or
# /ui/icons.svg (64 KiB), the files run.sh serves.
set -euo pipefail

build=$(cd "${1:?usage: instructions.sh BUILD_DIR PATH [SECONDS]}" && pwd)
path=${2:?usage: instructions.sh BUILD_DIR PATH [SECONDS]}
seconds=${3:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in valgrind callgrind_control callgrind_annotate wrk curl; do
  command -v "$tool" >/dev/null || { echo "instructions.sh: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tw-bench-instructions.XXXXXX)
site_pid=
cleanup() {
  if [[ -n $site_pid ]]; then kill "$site_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"

# The same files as run.sh's.
# shellcheck source=bench/http/ui_files.sh
source "$root/bench/http/ui_files.sh"
make_ui_files "$work/ui"
mkdir -p "$work/site"

port=$(free_port)
ln -s "$root/view" "$work/site/view"
ln -s "$work/ui" "$work/site/ui"
cat >"$work/site/talewell.json" <<JSON
{"view": {"title": "Bench"},
 "db": {"username": "none", "password": "none", "database": "none", "host": "127.0.0.1", "port": $(free_port)},
 "server": {"host": "127.0.0.1", "port": $port, "ui": "ui", "lanes": 1}}
JSON
run_site "$build/src/talewell" "$work/site" "$port" /ui/site.css \
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out"

url=http://127.0.0.1:$port$path
wrk -t1 -c16 -d2s "$url" >/dev/null
callgrind_control -z "$site_pid" >/dev/null 2>&1
out=$(wrk -t1 -c16 -d"${seconds}s" "$url")
callgrind_control -d "$site_pid" >/dev/null 2>&1
requests=$(awk '/ requests in /{ print $1 }' <<<"$out")
dumps=("$work"/callgrind.out.*)
dump=${dumps[0]}
total=$(callgrind_annotate "$dump" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
if [[ -n ${KEEP_PROFILE:-} ]]; then cp "$dump" "$KEEP_PROFILE"; fi
echo "$path: $requests requests, $((total / requests)) instructions a request"
