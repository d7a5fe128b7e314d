#!/usr/bin/env bash
# Sign-ins through the real binary, started as a user starts it, against the
# stand-in wiki (tests/support/wiki/wiki_standin.py):
#  - a crowd: CROWD members sign in at once while the wiki takes DELAY
#    seconds per reply (two replies per sign-in); their outcomes, the
#    server's threads and RSS before, during, and SETTLE seconds after;
#  - churn: 64 connections sign in over and over against a fast wiki while
#    one member signs in every 100 ms; the member's outcomes and the churn's.
# Builds nothing: pass the build directory, and another one (the build
# before a change) to measure both in the same run.
#
#   bench/http/signins.sh BUILD_DIR [OTHER_BUILD_DIR]
#
# Environment: CROWD (default 2000), DELAY (default 1.5), CHURN_SECONDS
# (default 10), SETTLE (default 30).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
crowd=${CROWD:-2000}
delay=${DELAY:-1.5}
churn_seconds=${CHURN_SECONDS:-10}
settle=${SETTLE:-30}
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)"); done
[[ ${#builds[@]} -ge 1 ]] || { echo "usage: signins.sh BUILD_DIR [OTHER_BUILD_DIR]" >&2; exit 1; }
for build in "${builds[@]}"; do
  [[ -x $build/src/talewell ]] || { echo "signins.sh: build talewell in $build first" >&2; exit 1; }
done
for tool in curl python3 mariadb; do
  command -v "$tool" >/dev/null || { echo "signins.sh: $tool is not installed" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)"  # for the crowd's own sockets

work=$(mktemp -d /tmp/tw-bench-signins.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  stop_private_db "$work"
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"
driver=$root/bench/http/signins.py

start_private_db "$work"
sql -e "CREATE DATABASE talewell CHARACTER SET utf8mb4"
sql talewell <"$root/db/schema.sql"

accounts=()
for ((i = 0; i < crowd; i++)); do accounts+=(--account "member$i:pw"); done
for ((i = 0; i < 64; i++)); do accounts+=(--account "churn$i:pw"); done
mkfifo "$work/wiki.in"
/usr/bin/python3 "$root/tests/support/wiki/wiki_standin.py" --port 0 "${accounts[@]}" \
  <"$work/wiki.in" >"$work/wiki.out" &
pids+=($!)
exec 3>"$work/wiki.in"  # the stand-in exits when this closes
for _ in $(seq 100); do [[ -s $work/wiki.out ]] && break; sleep 0.1; done
wiki_port=$(head -1 "$work/wiki.out")
wiki_mode() { curl -fs -o /dev/null --data "$1" "http://127.0.0.1:$wiki_port/control"; }

rss() { awk '/^VmRSS:/ { printf "%.1f MiB", $2 / 1024 }' "/proc/$site_pid/status"; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$site_pid/status"; }

# Waits until FILE holds a line starting with WORD.
wait_line() {
  for _ in $(seq 1200); do
    grep -q "^$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "signins.sh: no '$2' in $1" >&2
  exit 1
}

measure() {  # BUILD
  local site_dir=$work/site
  rm -rf "$site_dir"
  site_port=$(free_port)
  write_site_config "$site_dir" "$site_port" Signins
  python3 - "$site_dir/talewell.json" "http://127.0.0.1:$wiki_port/w/api.php" <<'PY'
import json, sys
path, url = sys.argv[1], sys.argv[2]
config = json.load(open(path))
config["Wiki"] = {"url": url}
json.dump(config, open(path, "w"))
PY
  sql talewell -e "DELETE FROM user"
  run_site "$1/src/talewell" "$site_dir" "$site_port" /user/login
  pids+=("$site_pid")

  echo "### $1"
  echo
  echo "Idle: RSS $(rss), $(threads) threads."
  wiki_mode "mode=slow&delay=$delay"
  python3 "$driver" crowd "$site_port" "$crowd" >"$work/crowd.out" &
  local crowd_pid=$!
  wait_line "$work/crowd.out" sent
  local peak=0 most=0 now n
  while kill -0 "$crowd_pid" 2>/dev/null; do
    now=$(awk '/^VmRSS:/ { print $2 }' "/proc/$site_pid/status")
    n=$(threads)
    ((now > peak)) && peak=$now
    ((n > most)) && most=$n
    sleep 0.2
  done
  wait "$crowd_pid" || true
  echo "Crowd of $crowd at once, the wiki taking $delay s per reply: $(grep '^crowd:' "$work/crowd.out" | cut -d' ' -f2-)."
  echo "During: RSS peak $((peak / 1024)) MiB, at most $most threads."
  sleep "$settle"
  echo "${settle} s after: RSS $(rss), $(threads) threads."

  wiki_mode "mode=normal"
  python3 "$driver" churn "$site_port" 64 "$churn_seconds" >"$work/churn.out"
  echo "Churn, 64 connections for $churn_seconds s against a fast wiki:"
  echo "- the member every 100 ms: $(grep '^member:' "$work/churn.out" | cut -d' ' -f2-)"
  echo "- the churn: $(grep '^churn:' "$work/churn.out" | cut -d' ' -f2-)"
  echo
  stop_site
}

echo "## Sign-ins (crowd $crowd, wiki delay $delay s; churn 64 connections, $churn_seconds s)"
echo
for build in "${builds[@]}"; do measure "$build"; done
