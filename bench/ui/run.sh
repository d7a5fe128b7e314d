#!/usr/bin/env bash
# The pages as a phone and a desktop browser get them: Lighthouse 12 on the
# index, a category list and the sign-in page in its mobile and desktop
# presets, and the time from a filter key or sort change to the next frame
# on the index. The site runs as scripts/run runs it (sample archive, same
# configuration), compressing its own pages, and on request also behind
# nginx compressing with gzip, for comparison. Builds nothing: pass the build
# directory. Prints Markdown; passes or fails nothing.
#
#   bench/ui/run.sh BUILD_DIR
#
# Environment: RUNS (Lighthouse runs per page and preset, the median is
# shown; default 3), GZIP_PROXY=1 to measure behind nginx as well, KEYS (the
# words typed into the filter), ONLY=filter or ONLY=lighthouse.
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=$build/src/talewell
[[ -x $binary ]] || { echo "run.sh: build talewell in $build first" >&2; exit 1; }
chromium=$(command -v chromium) || { echo "run.sh: chromium is not on PATH (scripts/bootstrap installs it)" >&2; exit 1; }
node=$(command -v node) || { echo "run.sh: node is not on PATH" >&2; exit 1; }
(($("$node" -p 'process.versions.node.split(".")[0]') >= 20)) || { echo "run.sh: $node is older than Node.js 20" >&2; exit 1; }
proxy=${GZIP_PROXY:-0}
if [[ $proxy != 0 ]] && ! command -v nginx >/dev/null; then
  echo "run.sh: nginx is not installed (scripts/bootstrap installs nginx-light); set GZIP_PROXY=0 to go without" >&2
  exit 1
fi

# A copy of the lock file inside node_modules records what was installed.
stamp="$here/node_modules/.installed-lock.json"
if ! cmp -s "$here/package-lock.json" "$stamp"; then
  echo "run.sh: installing Lighthouse and playwright-core with npm ci" >&2
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) >&2
  cp "$here/package-lock.json" "$stamp"
fi

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"
work=$(mktemp -d /tmp/tw-bench-ui.XXXXXX)
chmod 755 "$work"  # nginx workers run as nobody
site_pid=
nginx_pid=
cleanup() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null || true
  stop_site
  stop_private_db "$work"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

await_url() {  # pid url what
  local i
  for ((i = 0; i < 200; i++)); do
    curl -fso /dev/null "$2" && return 0
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  echo "run.sh: $3 did not answer $2" >&2
  return 1
}

echo "run.sh: starting a private MariaDB with the sample archive" >&2
start_private_db "$work"
load_sample_archive  # without fresh statistics, as scripts/run loads it
start_site "$binary" "$work/site" "Velmor Archive"
addresses=()

if [[ $proxy != 0 ]]; then
  proxy_port=$(free_port)
  mkdir "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  gzip on;
  gzip_comp_level 5;
  gzip_proxied any;
  gzip_vary on;
  gzip_min_length 256;
  gzip_types text/css application/javascript text/javascript image/svg+xml;
  server {
    listen 127.0.0.1:$proxy_port;
    location / {
      proxy_pass http://127.0.0.1:$site_port;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$host;
    }
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  await_url "$nginx_pid" "http://127.0.0.1:$proxy_port/user/login" "nginx" || { cat "$work/nginx/error.log" >&2; exit 1; }
  addresses+=("behind nginx gzip=http://127.0.0.1:$proxy_port")
fi

echo "run.sh: measuring (Lighthouse takes about 15 s a run)" >&2
echo "# Talewell's pages in Chromium $("$chromium" --version | awk '{print $2}'), $(date -u +%Y-%m-%d), load average $(cut -d' ' -f1 /proc/loadavg)"
echo
CHROMIUM=$chromium "$node" "$here/bench.mjs" "http://127.0.0.1:$site_port" "${addresses[@]}"
