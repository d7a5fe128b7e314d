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
# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"
work=$(mktemp -d /tmp/tw-bench-memory.XXXXXX)
cleanup() {
  stop_site
  wait 2>/dev/null || true
  stop_private_db "$work"
  rm -rf "$work"
}
trap cleanup EXIT
start_private_db "$work"
load_sample_archive analyze

# Readiness is asked of a UI file, so that no page is rendered before the
# first reading.
port=$(free_port)
write_site_config "$work/site" "$port" Bench
run_site "$binary" "$work/site" "$port" /ui/site.css env GLIBC_TUNABLES="${TUNABLES:-}"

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
