# shellcheck shell=bash
# Sourced by the wait benchmarks (which set $root and $build): a scratch
# folder, a private MariaDB with the sample archive, the stand-in wiki, the
# real binary with its shipped defaults and a sampler of its threads and RSS,
# and the result rows that run.sh gathers into one table.

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"

waits=$root/bench/waits
py=/usr/bin/python3
binary=$build/src/talewell
# The site's templates and UI files come from the tree the build was made
# from, so that an older build serves what it was made with.
source_tree=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[[ -d ${source_tree:-} ]] || source_tree=$root
# The lanes the site starts by default: half the CPUs it may use, rounded
# up. Under a CPU quota (cgroup cpu.max) it starts fewer: say LANES then.
lanes=${LANES:-$((($(nproc) + 1) / 2))}
settle=${SETTLE:-30}

now() { date +%s.%N; }
# true when the awk expression holds: check "$a >= 0.9"
check() { awk "BEGIN { exit !($1) }"; }
verdict() { if check "$1"; then echo pass; else echo FAIL; fi; }

# waits_setup NAME: tools, the scratch folder $work (removed at exit) and the
# database. Every process started here is ended by its own id at exit.
waits_setup() {
  for tool in wrk curl mariadb; do
    command -v "$tool" >/dev/null || { echo "$1: $tool is not installed" >&2; exit 1; }
  done
  [[ -x $binary ]] || { echo "$1: build talewell in $build first" >&2; exit 1; }
  ulimit -n "$(ulimit -Hn)"  # thousands of client sockets
  case_name=$1
  work=$(mktemp -d "/tmp/tw-waits-$1.XXXXXX")
  pids=()
  trap waits_cleanup EXIT
  # On a loaded machine the server's first start has been seen to fail
  # once; a run left unattended tries again in a fresh folder.
  if ! "$root/scripts/db-start" "$work/db" >/dev/null 2>"$work/db-start.err"; then
    cat "$work/db-start.err" >&2
    echo "$1: the private database did not start; trying once more" >&2
    "$root/scripts/db-stop" "$work/db" >/dev/null 2>&1 || true
    mv "$work/db" "$work/db-failed"
  fi
  start_private_db "$work"
  load_sample_archive analyze
  db_pid=$(cat "$work/db/mysqld.pid")
}

waits_cleanup() {
  local pid
  # A database left stopped by an interrupted stall would never stop.
  [[ -n ${db_pid:-} ]] && kill -CONT "$db_pid" 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_site
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  stop_private_db "$work"
  if [[ -n ${LOGS:-} ]]; then  # the site's log, the clients' and the samples
    mkdir -p "$LOGS/$case_name"
    cp "$work"/*.out "$work"/*.err "$work"/*.log "$work"/*.sum "$work/samples" "$LOGS/$case_name/" 2>/dev/null || true
    for f in "$work"/db/*.log "$work"/db-failed/*.log; do
      [[ -f $f ]] && cp "$f" "$LOGS/$case_name/$(basename "$(dirname "$f")")-$(basename "$f")"
    done
  fi
  rm -rf "$work"
}

# start_wiki [wiki.py options]: the stand-in wiki; sets wiki_port.
start_wiki() {
  "$py" "$waits/wiki.py" "$@" >"$work/wiki.out" 2>"$work/wiki.err" &
  pids+=($!)
  for _ in $(seq 100); do
    wiki_port=$(awk '/^port / { print $2 }' "$work/wiki.out")
    [[ -n $wiki_port ]] && return 0
    sleep 0.1
  done
  echo "$case_name: the stand-in wiki did not start:" >&2
  cat "$work/wiki.err" >&2
  exit 1
}

wiki_stats() { curl -fsS "http://127.0.0.1:$wiki_port/stats"; }

# start_waits_site: the binary in $work/site on the sample archive, signing
# in through the stand-in wiki, its UI files those of its tree and a 4 KiB
# file bench.css; once it serves that file, the sampler watches it. Sets
# site_port and site_pid.
start_waits_site() {
  mkdir -p "$work/site"
  cp -r "$source_tree/ui" "$work/ui"
  for i in $(seq 200); do printf 'body .item-%d { color: #%06x; margin: 0 auto; }\n' "$i" "$i"; done \
    >"$work/ui/bench.css"
  truncate -s 4096 "$work/ui/bench.css"
  ln -sfn "$source_tree/view" "$work/site/view"
  site_port=$(free_port)
  cat >"$work/site/talewell.json" <<JSON
{"view": {"title": "Bench"},
 "db": {"username": "$TALEWELL_TEST_DB_USER", "password": "$TALEWELL_TEST_DB_PASSWORD", "database": "talewell",
        "host": "127.0.0.1", "port": $TALEWELL_TEST_DB_PORT},
 "server": {"host": "127.0.0.1", "port": $site_port, "ui": "$work/ui"},
 "Wiki": {"url": "http://127.0.0.1:${wiki_port:?start the wiki first}/w/api.php"}}
JSON
  chmod 600 "$work/site/talewell.json"
  run_site "$binary" "$work/site" "$site_port" /ui/bench.css
  "$py" "$waits/sample.py" watch "$site_pid" "$work/samples" &
  pids+=($!)
  sleep 0.3
}

# reading: "THREADS RSS-MiB" now.
reading() { awk '/^VmRSS:/ { rss = $2 } /^Threads:/ { t = $2 } END { printf "%d %.1f\n", t, rss / 1024 }' "/proc/$site_pid/status"; }
# most FROM TO: the most threads and the largest RSS sampled in between.
most() { "$py" "$waits/sample.py" most "$work/samples" "$1" "$2"; }
# field NAME FILE: the value of NAME=... on the file's "summary" line.
field() { grep '^summary ' "$2" | tr ' ' '\n' | sed -n "s/^$1=//p" | head -1; }

# result MEASURE FIGURE GOAL VERDICT: one row of the table, printed and, when
# run.sh asks (RESULTS names a file), kept for its table.
result() {
  local row="| $case_name | $1 | $2 | $3 | $4 |"
  echo "$row"
  [[ -z ${RESULTS:-} ]] || echo "$row" >>"$RESULTS"
}

result_header() {
  echo
  echo "| case | measure | figure | goal | verdict |"
  echo "|---|---|---|---|---|"
}

# threads_rows FROM TO [LABEL]: the threads goal and the RSS over a window.
threads_rows() {
  local t r
  read -r t r <<<"$(most "$1" "$2")"
  result "threads, most ${3:-during the load}" "$t ($lanes lanes + $((t - lanes)))" "lanes + 4 at most" \
    "$(verdict "$t <= $lanes + 4")"
  result "RSS, most ${3:-during the load}" "$r MiB" "reported" "-"
}

# settle_rows IDLE_RSS: waits $settle s, then the RSS and threads against the
# idle reading.
settle_rows() {
  local t r
  sleep "$settle"
  read -r t r <<<"$(reading)"
  result "RSS ${settle} s after" "$r MiB (idle $1 MiB)" "within 64 MiB of idle" "$(verdict "$r - $1 <= 64")"
  result "threads ${settle} s after" "$t" "reported" "-"
}
