# Sourced by the benchmark scripts (which set $root): a private MariaDB in
# WORK/db for the length of the script, and sql() to talk to it.

start_private_db() {  # WORK
  "$root/scripts/db-start" "$1/db" >/dev/null
  # shellcheck disable=SC1091
  source "$1/db/env"
}

stop_private_db() {  # WORK
  "$root/scripts/db-stop" "$1/db" >/dev/null 2>&1 || true
}

sql() {
  mariadb --no-defaults --default-character-set=utf8mb4 --protocol=tcp \
    -h"$TALEWELL_TEST_DB_HOST" -P"$TALEWELL_TEST_DB_PORT" \
    -u"$TALEWELL_TEST_DB_USER" -p"$TALEWELL_TEST_DB_PASSWORD" "$@"
}

# load_sample_archive [analyze]: the sample archive in the database talewell,
# with fresh index statistics when asked.
load_sample_archive() {
  sql -e "CREATE DATABASE talewell CHARACTER SET utf8mb4"
  sql talewell <"$root/db/schema.sql"
  /usr/bin/python3 "$root/db/make_sample.py" | sql talewell
  [[ ${1:-} != analyze ]] || sql talewell -e "ANALYZE TABLE page, page_tag, tag" >/dev/null
}
