#!/usr/bin/env bash
# Compression on the real binary with its shipped defaults, on the sample
# archive: what the index, a category list and the stylesheet weigh on the
# wire in each coding, and the index's requests/s coded against uncoded in
# the same run (interleaved rounds, wrk -t4; medians, each round's ratio in
# brackets). Then what one page costs to tag and compress when it is not in
# the cache yet.
# Builds nothing: pass the build directory.
#
#   bench/encoding/run.sh BUILD_DIR
#
# Environment: DURATION (wrk seconds per measurement, default 5), ROUNDS
# (default 3).
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
duration=${DURATION:-5}
for tool in "$build/src/talewell" "$build/bench/encoding/tw_bench_encoding"; do
  [[ -x $tool ]] || { echo "run.sh: build $(basename "$tool") in $build first" >&2; exit 1; }
done

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"
work=$(mktemp -d /tmp/tw-bench-encoding.XXXXXX)
cleanup() {
  stop_site
  stop_private_db "$work"
  rm -rf "$work"
}
trap cleanup EXIT
start_private_db "$work"
load_sample_archive analyze
start_site "$build/src/talewell" "$work/site"
base="http://127.0.0.1:$site_port"

ratio() { /usr/bin/python3 -c "print(f'{$1 / max($2, 1):.${3:-2}f}')"; }
percent() { /usr/bin/python3 -c "print(f'{100 * $1 / max($2, 1):.1f}%')"; }
wire() {  # path coding -> bytes on the wire (the body as sent)
  local headers=()
  [[ -n $2 ]] && headers=(-H "Accept-Encoding: $2")
  curl -s "${headers[@]}" "$base$1" | wc -c
}

echo "## Bytes on the wire"
echo
echo "| path | uncoded | gzip | zstd |"
echo "|---|---|---|---|"
for path in / /stories/ /ui/site.css; do
  raw=$(wire "$path" "")
  gz=$(wire "$path" gzip)
  zst=$(wire "$path" zstd)
  echo "| $path | $raw | $gz ($(percent "$gz" "$raw")) | $zst ($(percent "$zst" "$raw")) |"
done

wrk_rps() {  # connections coding -> requests/s for GET /
  local headers=()
  [[ -n $2 ]] && headers=(-H "Accept-Encoding: $2")
  wrk -t4 -c"$1" -d"${duration}s" "${headers[@]}" "$base/" | awk '/Requests\/sec/ {print int($2)}'
}

echo
echo "## GET / coded against uncoded (wrk -t4 -d${duration}s, ${ROUNDS:-3} rounds, order rotated)"
echo
echo "| connections | uncoded/s | gzip/s | zstd/s | gzip/uncoded | zstd/uncoded |"
echo "|---|---|---|---|---|---|"
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for c in 16 64; do
  plain=() gz=() zst=() gzr=() zstr=()
  for ((round = 0; round < ${ROUNDS:-3}; round++)); do
    # Each round measures the three in another order, so that a drift in
    # the machine's load falls on each of them alike.
    order=("" gzip zstd)
    order=("${order[@]:round%3}" "${order[@]:0:round%3}")
    declare -A got=()
    for coding in "${order[@]}"; do got[x$coding]=$(wrk_rps "$c" "$coding"); done
    plain+=("${got[x]}") gz+=("${got[xgzip]}") zst+=("${got[xzstd]}")
    gzr+=("$(ratio "${got[xgzip]}" "${got[x]}")") zstr+=("$(ratio "${got[xzstd]}" "${got[x]}")")
    unset got
  done
  echo "| $c | $(median "${plain[@]}") | $(median "${gz[@]}") | $(median "${zst[@]}") |" \
    "$(median "${gzr[@]}") (${gzr[*]}) | $(median "${zstr[@]}") (${zstr[*]}) |"
done

curl -so "$work/index.html" "$base/"
echo
echo "## One index page ($(wc -c <"$work/index.html") bytes) through the encoding layer"
echo
"$build/bench/encoding/tw_bench_encoding" "$work/index.html"
if grep -q "Template error" "$work/site.log"; then
  echo "run.sh: the site logged errors:" >&2
  grep -m5 "Template error" "$work/site.log" >&2
fi
