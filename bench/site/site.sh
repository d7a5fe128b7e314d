# Sourced by the site benchmarks (which set $root): a private MariaDB with
# the sample archive in a scratch folder $work, for the site to start on.

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"

# start_sample_db NAME: sets work; the site, the database and the folder go
# when the script exits.
start_sample_db() {
  work=$(mktemp -d "/tmp/tw-$1.XXXXXX")
  trap stop_sample_db EXIT
  start_private_db "$work"
  load_sample_archive analyze
}

stop_sample_db() {
  stop_site
  stop_private_db "$work"
  rm -rf "$work"
}
