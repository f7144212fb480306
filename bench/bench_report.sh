#!/usr/bin/env bash
# The month report against the import of the same month, in the cases that decide how the
# report must read a table: the month's lines in time order, the same month with each file's
# lines out of order (as a proxy's log holds them after a restart), and one month of a database
# holding twelve (each out of order), on SQLite and on PostgreSQL. vqrlog-import and
# vqrlog-report run as whole processes under /usr/bin/time -v. In the twelve-month case the
# year page is timed as well, against three times the month's import. In the few-months case
# (the month and the two before it) the whole folder --year --out-dir writes (every month's page
# with its users' and hosts' pages, the year page and the index), against the months' count
# times the month's import, and the hourly refresh (--refresh under faketime on the month's
# 15th: the month's pages, the year page and the index), against the month's import.
#
#   bench/bench_report.sh [BUILD_DIR]      (default ./build; needs vqrlog-import,
#                                           vqrlog-report, vqrlog-genlogs and vqrlog-schema
#                                           built there)
#
# Environment: LINES (default 1000000 per month, over the four kinds), MONTH/YEAR (3/1998),
# SEED (1), USERS (named users of the generated logs, e.g. 5000; default the generator's 50),
# BACKENDS ("sqlite postgres"), CASES ("in-order out-of-order twelve-months"; also
# "few-months"),
# REPORTER (another vqrlog-report to measure, such as an earlier build's copy),
# KEEP=1 keeps the work folder and the databases, WORK_DIR names the work folder instead of a
# new one under $TMPDIR (a folder that doesn't exist yet, or one a run kept; any other is
# refused, never emptied), VQRLOG_TEST_PG_DIR as for scripts/start-test-postgres.sh: a server
# of that script already running is used and left running, otherwise one is started for the
# run and stopped at its end.
# Targets: each report takes at most its month's import wall time (a month alone in its
# database also as the whole folder --year --out-dir writes: the month page, its users' and
# hosts' pages and the year page), the year page at most three
# times it, each under 128 MiB peak memory.
set -euo pipefail

LINES=${LINES:-1000000}
# shellcheck source=bench_common.sh source-path=SCRIPTDIR
source "$(dirname "$0")/bench_common.sh" "$@"
reporter=${REPORTER:-$(find_program vqrlog-report)}
backends=${BACKENDS:-sqlite postgres}
cases=${CASES:-in-order out-of-order twelve-months}
# The year page came later than the month's; an older build is measured without it.
has_year_page=
if "$reporter" --help 2>&1 | grep -q -- --out-dir; then has_year_page=yes; fi

make_work_folder report
server=
started_server=
databases=()
cleanup() {
  if [ "${KEEP:-0}" != 1 ]; then
    drop_bench_postgres
    remove_work_folder
  fi
}
trap cleanup EXIT

if [[ " $backends " == *" postgres "* ]]; then
  start_bench_postgres
fi

# Makes a new empty database of the backend $1 named $2 and sets `new_location` to it.
fresh_database() {
  local backend=$1 name=$2
  if [ "$backend" = sqlite ]; then
    rm -f "$work/$name.db"
    new_location=$work/$name.db
  else
    fresh_postgres_database "$name"
  fi
  "$importer" --create-db "$new_location" >/dev/null
}

# Generates month $1 (seed $2) into $work/logs, each file's lines out of order when $3 is set.
generate_month() {
  rm -rf "$work/logs"
  "$generator" "$work/logs" --month "$1" --year "$year" --lines "$lines" --seed "$2" \
    ${3:+--out-of-order} ${USERS:+--users "$USERS"} >/dev/null
}

# Imports month $2 from $work/logs into $1, timed into $3 when given.
import_month() {
  settle
  (cd "$work" && LC_ALL=de_CH.UTF-8 /usr/bin/time -v -o "${3:-$work/untimed.time}" \
    "$importer" --quiet --db "$1" --logs logs --month "$2" --year "$year" >/dev/null) ||
    fail "vqrlog-import of $2/$year into $1 failed"
}

# Runs vqrlog-report on $1 with the arguments after $2, timed into $2.
timed_report() {
  local location=$1 timing=$2
  shift 2
  settle
  (cd "$work" && /usr/bin/time -v -o "$timing" "$reporter" --db "$location" "$@" >/dev/null) ||
    fail "vqrlog-report $* on $location failed; see $timing"
}

results=$work/results
: >"$results"
for case_name in $cases; do
  case $case_name in
    in-order | out-of-order) months=$month ;;
    twelve-months) months=$(seq 1 12) ;;
    few-months) months=$(seq $((month > 2 ? month - 2 : 1)) "$month") ;;
    *) fail "unknown case $case_name (in-order, out-of-order, twelve-months, few-months)" ;;
  esac
  out_of_order=
  if [ "$case_name" != in-order ]; then out_of_order=yes; fi
  declare -A location=()
  for backend in $backends; do
    fresh_database "$backend" "vqrlog_bench_report_${case_name//-/_}_$$"
    location[$backend]=$new_location
  done
  for m in $months; do
    echo "$case_name: generating $lines lines for $m/$year and importing them ..."
    generate_month "$m" $((seed + m)) "$out_of_order"
    for backend in $backends; do
      timing=
      if [ "$m" = "$month" ]; then timing=$work/$case_name.$backend.import.time; fi
      import_month "${location[$backend]}" "$m" "$timing"
    done
  done
  rm -rf "$work/logs"
  for backend in $backends; do
    echo "$case_name: the report of $month/$year on $backend ..."
    timed_report "${location[$backend]}" "$work/$case_name.$backend.report.time" \
      --month "$month" --year "$year" --out month.html
    import=$work/$case_name.$backend.import.time
    report=$work/$case_name.$backend.report.time
    echo "$case_name $backend month $(wall_seconds "$import") $(wall_seconds "$report") $(peak_kib "$report") 1" >>"$results"
    if [ "$case_name" = few-months ]; then
      count=$(wc -w <<<"$months")
      echo "$case_name: the folder of $year with $count months on $backend ..."
      rm -rf "$work/folder"
      timed_report "${location[$backend]}" "$work/$case_name.$backend.folder.time" \
        --year "$year" --out-dir folder
      echo "$case_name $backend folder $(wall_seconds "$import") $(wall_seconds "$work/$case_name.$backend.folder.time") $(peak_kib "$work/$case_name.$backend.folder.time") $count" >>"$results"
      echo "$case_name: $(find "$work/folder" -name '*.html' | wc -l) pages in the folder"
      command -v faketime >/dev/null || fail "faketime missing (apt-get install faketime)"
      echo "$case_name: the hourly refresh of $month/$year on $backend ..."
      rm -rf "$work/refreshed"
      settle
      (cd "$work" && /usr/bin/time -v -o "$work/$case_name.$backend.refresh.time" \
        faketime "$(printf '%04d-%02d-15 12:05:00' "$year" "$month")" \
        "$reporter" --db "${location[$backend]}" --refresh --out-dir refreshed >/dev/null) ||
        fail "vqrlog-report --refresh on ${location[$backend]} failed"
      echo "$case_name $backend refresh $(wall_seconds "$import") $(wall_seconds "$work/$case_name.$backend.refresh.time") $(peak_kib "$work/$case_name.$backend.refresh.time") 1" >>"$results"
    elif [ "$case_name" != twelve-months ] && [ -n "$has_year_page" ]; then
      # The whole folder: the month page with every user's and host's page beside it, and the
      # year page, as --year --out-dir writes them.
      echo "$case_name: the folder of $year on $backend ..."
      rm -rf "$work/folder"
      timed_report "${location[$backend]}" "$work/$case_name.$backend.folder.time" \
        --year "$year" --out-dir folder
      echo "$case_name $backend folder $(wall_seconds "$import") $(wall_seconds "$work/$case_name.$backend.folder.time") $(peak_kib "$work/$case_name.$backend.folder.time") 1" >>"$results"
      echo "$case_name: $(find "$work/folder" -name '*.html' | wc -l) pages in the folder"
    fi
    if [ "$case_name" = twelve-months ] && [ -n "$has_year_page" ]; then
      echo "$case_name: the year page of $year on $backend ..."
      timed_report "${location[$backend]}" "$work/$case_name.$backend.year.time" \
        --year "$year" --out year.html
      echo "$case_name $backend year $(wall_seconds "$import") $(wall_seconds "$work/$case_name.$backend.year.time") $(peak_kib "$work/$case_name.$backend.year.time") 3" >>"$results"
    fi
  done
  unset location
done

echo "$lines lines per month; the import is that of month $month into the case's database"
awk '
  BEGIN { printf "%-14s %-9s %-7s %9s %9s %8s %9s  %s\n", "case", "backend", "page", "import s", "report s", "ratio", "peak MiB", "targets" }
  {
    ratio = $4 > 0 ? $5 / $4 : 0; mib = $6 / 1024
    verdict = (ratio <= $7 ? "time met" : "time MISSED") ", " (mib < 128 ? "memory met" : "memory MISSED")
    printf "%-14s %-9s %-7s %9.2f %9.2f %8.2f %9.1f  <= %d: %s\n", $1, $2, $3, $4, $5, ratio, mib, $7, verdict
  }' "$results"
if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; fi
