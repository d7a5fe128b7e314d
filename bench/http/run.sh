#!/usr/bin/env bash
# The real binary, started as a user starts it (the lanes it picks itself),
# against nginx with 4 workers on the same machine, in the same run, over
# loopback. Builds nothing: pass the build directory.
#
#   bench/http/run.sh BUILD_DIR
#
# By default both servers are pinned to the same CPUs (SERVER_CPUS, 0-3) and
# wrk runs on others (WRK_CPUS, 4-11) with a thread per CPU, so that wrk is
# not the limit; MODE=free runs all three unpinned with wrk -t4, as the
# earlier figures were taken. Environment: DURATION (wrk run length, default
# 4s pinned, 10s free), ROUNDS (interleaved rounds, default 2),
# IDLE_CONNECTIONS (default 10000, 0 to skip), LANES (server.lanes).
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
site_bin=$build/src/talewell
idle_bin=$build/bench/http/tw_bench_idle_clients
mode=${MODE:-pinned}
case $mode in
  pinned) duration=${DURATION:-4s} ;;
  free) duration=${DURATION:-10s} ;;
  *) echo "run.sh: MODE is pinned or free" >&2; exit 1 ;;
esac
rounds=${ROUNDS:-2}
idle_count=${IDLE_CONNECTIONS:-10000}
# LANES=N sets server.lanes, for choosing the default; unset, the site runs
# with its shipped default, as a user starts it.
lanes_setting=${LANES:+, \"lanes\": $LANES}
for tool in wrk nginx curl taskset; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is not installed" >&2; exit 1; }
done
[[ -x $site_bin && -x $idle_bin ]] || { echo "run.sh: build talewell and tw_bench_idle_clients in $build first" >&2; exit 1; }

ulimit -n "$(ulimit -Hn)"

server_cpus=() wrk_cpus=() wrk_threads=4
if [[ $mode == pinned ]]; then
  server_cpu_list=${SERVER_CPUS:-0-3}
  wrk_cpu_list=${WRK_CPUS:-4-11}
  server_cpus=(taskset -c "$server_cpu_list")
  wrk_cpus=(taskset -c "$wrk_cpu_list")
  wrk_threads=$(taskset -c "$wrk_cpu_list" nproc)
fi

work=$(mktemp -d /tmp/tw-bench-http.XXXXXX)
chmod 755 "$work"  # nginx workers run as nobody
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "run.sh: nothing listens on port $1" >&2
  exit 1
}

# shellcheck source=bench/http/ui_files.sh
source "$root/bench/http/ui_files.sh"
make_ui_files "$work/ui"

nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 4;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/css css; image/svg+xml svg; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$nginx_port;
    location /ui/ { alias $work/ui/; }
    location / { default_type text/plain; return 404 "Not Found: \$uri"; }
  }
}
CONF
"${server_cpus[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
pids+=("$nginx_pid")

# The site as a user runs it: its configuration in the working directory. No
# statement runs on these paths, so the database it names need not exist.
# Sets site_pid once the site serves /ui/site.css on PORT.
start_bare_site() {  # PORT
  local dir=$work/site-$1
  mkdir -p "$dir"
  ln -s "$root/view" "$dir/view"
  ln -s "$work/ui" "$dir/ui"
  cat >"$dir/talewell.json" <<JSON
{"view": {"title": "Bench"},
 "db": {"username": "none", "password": "none", "database": "none", "host": "127.0.0.1", "port": $(free_port)},
 "server": {"host": "127.0.0.1", "port": $1, "ui": "ui"$lanes_setting}}
JSON
  run_site "$site_bin" "$dir" "$1" /ui/site.css "${server_cpus[@]}"
  pids+=("$site_pid")
}

ours_port=$(free_port)
start_bare_site "$ours_port"
ours_pid=$site_pid
wait_port "$nginx_port"

# The router's 404 (no route takes a path of two segments), and two files.
cases=("404 path:/nothing/here/" "static 4 KiB css:/ui/site.css" "static 64 KiB file:/ui/icons.svg")

# Both must answer alike before they are compared.
for entry in "${cases[@]}"; do
  path=${entry#*:}
  a=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$nginx_port$path")
  b=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$ours_port$path")
  [[ $a == "$b" ]] || echo "warning: $path differs: nginx $a, ours $b" >&2
done

ticks_per_second=$(getconf CLK_TCK)
# CPU time of the processes so far (all their threads), in clock ticks. The
# name in the stat line may hold spaces, so the fields count from its ")".
cpu_ticks() {  # PID...
  local total=0 pid fields
  for pid in "$@"; do
    fields=$(sed 's/.*) //' "/proc/$pid/stat")
    total=$((total + $(awk '{ print $12 + $13 }' <<<"$fields")))
  done
  echo "$total"
}

# One wrk run against URL, printing its requests/s, the CPU microseconds per
# request of the server PIDs and the CPUs wrk itself kept busy: with wrk near
# as many CPUs as it has threads, wrk and not the server set the pace.
measure() {  # URL PID...
  local url=$1 before out
  shift
  before=$(cpu_ticks "$@")
  # times: the subshell's own, then its children's (wrk's) user and system time.
  out=$("${wrk_cpus[@]}" wrk -t"$wrk_threads" -c64 -d"$duration" "$url"; times)
  awk -v before="$before" -v after="$(cpu_ticks "$@")" -v hz="$ticks_per_second" '
    function secs(t) { split(t, p, "m"); return p[1] * 60 + p[2] }
    / requests in / { requests = $1; elapsed = $4 + 0 }
    /^Requests\/sec:/ { rps = $2 }
    /^[0-9]+m[0-9.]+s [0-9]+m[0-9.]+s$/ { wrk = secs($1) + secs($2) }
    END { printf "%s %.2f %.2f\n", rps, (after - before) / hz * 1e6 / requests, wrk / elapsed }' <<<"$out"
}

echo "mode $mode: servers on CPUs ${server_cpu_list:-any}, wrk -t$wrk_threads -c64 -d$duration on CPUs ${wrk_cpu_list:-any}"
echo "threads of the site at start: $(awk '/^Threads:/ { print $2 }' "/proc/$ours_pid/status")"
echo "us/req: the server's CPU time (all threads) per request; wrk: the CPUs wrk used; load: 1-minute load average"
printf '%-22s %5s %6s %10s %10s %6s %8s %8s %6s %6s %6s\n' case round load "nginx r/s" "ours r/s" ratio \
  "nginx us" "ours us" ratio "wrk n" "wrk o"
for round in $(seq "$rounds"); do
  for entry in "${cases[@]}"; do
    name=${entry%%:*}
    path=${entry#*:}
    "${wrk_cpus[@]}" wrk -t2 -c16 -d1s "http://127.0.0.1:$nginx_port$path" >/dev/null
    "${wrk_cpus[@]}" wrk -t2 -c16 -d1s "http://127.0.0.1:$ours_port$path" >/dev/null
    # nginx's work is done in its workers, the children of its master.
    mapfile -t nginx_workers < <(pgrep -P "$nginx_pid")
    load=$(cut -d' ' -f1 /proc/loadavg)
    # Alternate which goes first, so that neither always has the quieter slot.
    if ((round % 2)); then
      n=$(measure "http://127.0.0.1:$nginx_port$path" "${nginx_workers[@]}")
      o=$(measure "http://127.0.0.1:$ours_port$path" "$ours_pid")
    else
      o=$(measure "http://127.0.0.1:$ours_port$path" "$ours_pid")
      n=$(measure "http://127.0.0.1:$nginx_port$path" "${nginx_workers[@]}")
    fi
    read -r n_rps n_cpu n_wrk <<<"$n"
    read -r o_rps o_cpu o_wrk <<<"$o"
    awk -v name="$name" -v r="$round" -v l="$load" -v n="$n_rps" -v o="$o_rps" -v nc="$n_cpu" -v oc="$o_cpu" \
      -v nw="$n_wrk" -v ow="$o_wrk" \
      'BEGIN { printf "%-22s %5d %6s %10.0f %10.0f %6.2f %8.2f %8.2f %6.2f %6.2f %6.2f\n", name, r, l, n, o, o / n, nc, oc, oc / nc, nw, ow }'
  done
done

((idle_count > 0)) || exit 0
# Idle kept-alive connections, against a fresh site so that the figures are its own.
# The one request it has served before the first reading is for /ui/site.css.
idle_port=$(free_port)
start_bare_site "$idle_port"
idle_pid=$site_pid
sleep 0.5
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$idle_pid/status"; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$idle_pid/status"; }
rss0=$(rss) threads0=$(threads)
coproc HOLD { exec "$idle_bin" "$idle_port" "$idle_count"; }
pids+=($HOLD_PID)
read -r -t 120 held <&"${HOLD[0]}" || { echo "run.sh: the idle clients did not get going" >&2; exit 1; }
sleep 1
rss1=$(rss) threads1=$(threads)
eval "exec ${HOLD[1]}>&-"  # closing its input lets the client program end
echo
echo "idle connections: $held"
awk -v a="$rss0" -v b="$rss1" -v n="$idle_count" 'BEGIN {
  printf "site RSS: %d KiB before, %d KiB with them held: growth %.1f MiB (%.2f KiB each)\n", a, b, (b - a) / 1024, (b - a) / n }'
echo "site threads: $threads0 before, $threads1 with them held"
