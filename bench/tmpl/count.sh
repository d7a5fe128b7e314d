#!/usr/bin/env bash
# Instructions per render of one tmpl_bench benchmark, counted by callgrind
# inside platform::tmpl::Run (the first render, which warms the caches of
# member positions, included), so that two builds compare on a busy machine:
#
#   bench/tmpl/count.sh BUILD_DIR [BENCHMARK]    # default BM_RenderPageList
set -euo pipefail

build=${1:?usage: count.sh BUILD_DIR [BENCHMARK]}
filter=${2:-BM_RenderPageList}
out=$(mktemp /tmp/tmpl-count.XXXXXX)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='platform::tmpl::Run(*' \
  "$build/bench/tmpl/tmpl_bench" --benchmark_filter="$filter" --benchmark_min_time=0.3 \
  --benchmark_min_warmup_time=0.1 >/dev/null 2>&1
total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
renders=$(callgrind_annotate --inclusive=yes --tree=caller "$out" 2>/dev/null |
  grep -E "< .*Set::Execute.*Datum" | head -1 | sed -E 's/.*\(([0-9,]+)x\).*/\1/' | tr -d ,)
echo "$filter: $((total / renders)) instructions per render ($renders renders)"
