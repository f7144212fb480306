#!/usr/bin/env bash
# A whole month through vqrlog-import, against the sqlite3 shell's .import of the very same
# rows as CSV into the same schema: wall time, rows per second and peak memory of each, both
# measured as whole processes by /usr/bin/time -v.
#
#   bench/bench_cli_import.sh [BUILD_DIR]      (default ./build; needs vqrlog-import and
#                                               vqrlog-genlogs built there)
#
# Environment: LINES (default 2000000, over the four kinds), MONTH/YEAR (3/1998), SEED (1),
# KEEP=1 keeps the work folder, WORK_DIR puts it somewhere else than under $TMPDIR.
# Targets: at least 1.2 times the shell's rows per second, under 64 MiB peak memory.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
lines=${LINES:-2000000}
month=${MONTH:-3}
year=${YEAR:-1998}
seed=${SEED:-1}

fail() { echo "bench_cli_import: $*" >&2; exit 1; }

find_program() {
  local name=$1 candidate
  for candidate in "$build/bin/$name" "$build/src/cli/$name" "$build/bench/$name"; do
    if [ -x "$candidate" ]; then echo "$candidate"; return; fi
  done
  fail "$name not found under $build (cmake --build $build --target $name)"
}
importer=$(find_program vqrlog-import)
generator=$(find_program vqrlog-genlogs)
schema=$repo/src/db/schema_sqlite.sql
[ -x /usr/bin/time ] || fail "/usr/bin/time missing (apt-get install time)"
command -v sqlite3 >/dev/null || fail "sqlite3 shell missing (apt-get install sqlite3)"

work=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/vqrlog-bench-cli-XXXXXX")}
mkdir -p "$work"
if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$work"' EXIT; fi

tables=(proxy_access proxy_user proxy_connection proxy_error proxy_reject)

# "Elapsed (wall clock) time (h:mm:ss or m:ss): 1:02.34" -> seconds
wall_seconds() {
  sed -n 's/.*Elapsed (wall clock) time.*: //p' "$1" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'
}
peak_kib() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }

total_rows() {
  local db=$1 sum=0 table n
  for table in "${tables[@]}"; do
    n=$(sqlite3 "$db" "SELECT count(*) FROM $table")
    sum=$((sum + n))
  done
  echo "$sum"
}

echo "Generating $lines lines for $month/$year (seed $seed) in $work/logs ..."
"$generator" "$work/logs" --month "$month" --year "$year" --lines "$lines" --seed "$seed" >/dev/null
log_bytes=$(du -sb "$work/logs" | cut -f1)

echo "Importing with vqrlog-import ..."
"$importer" --create-db "$work/ours.db" >/dev/null
# The regional date check wants a day-first locale.
(cd "$work" && LC_ALL=de_CH.UTF-8 /usr/bin/time -v -o "$work/ours.time" \
  "$importer" --quiet --db ours.db --logs logs --month "$month" --year "$year" >/dev/null) ||
  fail "vqrlog-import failed; see $work/ours.time"
rows=$(total_rows "$work/ours.db")

# The shell gets exactly the rows our import stored, as CSV, one file per table.
echo "Importing the same $rows rows with the sqlite3 shell's .import ..."
import_commands=(".mode csv")
for table in "${tables[@]}"; do
  sqlite3 -csv "$work/ours.db" "SELECT * FROM $table" >"$work/$table.csv"
  import_commands+=(".import $work/$table.csv $table")
done
sqlite3 "$work/shell.db" <"$schema"
/usr/bin/time -v -o "$work/shell.time" sqlite3 "$work/shell.db" "${import_commands[@]}" ||
  fail "sqlite3 .import failed; see $work/shell.time"
shell_rows=$(total_rows "$work/shell.db")
[ "$shell_rows" = "$rows" ] || fail "the shell stored $shell_rows rows, our import $rows"

ours_s=$(wall_seconds "$work/ours.time")
shell_s=$(wall_seconds "$work/shell.time")
ours_kib=$(peak_kib "$work/ours.time")
shell_kib=$(peak_kib "$work/shell.time")

awk -v rows="$rows" -v bytes="$log_bytes" -v os="$ours_s" -v ss="$shell_s" \
    -v ok="$ours_kib" -v sk="$shell_kib" 'BEGIN {
  ors = os > 0 ? rows / os : 0; srs = ss > 0 ? rows / ss : 0
  ratio = srs > 0 ? ors / srs : 0; omib = ok / 1024; smib = sk / 1024
  printf "rows stored: %d (all five tables), logs: %.1f MiB\n", rows, bytes / 1048576
  printf "%-16s %8s %12s %10s\n", "", "wall s", "rows/s", "peak MiB"
  printf "%-16s %8.2f %12.0f %10.1f\n", "vqrlog-import", os, ors, omib
  printf "%-16s %8.2f %12.0f %10.1f\n", "sqlite3 .import", ss, srs, smib
  printf "ratio vqrlog-import / .import: %.2fx (target >= 1.2: %s)\n", ratio, (ratio >= 1.2 ? "met" : "MISSED")
  printf "peak memory of vqrlog-import: %.1f MiB (target < 64: %s)\n", omib, (omib < 64 ? "met" : "MISSED")
}'
if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; fi
