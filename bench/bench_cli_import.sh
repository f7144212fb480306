#!/usr/bin/env bash
# A whole month through vqrlog-import, against two yardsticks holding the very same rows: the
# sqlite3 shell's .import of them as CSV, and SQLite copying them itself
# from our database (INSERT INTO ... SELECT, same cache size, same index), which parses
# nothing at all, once with the sqlite3 shell (Debian's engine) and once with the engine
# vqrlog-import is built with (vqrlog-sqlexec); all into databases made by
# `vqrlog-import --create-db`, as ours is. Wall time, rows per second and
# peak memory of each, all measured as whole processes by /usr/bin/time -v.
#
#   bench/bench_cli_import.sh [BUILD_DIR]      (default ./build; needs vqrlog-import,
#                                               vqrlog-genlogs and vqrlog-schema built there)
#
# Each round loads the same rows three ways into fresh databases; the figures shown are the
# rounds' medians (and the highest peaks), since one round on a busy machine can be far off.
# Environment: LINES (default 2000000, over the four kinds), MONTH/YEAR (3/1998), SEED (1),
# ROUNDS (3), KEEP=1 keeps the work folder, WORK_DIR names it instead of a new one under $TMPDIR
# (a folder that doesn't exist yet, or one a run kept; any other is refused, never emptied).
# Targets: at least 3 times the shell's rows per second (floor 2.5), 1.1 times SQLite's own
# copy (floor 0.95), under 64 MiB peak memory.
set -euo pipefail

# shellcheck source=bench_common.sh source-path=SCRIPTDIR
source "$(dirname "$0")/bench_common.sh" "$@"
rounds=${ROUNDS:-3}
command -v sqlite3 >/dev/null || fail "sqlite3 shell missing (apt-get install sqlite3)"
sqlexec=$(find_program vqrlog-sqlexec)

make_work_folder cli
if [ "${KEEP:-0}" != 1 ]; then trap remove_work_folder EXIT; fi

count_rows() { sqlite3 "$1" "SELECT count(*) FROM $2"; }

generate_logs

echo "Importing with vqrlog-import ..."
"$importer" --create-db "$work/ours.db" >/dev/null
timed_import ours.db "$work/ours.1.time"
rows=$(total_rows "$work/ours.db")

# The shell gets exactly the rows our import stored, as CSV, one file per table.
import_commands=(".mode csv")
for table in "${tables[@]}"; do
  sqlite3 -csv "$work/ours.db" "SELECT * FROM $table" >"$work/$table.csv"
  import_commands+=(".import $work/$table.csv $table")
done

# SQLite's own copy of the same rows, table by table in one transaction, with the cache our
# import gives itself.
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

# Each yardstick writes into a database made as ours is (schema, page size), so that only the
# way in differs.
fresh_database() {
  rm -f "$1"
  "$importer" --create-db "$1" >/dev/null
}

for round in $(seq 1 "$rounds"); do
  if [ "$round" -gt 1 ]; then
    echo "Round $round of $rounds: vqrlog-import ..."
    fresh_database "$work/again.db"
    timed_import again.db "$work/ours.$round.time"
    [ "$(total_rows "$work/again.db")" = "$rows" ] || fail "round $round stored other rows"
  fi
  echo "Round $round of $rounds: the same $rows rows with the sqlite3 shell's .import ..."
  fresh_database "$work/shell.db"
  settle
  /usr/bin/time -v -o "$work/shell.$round.time" sqlite3 "$work/shell.db" "${import_commands[@]}" ||
    fail "sqlite3 .import failed; see $work/shell.$round.time"
  shell_rows=$(total_rows "$work/shell.db")
  [ "$shell_rows" = "$rows" ] || fail "the shell stored $shell_rows rows, our import $rows"

  echo "Round $round of $rounds: the same rows with SQLite's INSERT INTO ... SELECT ..."
  fresh_database "$work/copy.db"
  settle
  /usr/bin/time -v -o "$work/copy.$round.time" sqlite3 -bail "$work/copy.db" <"$work/copy.sql" ||
    fail "sqlite3 INSERT ... SELECT failed; see $work/copy.$round.time"
  copy_rows=$(total_rows "$work/copy.db")
  [ "$copy_rows" = "$rows" ] || fail "SQLite's copy stored $copy_rows rows, our import $rows"

  echo "Round $round of $rounds: the same copy on the SQLite vqrlog-import is built with ..."
  fresh_database "$work/copy2.db"
  settle
  /usr/bin/time -v -o "$work/copy2.$round.time" "$sqlexec" "$work/copy2.db" "$work/copy.sql" ||
    fail "vqrlog-sqlexec INSERT ... SELECT failed; see $work/copy2.$round.time"
  copy_rows=$(total_rows "$work/copy2.db")
  [ "$copy_rows" = "$rows" ] || fail "the built-in SQLite's copy stored $copy_rows rows, our import $rows"
done

# One line per round: ours_s shell_s copy_s copy2_s ours_kib shell_kib copy_kib copy2_kib
for round in $(seq 1 "$rounds"); do
  echo "$(wall_seconds "$work/ours.$round.time") $(wall_seconds "$work/shell.$round.time")" \
    "$(wall_seconds "$work/copy.$round.time") $(wall_seconds "$work/copy2.$round.time")" \
    "$(peak_kib "$work/ours.$round.time") $(peak_kib "$work/shell.$round.time")" \
    "$(peak_kib "$work/copy.$round.time") $(peak_kib "$work/copy2.$round.time")"
done >"$work/rounds"
awk '{ printf "round %d: vqrlog-import %.2f s, .import %.2f s, INSERT ... SELECT %.2f s (built-in SQLite %.2f s)\n", NR, $1, $2, $3, $4 }' \
  "$work/rounds"
read -r ours_s shell_s copy_s copy2_s ours_kib shell_kib copy_kib copy2_kib \
  < <(medians_and_peaks 4 <"$work/rounds")

echo "engines: sqlite3 shell $(sqlite3 --version | cut -d' ' -f1), vqrlog-import $("$sqlexec" --version)"
print_results "$rows" "$log_bytes" ", median of $rounds rounds" "$ours_s" "$ours_kib" 64 \
  "sqlite3 .import" ".import" "$shell_s" "$shell_kib" 3/2.5 \
  "INSERT ... SELECT" "INSERT ... SELECT" "$copy_s" "$copy_kib" 1.1/0.95 \
  "same, built-in SQLite" "INSERT ... SELECT on its own engine" "$copy2_s" "$copy2_kib" 1.1/0.95
if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; fi
