# shellcheck shell=bash
# shellcheck disable=SC2034  # what is set here is read by the scripts that source it
# What the import benchmarks share, sourced by each of them after `set -euo pipefail` with the
# script's own arguments: the month to generate, the programs under test, how /usr/bin/time's
# figures are read and how the closing table is laid out, so that the benchmarks' figures
# stand side by side.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
lines=${LINES:-2000000}
month=${MONTH:-3}
year=${YEAR:-1998}
seed=${SEED:-1}

bench_name=$(basename "$0" .sh)
fail() { echo "$bench_name: $*" >&2; exit 1; }

find_program() {
  local name=$1 candidate
  for candidate in "$build/bin/$name" "$build/src/cli/$name" "$build/bench/$name"; do
    if [ -x "$candidate" ]; then echo "$candidate"; return; fi
  done
  fail "$name not found under $build (cmake --build $build --target $name)"
}
importer=$(find_program vqrlog-import)
generator=$(find_program vqrlog-genlogs)
[ -x /usr/bin/time ] || fail "/usr/bin/time missing (apt-get install time)"

# vqrlog's tables by name, from the build's table definitions: those an import writes (one
# per log kind, then proxy_reject), and the import ledger's.
# shellcheck source=../scripts/helpers.sh source-path=SCRIPTDIR
source "$repo/scripts/helpers.sh"
schema=$(find_program vqrlog-schema)
names=$(schema_tables "$schema" tables) || fail "$schema could not write the tables' schema"
mapfile -t tables <<<"$names"
names=$(schema_tables "$schema" ledger) || fail "$schema could not write the ledger's schema"
mapfile -t ledger_tables <<<"$names"

# shellcheck source=../scripts/owned_folder.sh source-path=SCRIPTDIR
source "$repo/scripts/owned_folder.sh"
work_marker=.vqrlog-bench

# Sets `work` to the work folder, as an absolute path: a new one under $TMPDIR named after $1,
# or WORK_DIR, which must not exist yet or be one that an earlier run kept (KEEP=1). An existing
# folder of the user's is refused, since the benchmark deletes its work folder at the end.
make_work_folder() {
  if [ -n "${WORK_DIR:-}" ]; then
    own_folder "$WORK_DIR" "$work_marker" || fail "or name a WORK_DIR that doesn't exist yet"
    work=$(cd "$WORK_DIR" && pwd)
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/vqrlog-bench-$1-XXXXXX")
    echo "made by $bench_name, which deletes this folder again" >"$work/$work_marker"
  fi
}

# Deletes the work folder; only one that make_work_folder made or took over.
remove_work_folder() { remove_owned_folder "$work" "$work_marker"; }

# Writes the month's logs to $work/logs and sets `log_bytes` to their size.
generate_logs() {
  echo "Generating $lines lines for $month/$year (seed $seed) in $work/logs ..."
  "$generator" "$work/logs" --month "$month" --year "$year" --lines "$lines" --seed "$seed" >/dev/null
  log_bytes=$(du -sb "$work/logs" | cut -f1)
}

# The first $2 bytes of $1, taken back to the end of a line.
bytes_to_line_end() {
  local file=$1 want=$2 lines
  lines=$(head -c "$want" "$file" | wc -l)
  head -n "$lines" "$file" | wc -c
}

# Lays out the month generated into $full in $work/logs as it stands after $1 of 31 days: daily
# logs before that day, the monthly logs up to a line about $1/31 of the way in. Writes the new
# bytes since the state $2 (0: none) into $work/new as files of their own, and the grown monthly
# logs, each after the size it had, into $work/grown.
lay_out() {
  local days=$1 since=$2 file name day size cut old
  mkdir -p "$work/logs" "$work/new"
  for file in "${full:?the month as generated}"/*; do
    name=$(basename "$file")
    case ${name^^} in
      *_M_*)
        size=$(stat -c %s "$file")
        cut=$(bytes_to_line_end "$file" $((size * days / 31)))
        head -c "$cut" "$file" >"$work/logs/$name"
        if [ "$since" -gt 0 ]; then
          old=$(bytes_to_line_end "$file" $((size * since / 31)))
          tail -c +$((old + 1)) "$work/logs/$name" >"$work/new/$name"
          echo "$old $work/logs/$name" >>"$work/grown"
        fi
        ;;
      *)
        day=$((10#${name:6:2}))
        if [ "$day" -lt "$days" ] && [ ! -e "$work/logs/$name" ]; then
          cp -p "$file" "$work/logs/$name"
          if [ "$since" -gt 0 ]; then cp -p "$file" "$work/new/$name"; fi
        fi
        ;;
    esac
  done
}

# Writes what earlier steps left in the system's cache out to the disk, so that the next timed
# command isn't charged for the pages another one wrote (the logs just generated, the last
# database).
settle() { sync; }

# Imports the month into the database $1 under /usr/bin/time -v, which writes to $2.
timed_import() {
  local db=$1 timing=$2
  settle
  # The regional date check wants a day-first locale.
  (cd "$work" && LC_ALL=de_CH.UTF-8 /usr/bin/time -v -o "$timing" \
    "$importer" --quiet --db "$db" --logs logs --month "$month" --year "$year" >/dev/null) ||
    fail "vqrlog-import failed; see $timing"
}

# "Elapsed (wall clock) time (h:mm:ss or m:ss): 1:02.34" -> seconds
wall_seconds() {
  sed -n 's/.*Elapsed (wall clock) time.*: //p' "$1" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'
}
peak_kib() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }

# Reads lines of figures, the first $1 columns wall seconds, the rest peak KiB; prints the
# median of each of the first and the highest of each of the rest, in the same order.
medians_and_peaks() {
  awk -v walls="$1" '
    function median(column,    i, j, t, v) {
      for (i = 1; i <= n; i++) v[i] = values[i, column]
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { n++; for (c = 1; c <= NF; c++) values[n, c] = $c; columns = NF }
    END {
      for (c = 1; c <= columns; c++) {
        if (c <= walls) { printf "%.17g ", median(c) } else {
          peak = 0; for (i = 1; i <= n; i++) if (values[i, c] > peak) peak = values[i, c]
          printf "%d ", peak
        }
      }
      printf "\n"
    }'
}

# The rows of all tables of the database $1, each counted by the script's count_rows DB TABLE.
total_rows() {
  local db=$1 sum=0 table n
  for table in "${tables[@]}"; do
    n=$(count_rows "$db" "$table")
    sum=$((sum + n))
  done
  echo "$sum"
}

# The closing table, vqrlog-import against each yardstick of the same run. Arguments: rows
# stored, bytes of logs, what follows the first line's figures, our wall seconds and peak KiB,
# the most MiB of peak memory that meets the target (empty for no such target); then for each
# yardstick five: its row label, its short name in the ratio line, its wall seconds and peak
# KiB, and the target and floor for the ratio of our rows per second to its (as "3/2.5").
print_results() {
  # ARGV rather than -v, which would take the backslash of "\copy" for an escape.
  awk 'BEGIN {
    rows = ARGV[1] + 0; bytes = ARGV[2] + 0; note = ARGV[3]; os = ARGV[4] + 0; ok = ARGV[5] + 0
    limit = ARGV[6]
    ors = os > 0 ? rows / os : 0; omib = ok / 1024
    printf "rows stored: %d (all import tables), logs: %.1f MiB%s\n", rows, bytes / 1048576, note
    printf "%-22s %8s %12s %10s\n", "", "wall s", "rows/s", "peak MiB"
    printf "%-22s %8.2f %12.0f %10.1f\n", "vqrlog-import", os, ors, omib
    for (i = 7; i + 4 < ARGC; i += 5) {
      ts = ARGV[i + 2] + 0
      printf "%-22s %8.2f %12.0f %10.1f\n", ARGV[i], ts, (ts > 0 ? rows / ts : 0), ARGV[i + 3] / 1024
    }
    for (i = 7; i + 4 < ARGC; i += 5) {
      ts = ARGV[i + 2] + 0; split(ARGV[i + 4], goal, "/")
      ratio = os > 0 ? ts / os : 0
      verdict = ratio >= goal[1] + 0 ? "met" : (ratio >= goal[2] + 0 ? "above the floor " goal[2] : "MISSED")
      printf "ratio vqrlog-import / %s: %.2fx (target >= %s: %s)\n", ARGV[i + 1], ratio, goal[1], verdict
    }
    if (limit == "") printf "peak memory of vqrlog-import: %.1f MiB\n", omib
    else printf "peak memory of vqrlog-import: %.1f MiB (target < %s: %s)\n", omib, limit, (omib < limit + 0 ? "met" : "MISSED")
  }' "$@"
}

# Starts scripts/start-test-postgres.sh's server unless one of it runs already, which is then
# used and left running: sets `server` to its URI, `pg_base` to its folder and `started_server`
# when this run started it.
start_bench_postgres() {
  command -v psql >/dev/null || fail "psql missing (apt-get install postgresql-client)"
  pg_base=${VQRLOG_TEST_PG_DIR:-${TMPDIR:-/tmp}/vqrlog-test-pg}
  started_server=yes
  if [ -f "$pg_base/port" ] && pg_isready -q -h 127.0.0.1 -p "$(cat "$pg_base/port")"; then
    started_server=
  fi
  local server_line
  server_line=$("$repo/scripts/start-test-postgres.sh")
  server=${server_line#export VQRLOG_TEST_PG_URI=}
  case "$server" in
    postgresql://*/*) ;;
    *) fail "unexpected answer from start-test-postgres.sh: $server_line" ;;
  esac
}

# Makes the database $1 anew on `server` and adds it to `databases`, which drop_bench_postgres
# drops; sets `new_location` to its URI.
fresh_postgres_database() {
  databases+=("$1")
  psql -X -q -v ON_ERROR_STOP=1 "$server" -c "SET client_min_messages TO warning" \
    -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1" >/dev/null ||
    fail "cannot create the database $1 on $server"
  new_location=${server%/*}/$1
}

# Drops the run's databases (the array `databases`) from `server`, and stops the server when
# this run started it.
drop_bench_postgres() {
  local database
  # shellcheck disable=SC2154  # the benchmark's own list
  for database in "${databases[@]}"; do
    psql -X -q "$server" -c "DROP DATABASE IF EXISTS $database" >/dev/null 2>&1 || true
  done
  if [ -n "$started_server" ]; then
    "$repo/scripts/start-test-postgres.sh" stop >/dev/null 2>&1 || true
  fi
}
