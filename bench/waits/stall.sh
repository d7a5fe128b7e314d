#!/usr/bin/env bash
# The database frozen (SIGSTOP of the private mariadbd, then SIGCONT) while
# 1,000 connections ask for /: a probe fetches a 4 KiB file under /ui/, the
# router's 404, the login page and / every 100 ms, each on a new connection,
# and reports how long each took before, during and after the stall; wrk
# reports the statuses and the slowest of its page requests; and how soon
# after SIGCONT / answers 200 again. Builds nothing: pass the build
# directory.
#
#   bench/waits/stall.sh BUILD_DIR
#
# Environment: STALL (seconds frozen, default 15), CONNECTIONS (default
# 1000), LEAD and TAIL (seconds of load before and after, default 5 and 10).
set -euo pipefail

build=$(cd "${1:?usage: stall.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/waits/lib.sh
source "$root/bench/waits/lib.sh"
stall=${STALL:-15}
connections=${CONNECTIONS:-1000}
lead=${LEAD:-5}
tail=${TAIL:-10}
fast=(/ui/bench.css /nothing/here/ /user/login)

waits_setup stall
start_wiki
start_waits_site
curl -fso /dev/null "http://127.0.0.1:$site_port/"  # the index rendered once
echo / >"$work/paths"

echo "## the database frozen ${stall} s while $connections connections ask for /"
echo
echo "binary $binary; idle: $(reading | awk '{ print $1 " threads, " $2 " MiB" }')"
total=$((lead + stall + tail))
start=$(now)
wrk -t4 -c"$connections" -d"${total}s" --timeout 30s -s "$waits/statuses.lua" \
  "http://127.0.0.1:$site_port" -- "$work/paths" >"$work/wrk.out" 2>&1 &
wrk_pid=$!
pids+=("$wrk_pid")
sleep 1
# Two probes, so that reading the index's answers cannot delay the fast
# paths' readings.
"$py" "$waits/probe.py" run "$site_port" $((total - 2)) "$work/probe-fast.out" "${fast[@]}" &
probe_pids=($!)
"$py" "$waits/probe.py" run "$site_port" $((total - 2)) "$work/probe-index.out" / &
probe_pids+=($!)
pids+=("${probe_pids[@]}")
sleep $((lead - 1))
kill -STOP "$db_pid"
stop=$(now)
echo "mariadbd stopped; $(reading | awk '{ print $1 " threads, " $2 " MiB" }')"
sleep "$stall"
echo "before SIGCONT: $(reading | awk '{ print $1 " threads, " $2 " MiB" }')"
kill -CONT "$db_pid"
cont=$(now)
wait "$wrk_pid" || true
for pid in "${probe_pids[@]}"; do timeout 60 tail --pid="$pid" -f /dev/null || true; done
end=$(now)
cat "$work/probe-fast.out" "$work/probe-index.out" >"$work/probe.out"
"$py" "$waits/probe.py" summary "$work/probe.out" "$stop" "$cont" >"$work/probe.sum"
sed 's/^/    /' "$work/probe.sum"
read -r statuses errors p99 slowest <<<"$(awk '
  /^status / { statuses = statuses (statuses ? "," : "") $2 ":" $3 }
  /^errors / { for (i = 2; i <= NF; i++) { split($i, kv, "="); errors += kv[2] } }
  /^latency / { split($3, p, "="); split($4, m, "="); p99 = p[2]; slowest = m[2] }
  END { printf "%s %d %d %d\n", statuses ? statuses : "none", errors, p99, slowest }' "$work/wrk.out")"
echo "    wrk on /: statuses $statuses, socket errors and timeouts $errors, p99 $((p99 / 1000)) ms, slowest $((slowest / 1000)) ms"

result_header
# phase PATH PHASE FIELD: one figure of the probe's summary.
phase() { awk -v p="$1" -v ph="$2" -v f="$3" '$1 == "phase" && $2 == p && $3 == ph {
  for (i = 4; i <= NF; i++) { split($i, kv, "="); if (kv[1] == f) print kv[2] } }' "$work/probe.sum"; }
for path in "${fast[@]}"; do
  worst=$(phase "$path" stalled slowest_ms)
  result "$path probe while stalled, slowest" \
    "${worst:-none sent} ms ($(phase "$path" stalled statuses); before $(phase "$path" before slowest_ms) ms, after SIGCONT $(phase "$path" after slowest_ms) ms)" \
    "under 10 ms" "$(verdict "\"${worst}\" != \"\" && ${worst:-0} < 10")"
done
for ph in stalled after; do
  result "/ probe $([[ $ph == stalled ]] && echo "while stalled" || echo "after SIGCONT")" \
    "$(phase / "$ph" statuses), median $(phase / "$ph" median_ms) slowest $(phase / "$ph" slowest_ms) ms" "reported" "-"
done
result "wrk's page requests" "statuses $statuses; $errors socket errors or timeouts; slowest $((slowest / 1000)) ms" \
  "all answered, within 10 s" "$(verdict "$errors == 0 && $slowest <= 10000000")"
first=$(sed -n 's|^recovery / first_200_after_cont_s=||p' "$work/probe.sum")
result "first 200 for / after SIGCONT" "${first} s" "at once (1 s at most)" "$(verdict "\"$first\" != \"none\" && $first + 0 <= 1")"
threads_rows "$start" "$end"
