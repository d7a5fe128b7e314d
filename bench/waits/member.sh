#!/usr/bin/env bash
# 64 connections sign in over and over against a wiki that answers at once,
# while one member signs in every 100 ms: does the member get in every time?
# Builds nothing: pass the build directory.
#
#   bench/waits/member.sh BUILD_DIR
#
# Environment: CONNECTIONS (default 64), DURATION (seconds, default 10).
set -euo pipefail

build=$(cd "${1:?usage: member.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/waits/lib.sh
source "$root/bench/waits/lib.sh"
connections=${CONNECTIONS:-64}
duration=${DURATION:-10}

waits_setup member
# A member who has signed in before: overlapping first sign-ins of one name
# would race to insert the row.
sql talewell -e "INSERT INTO user (id, role) VALUES ('member', 'member')"
start_wiki
start_waits_site

echo "## $connections connections signing in over and over, one member every 100 ms, ${duration} s"
echo
echo "binary $binary; idle: $(reading | awk '{ print $1 " threads, " $2 " MiB" }')"
start=$(now)
timeout $((duration + 90)) "$py" "$waits/signins.py" churn "$site_port" "$connections" "$duration" 30 >"$work/churn.out"
end=$(now)
sed 's/^/    /' "$work/churn.out"
echo "    the wiki: $(wiki_stats)"

result_header
tries=$(field member "$work/churn.out")
ok=$(field member_ok "$work/churn.out")
result "the member's sign-ins that succeeded" "$ok of $tries" "all" "$(verdict "$ok == $tries && $tries > 0")"
result "the crowd's sign-ins" "$(field crowd_ok "$work/churn.out") of $(field crowd "$work/churn.out") succeeded, $(field crowd_rate "$work/churn.out")/s" "reported" "-"
threads_rows "$start" "$end"
