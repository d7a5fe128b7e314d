#!/usr/bin/env bash
# 1,000 sign-ins hanging on a wiki that accepts connections and never
# answers (each sent again as soon as it is answered), while wrk fetches a
# 4 KiB file under /ui/ and the router's 404: throughput against the same
# wrk without them in the same run (the mean of a round before and one
# after), p99 during them, and when each hanging sign-in is answered.
# Builds nothing: pass the build directory.
#
#   bench/waits/hang.sh BUILD_DIR
#
# Environment: DURATION (wrk seconds, default 10), SIGNINS (default 1000).
set -euo pipefail

build=$(cd "${1:?usage: hang.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/waits/lib.sh
source "$root/bench/waits/lib.sh"
duration=${DURATION:-10}
signins=${SIGNINS:-1000}

waits_setup hang
start_wiki --silent
start_waits_site

# wrk_round PATH: "requests/s p99-ms", the p99 99999 when nothing was
# answered.
wrk_round() {
  wrk -t4 -c64 -d"${duration}s" --latency "http://127.0.0.1:$site_port$1" >"$work/wrk.out" || true
  awk '
    BEGIN { ms = 99999 }
    /^Requests\/sec:/ { rps = $2 }
    /^ +99%/ { v = $2; if (v ~ /us$/) ms = v / 1000; else if (v ~ /ms$/) ms = v + 0; else ms = v * 1000 }
    END { if (rps + 0 == 0) ms = 99999; printf "%.0f %.2f\n", rps, ms }' "$work/wrk.out"
}

echo "## $signins sign-ins hanging on a silent wiki, wrk -t4 -c64 -d${duration}s"
echo
echo "binary $binary; idle: $(reading | awk '{ print $1 " threads, " $2 " MiB" }')"
paths=(/ui/bench.css /nothing/here/)
declare -A quiet stormy
for path in "${paths[@]}"; do
  wrk -t2 -c16 -d1s "http://127.0.0.1:$site_port$path" >/dev/null  # warm-up
  quiet[$path]=$(wrk_round "$path")
done

# The sign-ins are held over both rounds, and past them by the wiki's bound.
hold=$((2 * duration + 4))
"$py" "$waits/signins.py" hang "$site_port" "$signins" "$hold" 60 >"$work/hang.out" &
hang_pid=$!
pids+=("$hang_pid")
for _ in $(seq 300); do grep -q '^sent' "$work/hang.out" && break; sleep 0.1; done
sleep 1
start=$(now)
echo "sign-ins under way: $(reading | awk '{ print $1 " threads, " $2 " MiB" }'), connections to the wiki $(ss -Htn state established "( dport = :$wiki_port )" | wc -l)"
for path in "${paths[@]}"; do
  stormy[$path]=$(wrk_round "$path")
  echo "$path with the sign-ins hanging: ${stormy[$path]% *} req/s, p99 ${stormy[$path]#* } ms"
done
end=$(now)
timeout 120 tail --pid="$hang_pid" -f /dev/null || true
sed 's/^/    /' "$work/hang.out"

# The undisturbed figure is the mean of the round before and one after.
for path in "${paths[@]}"; do
  read -r a_rps a_p99 <<<"$(wrk_round "$path")"
  read -r b_rps b_p99 <<<"${quiet[$path]}"
  echo "$path undisturbed: $b_rps req/s, p99 $b_p99 ms before; $a_rps req/s, p99 $a_p99 ms after"
  # A round in which nothing was answered was not undisturbed: the other
  # stands alone.
  quiet[$path]=$(awk "BEGIN { if ($a_rps == 0) print $b_rps, $b_p99; else if ($b_rps == 0) print $a_rps, $a_p99;
                              else print int(($a_rps + $b_rps) / 2), ($a_p99 > $b_p99) ? $a_p99 : $b_p99 }")
done

result_header
for path in "${paths[@]}"; do
  read -r q_rps q_p99 <<<"${quiet[$path]}"
  read -r s_rps s_p99 <<<"${stormy[$path]}"
  ratio=$(awk "BEGIN { printf \"%.2f\", $s_rps / ($q_rps > 0 ? $q_rps : 1) }")
  result "$path throughput during / undisturbed" "$ratio ($s_rps / $q_rps req/s)" "0.9 at least" "$(verdict "$ratio >= 0.9")"
  figure="$s_p99 ms ($q_p99 ms)"
  [[ $s_p99 != 99999.00 ]] || figure="none answered ($q_p99 ms)"
  result "$path p99 during (undisturbed, worse round)" "$figure" "under 10 ms" "$(verdict "$s_p99 < 10")"
done
answers=$(field answers "$work/hang.out")
failed=$(field login_failed "$work/hang.out")
busy=$(field busy "$work/hang.out")
fastest=$(field fastest "$work/hang.out")
slowest=$(field slowest "$work/hang.out")
result "sign-ins answered \"Login failed ...\" after waiting on the wiki" \
  "$((failed - busy)) of $answers ($busy refused at once as busy)" "all" \
  "$(verdict "$failed - $busy == $answers && $answers > 0")"
result "when those were answered" "$fastest-$slowest s (median $(field median "$work/hang.out") s)" "about 8 s (7.5-9.5)" \
  "$(verdict "$failed - $busy > 0 && $fastest >= 7.5 && $slowest <= 9.5")"
threads_rows "$start" "$end"
