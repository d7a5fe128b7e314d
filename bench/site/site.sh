# Sourced by the site benchmarks (which set $root and $work): a private
# MariaDB with the sample archive, and the site started on it.

# shellcheck source=bench/private_db.sh
source "$root/bench/private_db.sh"
# shellcheck source=bench/site_process.sh
source "$root/bench/site_process.sh"

start_sample_db() {
  start_private_db "$work"
  load_sample_archive analyze
}
