#!/usr/bin/env bash
# wrk at 64, 256 and 1,000 connections over every list page of the sample
# archive (the index, every category, every tag across all categories and
# within the category of its first page), cycling through them: the share
# answered 200 at each, and the pages per second at 1,000 against 64.
# Builds nothing: pass the build directory.
#
#   bench/waits/lists.sh BUILD_DIR
#
# Environment: DURATION (wrk seconds, default 10), LEVELS (connection
# counts, default "64 256 1000"), TIMEOUT (wrk's per-request limit, default
# 10s: the site's own write bound).
set -euo pipefail

build=$(cd "${1:?usage: lists.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/waits/lib.sh
source "$root/bench/waits/lib.sh"
duration=${DURATION:-10}
read -r -a levels <<<"${LEVELS:-64 256 1000}"
limit=${TIMEOUT:-10s}

waits_setup lists
start_wiki
start_waits_site

paths=(/ /ooc/ /info/ /news/ /items/ /documents/ /background/ /stories/)
while IFS=$'\t' read -r hook plural; do
  paths+=("/$hook")
  [[ $plural != NULL ]] && paths+=("/$plural/$hook")
done < <(sql -N talewell -e "SELECT REPLACE(tag.name,' ','_'),
    (SELECT LOWER(CASE p.category WHEN 'OoC' THEN 'OoC' WHEN 'Info' THEN 'Info' WHEN 'News' THEN 'News'
       WHEN 'Item' THEN 'Items' WHEN 'Document' THEN 'Documents' WHEN 'Background' THEN 'Background'
       WHEN 'Story' THEN 'Stories' END)
     FROM page_tag pt JOIN page p ON p.id = pt.page_id WHERE pt.tag_id = tag.id ORDER BY p.id LIMIT 1)
  FROM tag ORDER BY tag.id")
# Percent-encoded, and only those that answer 200 when the site is quiet
# (a disabled tag's list is a 404 by design); asking for each once also
# renders it once before the rounds.
printf '%s\n' "${paths[@]}" | "$py" -c '
import http.client, sys, urllib.parse
port = int(sys.argv[1])
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
kept = dropped = 0
with open(sys.argv[2], "w") as out:
    for line in sys.stdin:
        path = urllib.parse.quote(line.rstrip("\n"), safe="/_")
        conn.request("GET", path)
        answer = conn.getresponse()
        answer.read()
        if answer.status == 200:
            out.write(path + "\n")
            kept += 1
        else:
            dropped += 1
print(f"{kept} list pages answer 200 ({dropped} others left out)")
' "$site_port" "$work/paths" | tee "$work/paths.out"

echo "## wrk over the $(wc -l <"$work/paths") list pages, ${duration} s at each of ${levels[*]} connections"
echo
echo "binary $binary; idle: $(reading | awk '{ print $1 " threads, " $2 " MiB" }')"
declare -A share rate
start=$(now)
for c in "${levels[@]}"; do
  threads=4
  ((c >= threads)) || threads=$c
  wrk -t"$threads" -c"$c" -d"${duration}s" --timeout "$limit" -s "$waits/statuses.lua" \
    "http://127.0.0.1:$site_port" -- "$work/paths" >"$work/wrk-$c.out" 2>&1 || true
  read -r ok answered errors seconds p99 slowest <<<"$(awk '
    /^status / { answered += $3; if ($2 == 200) ok += $3; statuses = statuses " " $2 ":" $3 }
    /^errors / { for (i = 2; i <= NF; i++) { split($i, kv, "="); errors += kv[2] } }
    /^latency / { split($3, p, "="); split($4, m, "="); p99 = p[2]; slowest = m[2] }
    /^requests / { seconds = $4 / 1e6 }
    END { printf "%d %d %d %f %d %d\n", ok, answered, errors, seconds, p99, slowest }' "$work/wrk-$c.out")"
  share[$c]=$(awk "BEGIN { n = $answered + $errors; printf \"%.3f\", n ? 100 * $ok / n : 0 }")
  rate[$c]=$(awk "BEGIN { printf \"%.0f\", $seconds ? $ok / $seconds : 0 }")
  echo "    $c connections: statuses$(awk '/^status / { printf " %s:%s", $2, $3 }' "$work/wrk-$c.out"), socket errors and timeouts $errors;" \
    "${rate[$c]} pages/s answered 200; p99 $((p99 / 1000)) ms, slowest $((slowest / 1000)) ms"
  sleep 2  # the closed connections' ends settle
done
end=$(now)

result_header
for c in "${levels[@]}"; do
  result "answered 200 at $c connections" "${share[$c]}% (${rate[$c]}/s)" "99.9% at least" "$(verdict "${share[$c]} >= 99.9")"
done
first=${levels[0]} last=${levels[-1]}
ratio=$(awk "BEGIN { printf \"%.2f\", ${rate[$first]} ? ${rate[$last]} / ${rate[$first]} : 0 }")
result "pages/s answered 200 at $last against $first" "$ratio" "0.9 at least" "$(verdict "$ratio >= 0.9")"
threads_rows "$start" "$end"
