#!/usr/bin/env bash
# Runs the browser tests: the real site on the sample archive, signing in
# through the tests' stand-in wiki, driven by headless Chromium; and
# templates rendered by tmplrender with hostile data, loaded in Chromium.
#
#   tests/browser/run.sh BUILD_DIR
#
# Needs the private MariaDB of the test command (TALEWELL_TEST_DB_* as
# written by scripts/db-start); makes a database of its own there and drops
# it at the end. Screenshots go to $TALEWELL_TEST_OUTPUT, or else to
# BUILD_DIR/test-output/browser.
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
binary="$build/src/talewell"
tmplrender="$build/src/platform/tmpl/tmplrender"
out=${TALEWELL_TEST_OUTPUT:-$build/test-output/browser}

fail() { echo "browser: $*" >&2; exit 1; }

[[ -x "$binary" ]] || fail "$binary is missing; build the talewell target first"
[[ -x "$tmplrender" ]] || fail "$tmplrender is missing; build the tmplrender target first"
for name in HOST PORT USER PASSWORD SOCKET; do
  var=TALEWELL_TEST_DB_$name
  [[ -n "${!var:-}" ]] || fail "$var is not set. Run this through scripts/test, or run scripts/db-start DIR and then source DIR/env."
done
chromium=$(command -v chromium) || fail "chromium is not on PATH (scripts/bootstrap installs it)"
node=$(command -v node) || fail "node is not on PATH"
for reader in newsboat sfeed java; do
  command -v "$reader" >/dev/null || fail "$reader is not on PATH (scripts/bootstrap installs it)"
done
# playwright-core needs Node.js 20 or later.
(($("$node" -p 'process.versions.node.split(".")[0]') >= 20)) || fail "$node is older than Node.js 20"

# A copy of the lock file inside node_modules records what was installed, so
# a changed lock file brings a fresh install.
stamp="$here/node_modules/.installed-lock.json"
if ! cmp -s "$here/package-lock.json" "$stamp"; then
  echo "browser: installing playwright-core and axe-core with npm ci" >&2
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) >&2
  cp "$here/package-lock.json" "$stamp"
fi

work=$(mktemp -d /tmp/talewell-browser.XXXXXX)
database="tw_browser_$$_$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
made_db=
wiki_pid=
site_pid=
paged_pid=
node_pid=
sql() {
  MYSQL_PWD=$TALEWELL_TEST_DB_PASSWORD mariadb --no-defaults --protocol=socket \
    --socket="$TALEWELL_TEST_DB_SOCKET" -u"$TALEWELL_TEST_DB_USER" "$@"
}
# Stops a process of ours, or with "-" before its id the process group it
# leads, and waits for it: at most 5 s, then SIGKILL.
stop() {
  local target=$1 pid=${1#-} i
  kill -TERM -- "$target" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.05
  done
  kill -KILL -- "$target" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  [[ -n "$node_pid" ]] && stop "-$node_pid"
  [[ -n "$site_pid" ]] && stop "$site_pid"
  [[ -n "$paged_pid" ]] && stop "$paged_pid"
  [[ -n "$wiki_pid" ]] && stop "$wiki_pid"
  [[ -n "$made_db" ]] && { sql -e "DROP DATABASE IF EXISTS \`$database\`" || true; }
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Waits up to 10 s for a process of ours to accept on a loopback port.
await_port() {
  local pid=$1 port=$2 what=$3 i
  for ((i = 0; i < 200; i++)); do
    kill -0 "$pid" 2>/dev/null || return 1
    (exec 9<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "browser: $what did not accept on port $port within 10 s" >&2
  return 1
}

sql -e "CREATE DATABASE \`$database\` CHARACTER SET utf8mb4"
made_db=1
sql "$database" <"$root/db/schema.sql"
/usr/bin/python3 "$root/db/make_sample.py" | sql "$database"

# The stand-in exits when its standard input closes, so it cannot outlive
# this script even when the script is killed.
mkfifo "$work/wiki.in"
/usr/bin/python3 "$root/tests/support/wiki/wiki_standin.py" --port 0 --account Alice:secret \
  <"$work/wiki.in" >"$work/wiki.port" 2>"$work/wiki.log" &
wiki_pid=$!
exec 3>"$work/wiki.in"
for ((i = 0; i < 200; i++)); do
  [[ -s "$work/wiki.port" ]] && break
  kill -0 "$wiki_pid" 2>/dev/null || { cat "$work/wiki.log" >&2; fail "the stand-in wiki exited"; }
  sleep 0.05
done
[[ -s "$work/wiki.port" ]] || fail "the stand-in wiki printed no port within 10 s"
wiki_url="http://127.0.0.1:$(head -n1 "$work/wiki.port")/w/api.php"
# Cards lead to the stand-in wiki's page for each id.
page_url="http://127.0.0.1:$(head -n1 "$work/wiki.port")/wiki/{id}"

site_port=$(free_port)
mkdir "$work/site"
ln -s "$root/view" "$work/site/view"
cat >"$work/site/talewell.json" <<JSON
{
  "view": {"title": "Velmor Archive", "pageURL": "$page_url"},
  "db": {"username": "$TALEWELL_TEST_DB_USER", "password": "$TALEWELL_TEST_DB_PASSWORD",
         "database": "$database", "host": "$TALEWELL_TEST_DB_HOST", "port": $TALEWELL_TEST_DB_PORT},
  "server": {"host": "127.0.0.1", "port": $site_port, "ui": "$root/ui"},
  "Wiki": {"url": "$wiki_url"}
}
JSON
chmod 600 "$work/site/talewell.json"
(cd "$work/site" && exec "$binary") 2>"$work/site.log" &
site_pid=$!
if ! await_port "$site_pid" "$site_port" "the site"; then
  tail -n 20 "$work/site.log" >&2
  fail "the site did not start"
fi

# The same archive from a site that shows 300 headers a page, so that its
# longer lists come a page at a time.
paged_port=$(free_port)
mkdir "$work/paged"
ln -s "$root/view" "$work/paged/view"
sed -e "s/\"port\": $site_port,/\"port\": $paged_port,/" -e 's/"title": "Velmor Archive",/"title": "Velmor Archive", "listPage": 300,/' \
  "$work/site/talewell.json" >"$work/paged/talewell.json"
chmod 600 "$work/paged/talewell.json"
(cd "$work/paged" && exec "$binary") 2>"$work/paged.log" &
paged_pid=$!
if ! await_port "$paged_pid" "$paged_port" "the paged site"; then
  tail -n 20 "$work/paged.log" >&2
  fail "the paged site did not start"
fi

mkdir -p "$out"
echo "browser: screenshots go to $out" >&2
# The tests run in a process group of their own, so that stopping this
# script also stops the test runner and the browsers it started; waiting
# in the background keeps the traps above responsive meanwhile.
(cd "$here" && TALEWELL_SITE="http://127.0.0.1:$site_port" TALEWELL_PAGED_SITE="http://127.0.0.1:$paged_port" \
  TALEWELL_CHROMIUM="$chromium" TALEWELL_SCREENSHOTS="$out" TALEWELL_TMPLRENDER="$tmplrender" TALEWELL_PAGE_URL="$page_url" \
  exec setsid timeout 270 "$node" --test --test-reporter=spec site.test.mjs templates.test.mjs) &
node_pid=$!
status=0
wait "$node_pid" || status=$?
node_pid=
if ((status != 0)); then
  echo "browser: the site's log (last 30 lines):" >&2
  tail -n 30 "$work/site.log" >&2
fi
exit "$status"
