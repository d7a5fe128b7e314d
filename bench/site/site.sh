# Sourced by the site benchmarks (which set $root and $work): a private
# MariaDB with the sample archive, and the site started on it.

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"

start_sample_db() {
  start_private_db "$work"
  sql -e "CREATE DATABASE talewell CHARACTER SET utf8mb4"
  sql talewell <"$root/db/schema.sql"
  /usr/bin/python3 "$root/db/make_sample.py" | sql talewell
  sql talewell -e "ANALYZE TABLE page, page_tag, tag" >/dev/null
}

# start_site BINARY NAME: runs BINARY in $work/NAME on a free port; sets
# site_pid and port.
start_site() {
  local binary=$1 dir=$work/$2
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir "$dir"
  ln -s "$root/view" "$dir/view"
  cat >"$dir/talewell.json" <<JSON
{"view": {"title": "Bench"},
 "db": {"username": "$TALEWELL_TEST_DB_USER", "password": "$TALEWELL_TEST_DB_PASSWORD", "database": "talewell",
        "host": "127.0.0.1", "port": $TALEWELL_TEST_DB_PORT},
 "server": {"host": "127.0.0.1", "port": $port, "ui": "$root/ui"}}
JSON
  (cd "$dir" && exec "$binary" 2>"$dir.log") &
  site_pid=$!
  until curl -fso /dev/null "http://127.0.0.1:$port/user/login"; do
    kill -0 "$site_pid" 2>/dev/null || { echo "the site did not start:" >&2; cat "$dir.log" >&2; exit 1; }
    sleep 0.1
  done
}

stop_site() {
  [[ -n ${site_pid:-} ]] || return 0
  kill "$site_pid" 2>/dev/null || true
  wait "$site_pid" 2>/dev/null || true
  site_pid=
}
