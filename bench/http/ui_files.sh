# Sourced by the HTTP benchmarks: make_ui_files DIR writes the files they
# serve under /ui/, a 4 KiB style sheet (site.css) and a 64 KiB image
# (icons.svg), readable by nginx's workers too.
make_ui_files() {
  mkdir -p "$1"
  for i in $(seq 200); do printf 'body .item-%d { color: #%06x; margin: 0 auto; }\n' "$i" "$i"; done >"$1/site.css"
  truncate -s 4096 "$1/site.css"
  {
    printf '<svg xmlns="http://www.w3.org/2000/svg">'
    for _ in $(seq 4100); do printf '<!-- padding -->'; done
  } >"$1/icons.svg"
  truncate -s $((65536 - 6)) "$1/icons.svg"
  printf '</svg>' >>"$1/icons.svg"
  chmod 644 "$1"/*
}
