#!/usr/bin/env bash
# What watching the site costs: the real binary as a user starts it, with
# server.admin unset (the reference) and set (every request timed and
# counted by route and status), in the same run, on the router's 404 and a
# 4 KiB file. With REFERENCE_BUILD=DIR, a third site runs another build's
# binary (the build before, say) without the admin listener.
#
#   bench/http/admin_cost.sh BUILD_DIR
#
# Environment: DURATION (default 10s), ROUNDS (interleaved rounds, default 2).
set -euo pipefail

build=$(cd "${1:?usage: admin_cost.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
duration=${DURATION:-10s}
rounds=${ROUNDS:-2}
work=$(mktemp -d /tmp/tw-bench-admin.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"

# start NAME BINARY ADMIN_SETTING: a site on the ui/ folder whose database
# need not exist (these paths run no statement). Sets port_NAME and pid_NAME.
start() {
  local dir=$work/$1 port
  port=$(free_port)
  mkdir -p "$dir"
  ln -s "$root/view" "$dir/view"
  ln -s "$root/ui" "$dir/ui"
  cat >"$dir/talewell.json" <<JSON
{"view": {"title": "Bench"},
 "db": {"username": "none", "password": "none", "database": "none", "host": "127.0.0.1", "port": $(free_port)},
 "server": {"host": "127.0.0.1", "port": $port, "ui": "ui"$3}}
JSON
  run_site "$2" "$dir" "$port" /ui/site.css
  pids+=("$site_pid")
  printf -v "port_$1" %s "$port"
  printf -v "pid_$1" %s "$site_pid"
}

start off "$build/src/talewell" ""
start on "$build/src/talewell" ", \"admin\": \"127.0.0.1:$(free_port)\""
sites=(off on)
if [[ -n ${REFERENCE_BUILD:-} ]]; then
  start before "$REFERENCE_BUILD/src/talewell" ""
  sites=(before off on)
fi

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() {  # PID: user + system ticks of all its threads
  local fields
  fields=$(sed 's/.*) //' "/proc/$1/stat")
  awk '{print $12 + $13}' <<<"$fields"
}

printf '%-8s %-8s %12s %14s\n' case site requests/s "CPU/request"
for entry in 404:/nothing/here/ css:/ui/site.css; do
  name=${entry%%:*} path=${entry#*:}
  for ((round = 1; round <= rounds; round++)); do
    for site in "${sites[@]}"; do
      port_var=port_$site pid_var=pid_$site
      before=$(cpu_ticks "${!pid_var}")
      rate=$(wrk -t4 -c64 -d"$duration" "http://127.0.0.1:${!port_var}$path" | awk '/^Requests\/sec/ {print $2}')
      after=$(cpu_ticks "${!pid_var}")
      seconds=${duration%s}
      cpu_us=$(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v r="$rate" -v s="$seconds" \
        'BEGIN { printf "%.1f", t / hz / (r * s) * 1e6 }')
      printf '%-8s %-8s %12.0f %12s µs\n' "$name" "$site" "$rate" "$cpu_us"
      eval "rate_${site}_${round}=$rate"
    done
    ratio=$(awk -v a="$(eval echo \$rate_on_$round)" -v b="$(eval echo \$rate_off_$round)" 'BEGIN { printf "%.2f", a / b }')
    echo "  round $round, $name: admin on / off = $ratio"
  done
done
