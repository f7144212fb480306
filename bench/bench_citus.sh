#!/usr/bin/env bash
# A plain PostgreSQL server against a Citus cluster, the same months through vqrlog-import and
# vqrlog-report: wall time of a month's import, of the refusal of a second import of it, of
# --list, of the month's report and of --remove. Layouts:
#   plain       --create-db on the plain server
#   citus       --create-db on the Citus coordinator (distributed tables, no ledger key)
#   citus-key   the same with the ledger's foreign key, as the README once said to keep it,
#               which makes every import and removal write to the shards over one connection
#               per worker
#   *-noindex   (NOINDEX=1) plain and citus without the index on import_id, for what it gains
#               --list and --remove: the tables made alike, the index dropped, and the months
#               imported, listed and removed by IMPORTER_NOINDEX, a vqrlog-import that adds no
#               such index (an older build), since an import adds it to a database without it
#
#   bench/bench_citus.sh [BUILD_DIR]     (vqrlog-import, -report, -genlogs and -schema built
#                                         there)
#
# Needs VQRLOG_TEST_PG_URI (scripts/start-test-postgres.sh) and VQRLOG_TEST_CITUS_URI
# (scripts/start-test-citus.sh): the benchmark drops vqrlog's tables there and makes them anew.
# Each round imports two months (the list then holds two) into each layout; the figures are
# the rounds' medians. LINES (default 2000000 a month), ROUNDS (3), SEED (1) as in the other
# benchmarks.
set -euo pipefail

# shellcheck source=bench_common.sh source-path=SCRIPTDIR
source "$(dirname "$0")/bench_common.sh" "$@"
reporter=$(find_program vqrlog-report)
rounds=${ROUNDS:-3}
plain=${VQRLOG_TEST_PG_URI:?a plain server: scripts/start-test-postgres.sh}
citus=${VQRLOG_TEST_CITUS_URI:?a Citus cluster: scripts/start-test-citus.sh}
layouts=(plain citus citus-key)
if [ "${NOINDEX:-0}" = 1 ]; then
  [ -x "${IMPORTER_NOINDEX:-}" ] || fail "NOINDEX=1 needs IMPORTER_NOINDEX"
  layouts+=(plain-noindex citus-noindex)
fi
# shellcheck source=../scripts/helpers.sh
source "$repo/scripts/helpers.sh"
psql_bin=$(postgres_bindir)/psql || psql_bin=
sql() {
  PGOPTIONS="-c client_min_messages=warning" "${psql_bin:-psql}" -X -q -At -v ON_ERROR_STOP=1 \
    -d "$1" -c "$2"
}

make_work_folder citus
trap 'remove_work_folder' EXIT
month=3
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
generate_logs
mv "$work/logs" "$work/march"
"$generator" "$work/april" --month 4 --year "$year" --lines "$lines" --seed $((seed + 1)) >/dev/null

# Runs a command, adds its wall seconds to the figures of $layout's $1.
timed() {
  local step=$1 expect=$2 started status=0
  shift 2
  started=$(date +%s.%N)
  (cd "$work" && LC_ALL=de_CH.UTF-8 "$@" >"$work/out" 2>&1) || status=$?
  [ "$status" = "$expect" ] || fail "$layout $step: exit status $status: $(cat "$work/out")"
  awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f\n", b - a }' \
    >>"$work/$layout-$step"
}

steps=(import refusal list report remove)
for round in $(seq 1 "$rounds"); do
  for layout in "${layouts[@]}"; do
    echo "round $round: $layout"
    case $layout in plain*) db=$plain ;; *) db=$citus ;; esac
    importer_now=$importer
    case $layout in *-noindex) importer_now=$IMPORTER_NOINDEX ;; esac
    sql "$db" "DROP TABLE IF EXISTS $(IFS=,; echo "${tables[*]},${ledger_tables[*]}") CASCADE"
    "$importer" --create-db "$db" >/dev/null
    if [ "$importer_now" != "$importer" ]; then
      for table in "${tables[@]}"; do
        sql "$db" "DROP INDEX ${table}_import_id_null"
      done
    fi
    if [ "$layout" = citus-key ]; then
      sql "$db" "ALTER TABLE proxy_import_file ADD FOREIGN KEY (import_id)
                 REFERENCES proxy_import (id)"
    fi
    settle
    timed import 0 "$importer_now" -q --db "$db" --logs march --month 3 --year "$year"
    timed refusal 1 "$importer_now" -q --db "$db" --logs march --month 3 --year "$year"
    (cd "$work" && LC_ALL=de_CH.UTF-8 "$importer_now" -q --db "$db" --logs april --month 4 \
      --year "$year" >"$work/out" 2>&1) || fail "$layout: April failed: $(cat "$work/out")"
    timed list 0 "$importer_now" --db "$db" --list
    timed report 0 "$reporter" --db "$db" --month 3 --year "$year" --out "$work/report.html"
    timed remove 0 "$importer_now" --db "$db" --remove --month 3 --year "$year" --yes
  done
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }
echo
echo "$lines lines a month, medians of $rounds rounds (wall seconds); load average at the start:"
echo "$load_before, at the end: $(cut -d' ' -f1-3 /proc/loadavg) (the machine's other builds)"
printf '%-15s' layout
printf '%9s' "${steps[@]}"
echo
for layout in "${layouts[@]}"; do
  printf '%-15s' "$layout"
  for step in "${steps[@]}"; do printf '%9s' "$(median "$work/$layout-$step")"; done
  echo
done
