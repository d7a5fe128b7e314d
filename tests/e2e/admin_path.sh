#!/usr/bin/env bash
# Follows the README's "Running it as a service" as an admin would, on the
# test's private MariaDB: the admin's build configures without the tests,
# cmake --install lays out a temporary prefix whose unit passes
# systemd-analyze verify, the database, the account and its grants are made
# with the README's statements, the configuration starts from the installed
# example, and the installed binary, started from the installed working
# directory, serves a page and a sign-in and stops in order.
#
#   admin_path.sh BUILD_DIR SOURCE_DIR     (with the TALEWELL_TEST_DB_* variables)
set -euo pipefail

build=$1
src=$2
work=$(mktemp -d /tmp/talewell-admin-path.XXXXXX)
prefix=$work/prefix
sock=$TALEWELL_TEST_DB_SOCKET
site_pid=
wiki_pid=

# The README's administrator: root over the server's local socket.
admin_sql() { mariadb --no-defaults --protocol=socket --socket="$sock" -uroot "$@"; }

cleanup() {
  [[ -n "$site_pid" ]] && kill -9 "$site_pid" 2>/dev/null || true
  [[ -n "$wiki_pid" ]] && kill "$wiki_pid" 2>/dev/null || true
  admin_sql -e "DROP DATABASE IF EXISTS talewell; DROP USER IF EXISTS 'talewell'@'127.0.0.1'" || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "admin path: $*" >&2
  [[ -f "$work/site.log" ]] && sed 's/^/  site: /' "$work/site.log" >&2
  exit 1
}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

await_port() {
  local i
  for ((i = 0; i < 300; i++)); do
    kill -0 "$site_pid" 2>/dev/null || fail "the site exited during start-up"
    (exec 9<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  fail "nothing listens on port $1"
}

# The first place searched must be free, or it would be used instead.
[[ ! -e /etc/velmor/talewell.json ]] || fail "/etc/velmor/talewell.json exists on this machine and would be read first"

# 1. Build and install. The admin's build configures without GoogleTest or
# Google Benchmark targets; the install comes from the tested build.
cmake -S "$src" -B "$work/admin-build" -G Ninja -DTALEWELL_TESTS=OFF -DTALEWELL_BENCH=OFF >/dev/null
if ninja -C "$work/admin-build" -t targets all | grep -qE '^(tests|bench)/'; then
  fail "the admin's build still has test or benchmark targets"
fi
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/talewell share/talewell/view/templates/index.tmpl share/talewell/ui/site.css \
         share/talewell/talewell.example.json lib/systemd/system/talewell.service; do
  [[ -e "$prefix/$f" ]] || fail "cmake --install did not lay out $f"
done
systemd-analyze verify "$prefix/lib/systemd/system/talewell.service" || fail "systemd-analyze verify failed"
grep -qx "ExecStart=$prefix/bin/talewell" "$prefix/lib/systemd/system/talewell.service" ||
  fail "the unit does not run the installed binary"
grep -qx "WorkingDirectory=$prefix/share/talewell" "$prefix/lib/systemd/system/talewell.service" ||
  fail "the unit does not run in the installed working directory"

# 2. The database, as the README writes it (the socket and password are
# this server's).
password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_hex(16))')
admin_sql -e "DROP DATABASE IF EXISTS talewell; DROP USER IF EXISTS 'talewell'@'127.0.0.1'"
admin_sql -e "CREATE DATABASE talewell CHARACTER SET utf8mb4"
admin_sql talewell <"$src/db/schema.sql"
admin_sql <<SQL
CREATE USER 'talewell'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT SELECT ON talewell.page TO 'talewell'@'127.0.0.1';
GRANT SELECT ON talewell.page_tag TO 'talewell'@'127.0.0.1';
GRANT SELECT ON talewell.tag TO 'talewell'@'127.0.0.1';
GRANT SELECT, INSERT ON talewell.user TO 'talewell'@'127.0.0.1';
SQL
/usr/bin/python3 "$src/db/make_sample.py" --pages 50 | admin_sql talewell

# A stand-in wiki with the account demo / demo.
mkfifo "$work/wiki.in"
/usr/bin/python3 "$src/tests/support/wiki/wiki_standin.py" --port 0 --account demo:demo \
  <"$work/wiki.in" >"$work/wiki.port" 2>"$work/wiki.log" &
wiki_pid=$!
exec 3>"$work/wiki.in"  # the stand-in exits when this closes
for ((i = 0; i < 200; i++)); do
  [[ -s "$work/wiki.port" ]] && break
  sleep 0.05
done
wiki="http://127.0.0.1:$(head -n1 "$work/wiki.port")/w/api.php"

# 3. The configuration from the installed example, in the second place
# searched ($HOME/.config/velmor/), since /etc is this machine's.
home=$work/home
install -d -m 755 "$home/.config/velmor"
install -m 640 "$prefix/share/talewell/talewell.example.json" "$home/.config/velmor/talewell.json"
port=$(free_port)
admin_port=$(free_port)
/usr/bin/python3 - "$home/.config/velmor/talewell.json" "$password" "$TALEWELL_TEST_DB_PORT" "$port" "$admin_port" \
  "$wiki" "$prefix/share/talewell/ui" <<'PY'
import json, sys
path, password, db_port, port, admin_port, wiki, ui = sys.argv[1:]
c = json.load(open(path))
if c["server"]["ui"] != ui:
    sys.exit("the example's server.ui is %s, not the installed %s" % (c["server"]["ui"], ui))
c["db"]["password"] = password
c["db"]["port"] = int(db_port)
c["server"]["port"] = int(port)
c["server"]["admin"] = "127.0.0.1:" + admin_port
c["Wiki"]["url"] = wiki
json.dump(c, open(path, "w"))
PY

# 4. The installed binary from the installed working directory.
(cd "$prefix/share/talewell" && HOME=$home exec "$prefix/bin/talewell") 2>"$work/site.log" &
site_pid=$!
await_port "$port"
await_port "$admin_port"

page=$(curl -sS -w '\n%{http_code}' "http://127.0.0.1:$port/")
[[ "${page##*$'\n'}" == 200 ]] || fail "the index answered ${page##*$'\n'}"
grep -q 'Velmor Archive</title>' <<<"$page" || fail "the index lacks the example's title"
[[ $(curl -sS -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/ui/site.css") == 200 ]] ||
  fail "the installed UI files are not served"

signin=$(curl -sS -o /dev/null -D - -d 'username=demo&password=demo' "http://127.0.0.1:$port/user/login")
grep -q '^HTTP/1.1 302' <<<"$signin" || fail "the sign-in did not redirect: $signin"
cookie=$(sed -n 's/^Set-Cookie: \(sessid=[0-9a-f]*\);.*/\1/p' <<<"$signin" | tr -d '\r')
[[ -n "$cookie" ]] || fail "the sign-in set no session cookie: $signin"
member_page=$(curl -sS -H "Cookie: $cookie" "http://127.0.0.1:$port/")
grep -q 'demo' <<<"$member_page" || fail "the member is not signed in"
[[ $(admin_sql -N talewell -e "SELECT COUNT(*) FROM user WHERE id = 'demo'") == 1 ]] ||
  fail "the first sign-in did not add the member"

[[ $(curl -sS "http://127.0.0.1:$admin_port/healthz") == ok ]] || fail "/healthz is not ok"
grep -q 'The database refuses' "$work/site.log" && fail "the site's account was refused"

# The grants are the least: the account can change nothing but add members.
if mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$TALEWELL_TEST_DB_PORT" -utalewell -p"$password" talewell \
    -e "UPDATE page SET name = 'x'" 2>"$work/denied"; then
  fail "the site's account may change pages"
fi
grep -q 'command denied' "$work/denied" || fail "unexpected refusal: $(cat "$work/denied")"

kill -TERM "$site_pid"
status=0
wait "$site_pid" || status=$?
site_pid=
[[ $status == 0 ]] || fail "the site exited $status on SIGTERM"
grep -q 'Stopped on SIGTERM: every response in flight was sent' "$work/site.log" || fail "no line for the stop"
echo "admin path: 1 passed, 0 failed"
