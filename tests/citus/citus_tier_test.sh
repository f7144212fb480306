#!/usr/bin/env bash
# vqrlog on a real Citus cluster, as a team would run it: the tables made by the tool, imports
# through the coordinator and through workers, both refusals, --list, exact removal and
# re-import, the month report equal to a plain server's, two importers of one month on
# different nodes, kill -9 mid-import; then the two older layouts: tables distributed before the
# ledger existed, and the ledger's foreign key that the README once said to keep.
#
#   tests/citus/citus_tier_test.sh BUILD_DIR     (vqrlog-import, -report, -genlogs and -schema
#                                                 built there)
#
# Needs VQRLOG_TEST_CITUS_URI and VQRLOG_TEST_CITUS_WORKER_URIS (scripts/start-test-citus.sh) and
# VQRLOG_TEST_PG_URI (scripts/start-test-postgres.sh, a plain server). Its tables there are
# dropped and made anew. LINES (default 40000) sets the size of each month.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
import=$build/bin/vqrlog-import
report=$build/bin/vqrlog-report
coordinator=${VQRLOG_TEST_CITUS_URI:?start the cluster with scripts/start-test-citus.sh}
read -r -a workers <<<"${VQRLOG_TEST_CITUS_WORKER_URIS:?}"
plain=${VQRLOG_TEST_PG_URI:?start a plain server with scripts/start-test-postgres.sh}
lines=${LINES:-40000}
export LC_ALL=de_CH.UTF-8  # the importer's day-first date check
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vqrlog-citus-tier.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

source "$repo/scripts/helpers.sh"
psql_bin=$(postgres_bindir)/psql || psql_bin=
# The tables by name, from the build's table definitions: those an import writes (one per log
# kind, then proxy_reject), and the ledger's.
names=$(schema_tables "$build/bin/vqrlog-schema" tables)
mapfile -t import_tables <<<"$names"
names=$(schema_tables "$build/bin/vqrlog-schema" ledger)
mapfile -t ledger_tables <<<"$names"
sql() {
  PGOPTIONS="-c client_min_messages=warning" "${psql_bin:-psql}" -X -q -At -v ON_ERROR_STOP=1 \
    -d "$1" -c "$2"
}

failures=0
fault() {
  echo "FAIL  $*" >&2
  failures=$((failures + 1))
}
step() { echo "== $*"; }
# Runs vqrlog-import; its output lands in $scratch/out. Gives its exit status.
run_import() {
  local status=0
  "$import" "$@" >"$scratch/out" 2>&1 || status=$?
  return $status
}
expect_ok() {
  local what=$1
  shift
  run_import "$@" || fault "$what: exit status $?: $(cat "$scratch/out")"
  if grep -q "Warte auf die Datenbank" "$scratch/out"; then
    fault "$what: reported a wait though nothing else held the database"
  fi
}
expect_refused() {
  local what=$1 says=$2
  shift 2
  if run_import "$@"; then
    fault "$what: accepted"
  elif ! grep -q "$says" "$scratch/out"; then
    fault "$what: refused without saying \"$says\": $(cat "$scratch/out")"
  fi
}
month_of() {  # DB MONTH LOGS [more options]: imports month MONTH of 1998 from LOGS
  local db=$1 month=$2 logs=$3
  shift 3
  echo --db "$db" --logs "$logs" --month "$month" --year 1998 -q "$@"
}
rows_of_month() {  # DB MONTH: the month's access rows, as its run stored them
  sql "$1" "SELECT count(*) FROM proxy_access a JOIN proxy_import i ON i.id = a.import_id
            WHERE i.month = $2 AND i.year = 1998"
}
drop_tables() {
  sql "$1" "DROP TABLE IF EXISTS $(IFS=,; echo "${import_tables[*]},${ledger_tables[*]}") CASCADE"
}

"$build/bin/vqrlog-genlogs" --month 3 --year 1998 --lines "$lines" "$scratch/march" >/dev/null
"$build/bin/vqrlog-genlogs" --month 4 --year 1998 --lines "$lines" --seed 2 "$scratch/april" \
  >/dev/null
# April's folder with one of March's daily logs in it, under an April name.
cp -r "$scratch/april" "$scratch/april-with-march"
cp "$scratch/march/PA980315.LOG" "$scratch/april-with-march/PA980415.LOG"

step "the tool makes the cluster's tables"
drop_tables "$coordinator"
run_import --create-db "${workers[0]}" && fault "--create-db through a worker was accepted"
grep -q "Koordinator" "$scratch/out" || fault "--create-db through a worker: $(cat "$scratch/out")"
expect_ok "--create-db on the coordinator" --create-db "$coordinator" --shards 3
layout=$(sql "$coordinator" "SELECT logicalrelid::text || ' ' || partmethod::text || ' ' ||
  (SELECT count(*) FROM pg_dist_shard s WHERE s.logicalrelid = p.logicalrelid) || ' ' ||
  dense_rank() OVER (ORDER BY colocationid)
  FROM pg_dist_partition p WHERE logicalrelid::text LIKE 'proxy\_%' ORDER BY 1")
# Each kind's table hashed into the shards, colocated; the reject table and the ledger's are
# reference tables, in a colocation group of their own.
expected=$(for table in "${import_tables[@]}" "${ledger_tables[@]}"; do
  case $table in
    proxy_reject | proxy_import*) echo "$table n 1 2" ;;
    *) echo "$table h 3 1" ;;
  esac
done | LC_ALL=C sort)
[ "$layout" = "$expected" ] || fault "distribution: got
$layout"
indexes=$(sql "$coordinator" "SELECT count(*) FROM pg_indexes WHERE indexname LIKE '%import\_id\_null'")
[ "$indexes" = ${#import_tables[@]} ] ||
  fault "$indexes indexes of rows without import_id, not ${#import_tables[@]}"
# The date-time indexes of the four kinds' tables on the coordinator, and of their shards on
# the workers (shown only to a session that asks for them).
date_indexes() {
  local worker shards=0 n kinds='proxy_(access|user|connection|error)_datetime'
  for worker in "${workers[@]}"; do
    n=$(sql "$worker" "SET citus.show_shards_for_app_name_prefixes TO '*';
      SELECT count(*) FROM pg_indexes WHERE indexname ~ '^${kinds}_[0-9]+\$'")
    shards=$((shards + n))
  done
  echo "$(sql "$coordinator" "SELECT count(*) FROM pg_indexes WHERE indexname ~ '^${kinds}\$'") $shards"
}
# One per table, and one per shard: 4 tables of 3 shards.
[ "$(date_indexes)" = "4 12" ] || fault "date-time indexes of the tables and shards: $(date_indexes)"

step "imports through the coordinator and a worker"
started=$SECONDS
# shellcheck disable=SC2046
expect_ok "March through the coordinator" $(month_of "$coordinator" 3 "$scratch/march")
# --wait 0: refused only when another program holds the database.
# shellcheck disable=SC2046
expect_ok "April through a worker, --wait 0" $(month_of "${workers[0]}" 4 "$scratch/april" --wait 0)
echo "   two months of $lines lines: $((SECONDS - started)) s"
march_rows=$(rows_of_month "$coordinator" 3)
[ "$march_rows" -gt 0 ] || fault "March stored no access rows"
[ "$(sql "${workers[1]}" "SELECT count(DISTINCT id) FROM proxy_import")" = 2 ] ||
  fault "two runs should have two ids: $(sql "$coordinator" "SELECT id FROM proxy_import")"

step "both refusals, on the other worker"
# shellcheck disable=SC2046
expect_refused "March again" "bereits Daten für diesen Monat" \
  $(month_of "${workers[1]}" 3 "$scratch/march")
expect_ok "--remove April through a worker" --db "${workers[1]}" --remove --month 4 --year 1998 --yes
# shellcheck disable=SC2046
expect_refused "a March log under an April name" "bereits mit dem Monat 03/1998" \
  $(month_of "${workers[1]}" 4 "$scratch/april-with-march")

step "list, exact removal and re-import"
[ "$(rows_of_month "$coordinator" 3)" = "$march_rows" ] || fault "removing April changed March"
[ "$(sql "$coordinator" "SELECT count(*) FROM proxy_access WHERE import_id NOT IN
  (SELECT id FROM proxy_import)")" = 0 ] || fault "rows of the removed run are left"
# shellcheck disable=SC2046
expect_ok "April again" $(month_of "${workers[1]}" 4 "$scratch/april")
expect_ok "--list through the coordinator" --db "$coordinator" --list --csv
cut -d, -f1-7 "$scratch/out" >"$scratch/list-coordinator"
for worker in "${workers[@]}"; do
  expect_ok "--list through a worker" --db "$worker" --list --csv
  cut -d, -f1-7 "$scratch/out" | cmp -s - "$scratch/list-coordinator" ||
    fault "--list through $worker differs from the coordinator's"
done
[ "$(grep -c 1998 "$scratch/list-coordinator")" = 2 ] || fault "--list: $(cat "$scratch/list-coordinator")"

step "the report page equals a plain server's for the same runs"
drop_tables "$plain"
expect_ok "--create-db on a plain server" --create-db "$plain"
# shellcheck disable=SC2046
expect_ok "March, plain" $(month_of "$plain" 3 "$scratch/march")
# shellcheck disable=SC2046
expect_ok "April, plain" $(month_of "$plain" 4 "$scratch/april")
for db in "$plain" "$coordinator"; do  # the same runs at the same moments
  sql "$db" "UPDATE proxy_import SET started = '1998-05-01 08:00:00',
             finished = '1998-05-01 08:01:00', login = 'tier'"
done
for month in 3 4; do
  started=$SECONDS
  "$report" --db "$coordinator" --month $month --year 1998 --out "$scratch/citus-$month.html" ||
    fault "report of $month through the coordinator failed"
  echo "   report $month/1998 on Citus: $((SECONDS - started)) s"
  "$report" --db "$plain" --month $month --year 1998 --out "$scratch/plain-$month.html" ||
    fault "report of $month on the plain server failed"
  cmp -s "$scratch/citus-$month.html" "$scratch/plain-$month.html" ||
    fault "report of $month/1998: Citus and plain pages differ"
done
# The whole folder: the months' pages with their users' and hosts', the year page and the index.
for db in coordinator plain; do
  location=$coordinator
  if [ $db = plain ]; then location=$plain; fi
  "$report" --db "$location" --year 1998 --out-dir "$scratch/folder-$db" >/dev/null ||
    fault "the folder of 1998 on the $db server failed"
done
diff -r "$scratch/folder-coordinator" "$scratch/folder-plain" >/dev/null ||
  fault "the folder of 1998: Citus and plain pages differ"

step "two importers of one month on different nodes"
expect_ok "--remove March" --db "$coordinator" --remove --month 3 --year 1998 --yes
# shellcheck disable=SC2046
"$import" $(month_of "${workers[0]}" 3 "$scratch/march") >"$scratch/first" 2>&1 &
first=$!
# shellcheck disable=SC2046
"$import" $(month_of "${workers[1]}" 3 "$scratch/march") >"$scratch/second" 2>&1 &
second=$!
first_status=0 second_status=0
wait $first || first_status=$?
wait $second || second_status=$?
outcome() {  # STATUS OUTPUT: ok, or refused by the guard
  if [ "$1" = 0 ]; then echo ok; elif grep -q "bereits Daten für diesen Monat" "$2"; then
    echo refused; else echo failed; fi
}
outcomes="$(outcome $first_status "$scratch/first"),$(outcome $second_status "$scratch/second")"
case $outcomes in
  ok,refused | refused,ok) ;;
  *) fault "two importers of March: $outcomes: $(cat "$scratch/first" "$scratch/second")" ;;
esac
[ "$(rows_of_month "$coordinator" 3)" = "$march_rows" ] || fault "March stored twice or not at all"

step "kill -9 mid-import leaves nothing"
expect_ok "--remove April" --db "$coordinator" --remove --month 4 --year 1998 --yes
before=$(sql "$coordinator" "SELECT (SELECT count(*) FROM proxy_access) || ' ' ||
  (SELECT count(*) FROM proxy_import_file)")
for node in "${workers[0]}" "$coordinator"; do
  # shellcheck disable=SC2046
  "$import" $(month_of "$node" 4 "$scratch/april") >"$scratch/killed" 2>&1 &
  importer=$!
  # Killed inside its transaction, once a COPY has sent rows: it is stopped first, so that it
  # cannot commit while the server is asked what it does.
  copying=0
  for _ in $(seq 1 200); do
    kill -STOP $importer 2>/dev/null || break
    copying=$(sql "$node" "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'vqrlog'
      AND query LIKE 'COPY%' AND state IN ('active', 'idle in transaction')")
    [ "$copying" != 0 ] && break
    kill -CONT $importer
    sleep 0.05
  done
  [ "$copying" != 0 ] || fault "no COPY seen through $node before the import ended"
  kill -9 $importer 2>/dev/null || true
  wait $importer 2>/dev/null || true
  after=$(sql "$coordinator" "SELECT (SELECT count(*) FROM proxy_access) || ' ' ||
    (SELECT count(*) FROM proxy_import_file)")
  [ "$after" = "$before" ] || fault "kill -9 through $node left rows: $before before, $after after"
done
# shellcheck disable=SC2046
expect_ok "April after the kills" $(month_of "${workers[1]}" 4 "$scratch/april")

step "tables distributed before the ledger existed: one ledger, made through the coordinator"
drop_tables "$coordinator"
expect_ok "--create-db" --create-db "$coordinator"
sql "$coordinator" "DROP TABLE $(IFS=,; echo "${ledger_tables[*]}")"
for table in "${import_tables[@]}"; do
  sql "$coordinator" "ALTER TABLE $table DROP COLUMN import_id"
done
# Nor the date-time index the user, connection and error tables came to have after it.
# Citus drops a distributed table's index only one per command.
for index in proxy_user_datetime proxy_connection_datetime proxy_error_datetime; do
  sql "$coordinator" "DROP INDEX $index"
done
# shellcheck disable=SC2046
expect_refused "the first import through a worker" "über den Koordinator" \
  $(month_of "${workers[0]}" 3 "$scratch/march")
for node in "$coordinator" "${workers[@]}"; do
  [ -z "$(sql "$node" "SELECT to_regclass('proxy_import')")" ] ||
    fault "the refused import left a ledger on $node"
done
# shellcheck disable=SC2046
expect_ok "the first import through the coordinator" $(month_of "$coordinator" 3 "$scratch/march")
[ "$(sql "$coordinator" "SELECT string_agg(partmethod::text, '' ORDER BY logicalrelid::text)
  FROM pg_dist_partition WHERE logicalrelid::text LIKE 'proxy\_import%'")" = nn ] ||
  fault "the ledger is not made of reference tables"
# shellcheck disable=SC2046
expect_ok "then April through a worker" $(month_of "${workers[1]}" 4 "$scratch/april")
[ "$(sql "${workers[0]}" "SELECT string_agg(id || ':' || month, ' ' ORDER BY id)
  FROM proxy_import")" = "1:3 2:4" ] || fault "runs: $(sql "$coordinator" "SELECT * FROM proxy_import")"
[ "$(sql "$coordinator" "SELECT count(*) FROM pg_indexes WHERE indexname LIKE '%import\_id\_null'")" = ${#import_tables[@]} ] ||
  fault "the first import did not add the index of rows without import_id"
[ "$(date_indexes)" = "4 16" ] || fault "the first import did not add the date-time indexes: $(date_indexes)"

step "the ledger's foreign key, as the README once said to keep it"
sql "$coordinator" "ALTER TABLE proxy_import_file ADD FOREIGN KEY (import_id)
  REFERENCES proxy_import (id)"
expect_ok "--remove March with the key" --db "${workers[0]}" --remove --month 3 --year 1998 --yes
# shellcheck disable=SC2046
expect_ok "March with the key" $(month_of "${workers[1]}" 3 "$scratch/march")
[ "$(rows_of_month "$coordinator" 3)" = "$march_rows" ] || fault "March with the key differs"

step "every month before April taken out through a worker, with the key"
expect_ok "--remove-before April" --db "${workers[0]}" --remove-before 04/1998 --yes
[ "$(rows_of_month "$coordinator" 3)" = 0 ] || fault "--remove-before left March's rows"
[ "$(sql "$coordinator" "SELECT string_agg(month::text, ' ') FROM proxy_import")" = 4 ] ||
  fault "--remove-before: runs left: $(sql "$coordinator" "SELECT month FROM proxy_import")"
[ "$(sql "$coordinator" "SELECT count(*) FROM proxy_access WHERE import_id IS DISTINCT FROM
  (SELECT id FROM proxy_import)")" = 0 ] || fault "--remove-before left rows of no run"

if [ "$failures" -gt 0 ]; then
  echo "citus tier: $failures failed" >&2
  exit 1
fi
echo "citus tier: all passed"
