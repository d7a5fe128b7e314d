#!/usr/bin/env bash
# Load benchmarks of the HTTP layer against nginx on the same machine, in the
# same run, over loopback. Builds nothing: pass the build directory.
#
#   bench/http/run.sh BUILD_DIR
#
# Environment: DURATION (wrk run length, default 10s), IDLE_CONNECTIONS
# (default 10000), PIN=1 to pin each server to CPUs 0-3 and wrk to 4-7.
set -euo pipefail

build=${1:?usage: run.sh BUILD_DIR}
server_bin=$build/bench/http/tw_bench_http_server
idle_bin=$build/bench/http/tw_bench_idle_clients
duration=${DURATION:-10s}
idle_count=${IDLE_CONNECTIONS:-10000}
for tool in wrk nginx; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is not installed" >&2; exit 1; }
done
[[ -x $server_bin && -x $idle_bin ]] || { echo "run.sh: build tw_bench_http_server and tw_bench_idle_clients in $build first" >&2; exit 1; }

ulimit -n "$(ulimit -Hn)"

server_cpus=() wrk_cpus=()
if [[ ${PIN:-0} == 1 ]]; then
  server_cpus=(taskset -c 0-3)
  wrk_cpus=(taskset -c 4-7)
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

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "run.sh: nothing listens on port $1" >&2
  exit 1
}

# The files: a 4 KiB style sheet and a 64 KiB image.
mkdir -p "$work/ui"
for i in $(seq 200); do printf 'body .item-%d { color: #%06x; margin: 0 auto; }\n' "$i" "$i"; done \
  >"$work/ui/site.css"
truncate -s 4096 "$work/ui/site.css"
{
  printf '<svg xmlns="http://www.w3.org/2000/svg">'
  for _ in $(seq 4100); do printf '<!-- padding -->'; done
} >"$work/ui/icons.svg"
truncate -s $((65536 - 6)) "$work/ui/icons.svg"
printf '</svg>' >>"$work/ui/icons.svg"
chmod 644 "$work"/ui/*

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
    location = /hello { default_type text/plain; return 200 "Hello, World!"; }
    location /ui/ { alias $work/ui/; }
    location / { default_type text/plain; return 404 "Not Found: \$uri"; }
  }
}
CONF
"${server_cpus[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)

ours_port=$(free_port)
"${server_cpus[@]}" "$server_bin" --port "$ours_port" --io-threads 4 --ui "$work/ui" >"$work/ours.out" &
pids+=($!)
wait_port "$nginx_port"
wait_port "$ours_port"

# Both must answer alike before they are compared.
command -v curl >/dev/null && for path in /hello /missing /ui/site.css /ui/icons.svg; do
  a=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$nginx_port$path")
  b=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$ours_port$path")
  [[ $a == "$b" ]] || echo "warning: $path differs: nginx $a, ours $b" >&2
done

rps() {
  "${wrk_cpus[@]}" wrk -t4 -c64 -d"$duration" "$1" | awk '/^Requests\/sec:/ { print $2 }'
}

printf '%-22s %14s %14s %8s\n' case "nginx req/s" "ours req/s" ratio
for entry in "function route:/hello" "404 path:/missing" "static 4 KiB css:/ui/site.css" \
             "static 64 KiB file:/ui/icons.svg"; do
  name=${entry%%:*}
  path=${entry#*:}
  # Warm both up, then measure nginx and ours back to back.
  wrk -t2 -c16 -d1s "http://127.0.0.1:$nginx_port$path" >/dev/null
  wrk -t2 -c16 -d1s "http://127.0.0.1:$ours_port$path" >/dev/null
  n=$(rps "http://127.0.0.1:$nginx_port$path")
  o=$(rps "http://127.0.0.1:$ours_port$path")
  awk -v name="$name" -v n="$n" -v o="$o" 'BEGIN { printf "%-22s %14.0f %14.0f %8.2f\n", name, n, o, o / n }'
done

# Idle kept-alive connections, against a fresh server so that the figures are its own.
idle_port=$(free_port)
"$server_bin" --port "$idle_port" --io-threads 4 --ui "$work/ui" >"$work/idle.out" &
idle_pid=$!
pids+=($idle_pid)
wait_port "$idle_port"
curl -s -o /dev/null "http://127.0.0.1:$idle_port/hello"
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
  printf "server RSS: %d KiB before, %d KiB with them held: growth %.1f MiB (%.2f KiB each)\n", a, b, (b - a) / 1024, (b - a) / n }'
echo "server threads: $threads0 before, $threads1 with them held"
