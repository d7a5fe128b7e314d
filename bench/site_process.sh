# Sourced by the benchmark scripts (which set $root): the real binary as a
# user starts it, with nothing but its configuration file in its working
# directory.

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# write_site_config DIR PORT TITLE: the configuration scripts/run writes, on
# the sample archive in the database talewell of private_db.sh's MariaDB.
write_site_config() {
  mkdir -p "$1"
  ln -sfn "$root/view" "$1/view"
  cat >"$1/talewell.json" <<JSON
{"view": {"title": "$3", "pageURL": "https://wiki.example.org/wiki/{id}"},
 "db": {"username": "$TALEWELL_TEST_DB_USER", "password": "$TALEWELL_TEST_DB_PASSWORD", "database": "talewell",
        "host": "127.0.0.1", "port": $TALEWELL_TEST_DB_PORT},
 "server": {"host": "127.0.0.1", "port": $2, "ui": "$root/ui", "url": "http://127.0.0.1:$2"}}
JSON
  chmod 600 "$1/talewell.json"
}

# run_site BINARY DIR PORT PATH [PREFIX...]: starts BINARY in DIR, which
# holds its talewell.json, through PREFIX when given (env NAME=VALUE,
# taskset ...), its standard error in DIR.log; waits until PATH answers on
# PORT. Sets site_pid.
run_site() {
  local binary=$1 dir=$2 port=$3 path=$4
  shift 4
  # Its output must not hold a caller's command substitution open.
  (cd "$dir" && exec "$@" "$binary" </dev/null >/dev/null 2>"$dir.log") &
  site_pid=$!
  until curl -fso /dev/null "http://127.0.0.1:$port$path"; do
    kill -0 "$site_pid" 2>/dev/null || { echo "the site did not start:" >&2; cat "$dir.log" >&2; return 1; }
    sleep 0.1
  done
}

# start_site BINARY DIR [TITLE]: BINARY on the sample archive in DIR on a
# free port, once it serves the sign-in page. Sets site_port and site_pid.
start_site() {
  site_port=$(free_port)
  write_site_config "$2" "$site_port" "${3:-Bench}"
  run_site "$1" "$2" "$site_port" /user/login
}

stop_site() {
  [[ -n ${site_pid:-} ]] || return 0
  kill "$site_pid" 2>/dev/null || true
  wait "$site_pid" 2>/dev/null || true
  site_pid=
}
