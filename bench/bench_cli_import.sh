#!/usr/bin/env bash
# A whole month through vqrlog-import, against two yardsticks holding the very same rows: the
# sqlite3 shell's .import of them as CSV, and SQLite copying them itself
# from our database (INSERT INTO ... SELECT, same cache size, same index), which parses
# nothing at all; both into databases made by `vqrlog-import --create-db`, as ours is. Wall time, rows per second and
# peak memory of each, all measured as whole processes by /usr/bin/time -v.
#
#   bench/bench_cli_import.sh [BUILD_DIR]      (default ./build; needs vqrlog-import and
#                                               vqrlog-genlogs built there)
#
# Environment: LINES (default 2000000, over the four kinds), MONTH/YEAR (3/1998), SEED (1),
# KEEP=1 keeps the work folder, WORK_DIR puts it somewhere else than under $TMPDIR.
# Targets: at least 3 times the shell's rows per second (floor 2.5), 1.1 times SQLite's own
# copy (floor 0.95), under 64 MiB peak memory.
set -euo pipefail

# shellcheck source=bench_common.sh source-path=SCRIPTDIR
source "$(dirname "$0")/bench_common.sh" "$@"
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
# A database made as ours is (schema, page size), so that only the way in differs.
"$importer" --create-db "$work/shell.db" >/dev/null
/usr/bin/time -v -o "$work/shell.time" sqlite3 "$work/shell.db" "${import_commands[@]}" ||
  fail "sqlite3 .import failed; see $work/shell.time"
shell_rows=$(total_rows "$work/shell.db")
[ "$shell_rows" = "$rows" ] || fail "the shell stored $shell_rows rows, our import $rows"

# SQLite's own copy of the same rows, table by table in one transaction, into a database
# made as our import's is, with the cache our import gives itself.
echo "Copying the same $rows rows with SQLite's INSERT INTO ... SELECT ..."
"$importer" --create-db "$work/copy.db" >/dev/null
{
  echo "PRAGMA cache_size = -16384;"
  echo "ATTACH '$work/ours.db' AS other;"
  echo "BEGIN;"
  for table in "${tables[@]}"; do
    columns=$(sqlite3 "$work/ours.db" \
      "SELECT group_concat('\"' || name || '\"', ',') FROM pragma_table_info('$table')")
    echo "INSERT INTO main.$table($columns) SELECT $columns FROM other.$table;"
  done
  echo "COMMIT;"
} >"$work/copy.sql"
/usr/bin/time -v -o "$work/copy.time" sqlite3 -bail "$work/copy.db" <"$work/copy.sql" ||
  fail "sqlite3 INSERT ... SELECT failed; see $work/copy.time"
copy_rows=$(total_rows "$work/copy.db")
[ "$copy_rows" = "$rows" ] || fail "SQLite's copy stored $copy_rows rows, our import $rows"

print_results "$rows" "$log_bytes" "" \
  "$(wall_seconds "$work/ours.time")" "$(peak_kib "$work/ours.time")" 64 \
  "sqlite3 .import" ".import" "$(wall_seconds "$work/shell.time")" "$(peak_kib "$work/shell.time")" 3/2.5 \
  "INSERT ... SELECT" "INSERT ... SELECT" "$(wall_seconds "$work/copy.time")" \
  "$(peak_kib "$work/copy.time")" 1.1/0.95
if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; fi
