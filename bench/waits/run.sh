#!/usr/bin/env bash
# Every wait benchmark, one after the other, each with its own database,
# wiki and site, then one table of what each measured against its goal.
# Builds nothing: pass the build directory.
#
#   bench/waits/run.sh BUILD_DIR [CASE...]
#
# The cases (each also runs alone as bench/waits/CASE.sh BUILD_DIR): burst,
# member, hang, lists, stall. Each case's whole output goes to LOGS (a new
# folder under /tmp unless given) and to the terminal, and each case's
# site log, client output and samples to LOGS/CASE. About five minutes.
set -uo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR [CASE...]}" && pwd) || exit 1
shift
here=$(cd "$(dirname "$0")" && pwd)
cases=("$@")
((${#cases[@]})) || cases=(burst member hang lists stall)
logs=${LOGS:-$(mktemp -d /tmp/tw-waits-run.XXXXXX)}
mkdir -p "$logs"
# Each case keeps its site's log, its clients' output and its samples there.
export LOGS=$logs RESULTS=$logs/results
: >"$RESULTS"

tree=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)
echo "build $build, its tree at $(git -C "${tree:-$build}" log -1 --format='%h %s' 2>/dev/null || echo 'an unknown commit')"
echo "logs in $logs; load average at the start $(cut -d' ' -f1-3 /proc/loadavg)"
for c in "${cases[@]}"; do
  [[ -x $here/$c.sh ]] || { echo "run.sh: no case $c" >&2; exit 2; }
  echo
  "$here/$c.sh" "$build" 2>&1 | tee "$logs/$c.log"
  status=${PIPESTATUS[0]}
  ((status == 0)) || echo "| $c | the case did not complete (exit $status; see $logs/$c.log) | | | FAIL |" >>"$RESULTS"
done

echo
echo "## Results ($(date -u '+%Y-%m-%d %H:%M UTC'), load average at the end $(cut -d' ' -f1-3 /proc/loadavg))"
echo
echo "| case | measure | figure | goal | verdict |"
echo "|---|---|---|---|---|"
cat "$RESULTS"
