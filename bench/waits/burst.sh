#!/usr/bin/env bash
# 2,000 members sign in at once while the wiki takes 1.5 s over each reply
# (3 s a sign-in, an ordinary busy wiki): how many get in, and the site's
# threads and RSS during the burst and after it. Builds nothing: pass the
# build directory.
#
#   bench/waits/burst.sh BUILD_DIR
#
# Environment: SIGNINS (default 2000), DELAY (the wiki's seconds per reply,
# default 1.5), SETTLE (seconds before the last reading, default 30).
set -euo pipefail

build=$(cd "${1:?usage: burst.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/waits/lib.sh
source "$root/bench/waits/lib.sh"
count=${SIGNINS:-2000}
delay=${DELAY:-1.5}

waits_setup burst
start_wiki --delay "$delay"
start_waits_site
read -r idle_threads idle_rss <<<"$(reading)"

echo "## $count sign-ins at once, the wiki answering each request after $delay s"
echo
echo "binary $binary; idle: $idle_threads threads, $idle_rss MiB"
start=$(now)
timeout 180 "$py" "$waits/signins.py" burst "$site_port" "$count" 60 >"$work/burst.out"
end=$(now)
sed 's/^/    /' "$work/burst.out"
echo "    the wiki: $(wiki_stats)"

result_header
ok=$(field ok "$work/burst.out")
result "signed in (302 and a cookie)" "$ok of $count" "all" "$(verdict "$ok == $count")"
result "slowest answer" "$(field slowest "$work/burst.out") s" "reported" "-"
threads_rows "$start" "$end"
settle_rows "$idle_rss"
