#!/usr/bin/env bash
# A whole month through vqrlog-import into PostgreSQL, against psql's \copy of the very same
# rows as CSV into a fresh database with the same schema: wall time, rows per second and peak
# memory of each, both measured as whole processes by /usr/bin/time -v. Both write to the same
# server, so its settings (the test server keeps nothing safe on disk) favour neither.
#
#   bench/bench_postgres_import.sh [BUILD_DIR]   (default ./build; needs vqrlog-import,
#                                                 vqrlog-genlogs and vqrlog-schema built there)
#
# The server is the one of scripts/start-test-postgres.sh: one already running is used (and left
# running), otherwise one is started for the run and stopped at its end. Each round loads the
# month into fresh databases, ours first; the figures shown are the rounds' medians, since one
# round on a small machine can be off by a third either way.
# Environment: LINES (default 2000000, over the four kinds), MONTH/YEAR (3/1998), SEED (1),
# ROUNDS (3), KEEP=1 keeps the work folder, the last round's two databases and the server,
# WORK_DIR names the work folder instead of a new one under $TMPDIR (a folder that doesn't exist
# yet, or one a run kept; any other is refused, never emptied), VQRLOG_TEST_PG_DIR as for
# scripts/start-test-postgres.sh.
# Target: at least 1.3 times \copy's rows per second (floor 1.2), under 64 MiB peak memory.
set -euo pipefail

# shellcheck source=bench_common.sh source-path=SCRIPTDIR
source "$(dirname "$0")/bench_common.sh" "$@"
rounds=${ROUNDS:-3}
schema=$build/schema/schema_postgres.sql  # written by the build from the table definitions
[ -f "$schema" ] || fail "$schema missing (cmake --build $build)"
server_script=$repo/scripts/start-test-postgres.sh
command -v psql >/dev/null || fail "psql missing (apt-get install postgresql-client)"
command -v pg_isready >/dev/null || fail "pg_isready missing (apt-get install postgresql-client)"

make_work_folder pg
# Only psql touches the CSV files (\copy works on the client's side), so the server needs no
# access to this folder.

ours_db=vqrlog_bench_ours_$$
copy_db=vqrlog_bench_copy_$$

# Whether a server of the script's is answering already, so that one we did not start is left
# running at the end.
pg_base=${VQRLOG_TEST_PG_DIR:-${TMPDIR:-/tmp}/vqrlog-test-pg}
started_server=yes
if [ -f "$pg_base/port" ] && pg_isready -q -h 127.0.0.1 -p "$(cat "$pg_base/port")"; then
  started_server=
fi

server=
cleanup() {
  if [ -n "$server" ] && [ "${KEEP:-0}" != 1 ]; then
    psql -X -q "$server" -c "DROP DATABASE IF EXISTS $ours_db" -c "DROP DATABASE IF EXISTS $copy_db" \
      >/dev/null 2>&1 || true
  fi
  if [ "${KEEP:-0}" != 1 ]; then
    if [ -n "$started_server" ]; then "$server_script" stop >/dev/null 2>&1 || true; fi
    remove_work_folder
  fi
}
trap cleanup EXIT

# Each load starts from a clean checkpoint, so that neither pays for writing out the other's
# WAL. Only a superuser may ask for one; the script's server makes us one.
checkpoint() { psql -X -q "$server" -c CHECKPOINT >/dev/null 2>&1 || true; }

count_rows() { psql -X -At "$1" -c "SELECT count(*) FROM $2"; }

generate_logs

server_line=$("$server_script")
server=${server_line#export VQRLOG_TEST_PG_URI=}
case "$server" in
  postgresql://*/*) ;;
  *) fail "unexpected answer from start-test-postgres.sh: $server_line" ;;
esac
# The script's URI names its database last and carries no parameters.
ours_uri=${server%/*}/$ours_db
copy_uri=${server%/*}/$copy_db

fresh_database() {
  psql -X -q -v ON_ERROR_STOP=1 "$server" -c "SET client_min_messages TO warning" \
    -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1" \
    >/dev/null || fail "cannot create the database $1 on $server"
}
# A database left behind would keep autovacuum busy during the next load.
drop_database() {
  if [ "${KEEP:-0}" != 1 ] || [ "$round" != "$rounds" ]; then
    psql -X -q "$server" -c "DROP DATABASE IF EXISTS $1" >/dev/null
  fi
}

copy_commands=()
for table in "${tables[@]}"; do copy_commands+=(-c "\\copy $table FROM '$work/$table.csv' CSV"); done

rows=
for round in $(seq 1 "$rounds"); do
  echo "Round $round of $rounds: vqrlog-import into $ours_uri ..."
  fresh_database "$ours_db"
  "$importer" --create-db "$ours_uri" >/dev/null
  checkpoint
  timed_import "$ours_uri" "$work/ours.$round.time"
  ours_rows=$(total_rows "$ours_uri")
  if [ -z "$rows" ]; then
    rows=$ours_rows
    # psql gets exactly the rows our import stored, as CSV, one file per table.
    for table in "${tables[@]}"; do
      psql -X -q -v ON_ERROR_STOP=1 "$ours_uri" \
        -c "\\copy (SELECT * FROM $table) TO '$work/$table.csv' CSV" || fail "cannot export $table"
    done
  fi
  [ "$ours_rows" = "$rows" ] || fail "round $round stored $ours_rows rows, round 1 $rows"
  drop_database "$ours_db"

  echo "Round $round of $rounds: psql's \\copy of the same $rows rows into $copy_uri ..."
  fresh_database "$copy_db"
  # The schema our import uses, its index included.
  psql -X -q -v ON_ERROR_STOP=1 "$copy_uri" -f "$schema" >/dev/null || fail "cannot create the schema"
  checkpoint
  # One transaction, as our import stores a month.
  settle
  /usr/bin/time -v -o "$work/copy.$round.time" \
    psql -X -q -v ON_ERROR_STOP=1 --single-transaction "$copy_uri" "${copy_commands[@]}" ||
    fail "psql \\copy failed; see $work/copy.$round.time"
  copy_rows=$(total_rows "$copy_uri")
  [ "$copy_rows" = "$rows" ] || fail "psql stored $copy_rows rows, our import $rows"
  drop_database "$copy_db"
done

# One line per round: ours_s copy_s ours_kib copy_kib
for round in $(seq 1 "$rounds"); do
  echo "$(wall_seconds "$work/ours.$round.time") $(wall_seconds "$work/copy.$round.time")" \
    "$(peak_kib "$work/ours.$round.time") $(peak_kib "$work/copy.$round.time")"
done >"$work/rounds"

awk '{ printf "round %d: vqrlog-import %.2f s, \\copy %.2f s, ratio %.2fx\n", NR, $1, $2, ($1 > 0 ? $2 / $1 : 0) }' \
  "$work/rounds"
# The medians of the wall times, the highest peaks: ours_s copy_s ours_kib copy_kib
read -r ours_s copy_s ours_kib copy_kib < <(awk '
  function median(values, n,    i, j, t) {
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && values[j - 1] > values[j]; j--) { t = values[j]; values[j] = values[j - 1]; values[j - 1] = t }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
  }
  { n++; os[n] = $1; cs[n] = $2; if ($3 > ok) ok = $3; if ($4 > ck) ck = $4 }
  END { printf "%.17g %.17g %d %d\n", median(os, n), median(cs, n), ok, ck }' "$work/rounds")
print_results "$rows" "$log_bytes" ", median of $rounds rounds" "$ours_s" "$ours_kib" 64 \
  'psql \copy' '\copy' "$copy_s" "$copy_kib" 1.3/1.2
if [ "${KEEP:-0}" = 1 ]; then
  echo "kept: work folder $work, databases $ours_uri and $copy_uri"
  if [ -n "$started_server" ]; then echo "stop the server with: $server_script stop"; fi
fi
