#!/usr/bin/env bash
# Saves the pages the site renders from the sample archive (the index, every
# category, tag lists across and within categories, a few failures) into
# OUT_DIR, one file per page with its status line, so that two builds can be
# compared byte for byte:
#
#   bench/site/snapshot.sh BUILD_DIR OUT_DIR && diff -r OLD_DIR OUT_DIR
set -euo pipefail

build=$(cd "${1:?usage: snapshot.sh BUILD_DIR OUT_DIR}" && pwd)
out=${2:?usage: snapshot.sh BUILD_DIR OUT_DIR}
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/site/site.sh
source "$root/bench/site/site.sh"
start_sample_db snapshot
start_site "$build/src/talewell" "$work/site"
mkdir -p "$out"

paths=(/ /ooc/ /info/ /news/ /items/ /documents/ /background/ /stories/ /Stories/ /stories /favicon.ico /nothing_here
       /stories/a/b)
# Every tag's hook across all categories, and within the category of its
# first page, disabled and shared names included.
while IFS=$'\t' read -r hook plural; do
  paths+=("/$hook")
  [[ $plural != NULL ]] && paths+=("/$plural/$hook")
done < <(sql -N talewell -e "SELECT REPLACE(tag.name,' ','_'),
    (SELECT LOWER(CASE p.category WHEN 'OoC' THEN 'OoC' WHEN 'Info' THEN 'Info' WHEN 'News' THEN 'News'
       WHEN 'Item' THEN 'Items' WHEN 'Document' THEN 'Documents' WHEN 'Background' THEN 'Background'
       WHEN 'Story' THEN 'Stories' END)
     FROM page_tag pt JOIN page p ON p.id = pt.page_id WHERE pt.tag_id = tag.id ORDER BY p.id LIMIT 1)
  FROM tag ORDER BY tag.id")

i=0
for path in "${paths[@]}"; do
  i=$((i + 1))
  # Percent-encoded, so that any byte of a tag's name reaches the site.
  url=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/_"))' "$path")
  { echo "GET $path"; curl -s -o - -w '\n%{http_code}\n' "http://127.0.0.1:$site_port$url"; } >"$out/$(printf %04d $i)"
done
echo "snapshot.sh: ${#paths[@]} pages in $out"
