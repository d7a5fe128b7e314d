# Sourced by the benchmark scripts (which set $root and $build, and have
# started the private MariaDB of private_db.sh with the sample archive in
# the database talewell): the real binary as a user starts it, with nothing
# but its configuration file, in WORK/site.

start_site() {  # WORK -> sets site_port, site_pid
  site_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$1/site"
  ln -sfn "$root/view" "$1/site/view"
  cat >"$1/site/talewell.json" <<JSON
{"view": {"title": "Bench"},
 "db": {"username": "$TALEWELL_TEST_DB_USER", "password": "$TALEWELL_TEST_DB_PASSWORD", "database": "talewell",
        "host": "127.0.0.1", "port": $TALEWELL_TEST_DB_PORT},
 "server": {"host": "127.0.0.1", "port": $site_port, "ui": "$root/ui"}}
JSON
  (cd "$1/site" && exec "$build/src/talewell" 2>"$1/site.log") &
  site_pid=$!
  until curl -fso /dev/null "http://127.0.0.1:$site_port/user/login"; do
    kill -0 "$site_pid" 2>/dev/null || { echo "the site did not start:" >&2; cat "$1/site.log" >&2; return 1; }
    sleep 0.1
  done
}
