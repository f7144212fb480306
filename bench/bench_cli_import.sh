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

# shellcheck source=bench_common.sh source-path=SCRIPTDIR
source "$(dirname "$0")/bench_common.sh" "$@"
schema=$repo/src/db/schema_sqlite.sql
command -v sqlite3 >/dev/null || fail "sqlite3 shell missing (apt-get install sqlite3)"

make_work_folder cli
if [ "${KEEP:-0}" != 1 ]; then trap 'rm -rf "$work"' EXIT; fi

count_rows() { sqlite3 "$1" "SELECT count(*) FROM $2"; }

generate_logs

echo "Importing with vqrlog-import ..."
"$importer" --create-db "$work/ours.db" >/dev/null
timed_import ours.db "$work/ours.time"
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

print_results "$rows" "$log_bytes" "" \
  "$(wall_seconds "$work/ours.time")" "$(peak_kib "$work/ours.time")" \
  "sqlite3 .import" ".import" "$(wall_seconds "$work/shell.time")" "$(peak_kib "$work/shell.time")" \
  1.2 64
if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; fi
