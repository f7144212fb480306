#!/usr/bin/env bash
# The month report against the import of the same month: a 4,000,000-line month is imported
# with vqrlog-import into a new SQLite file, then vqrlog-report writes its page; both run as
# whole processes under /usr/bin/time -v, in one run of this script.
#
#   bench/bench_report.sh [BUILD_DIR]      (default ./build; needs vqrlog-import,
#                                           vqrlog-report and vqrlog-genlogs built there)
#
# Environment: LINES (default 4000000, over the four kinds), MONTH/YEAR (3/1998), SEED (1),
# KEEP=1 keeps the work folder, WORK_DIR names it instead of a new one under $TMPDIR (a folder
# that doesn't exist yet, or one a run kept; any other is refused, never emptied).
# Targets: the report takes at most the import's wall time, under 128 MiB peak memory.
set -euo pipefail

LINES=${LINES:-4000000}
# shellcheck source=bench_common.sh source-path=SCRIPTDIR
source "$(dirname "$0")/bench_common.sh" "$@"
reporter=$(find_program vqrlog-report)

make_work_folder report
if [ "${KEEP:-0}" != 1 ]; then trap remove_work_folder EXIT; fi

generate_logs
echo "Importing with vqrlog-import ..."
"$importer" --create-db "$work/month.db" >/dev/null
timed_import month.db "$work/import.time"

echo "Writing the report with vqrlog-report ..."
(cd "$work" && /usr/bin/time -v -o "$work/report.time" \
  "$reporter" --db month.db --month "$month" --year "$year" --out report.html >/dev/null) ||
  fail "vqrlog-report failed; see $work/report.time"
[ -s "$work/report.html" ] || fail "no report written"

awk 'BEGIN {
  lines = ARGV[1] + 0; is = ARGV[2] + 0; ik = ARGV[3] + 0; rs = ARGV[4] + 0; rk = ARGV[5] + 0
  page = ARGV[6] + 0
  printf "month: %d lines generated, page: %.0f KiB\n", lines, page / 1024
  printf "%-16s %8s %10s\n", "", "wall s", "peak MiB"
  printf "%-16s %8.2f %10.1f\n", "vqrlog-import", is, ik / 1024
  printf "%-16s %8.2f %10.1f\n", "vqrlog-report", rs, rk / 1024
  printf "report / import: %.2f of the time (target <= 1: %s)\n", (is > 0 ? rs / is : 0), (rs <= is ? "met" : "MISSED")
  printf "peak memory of vqrlog-report: %.1f MiB (target < 128: %s)\n", rk / 1024, (rk / 1024 < 128 ? "met" : "MISSED")
}' "$lines" "$(wall_seconds "$work/import.time")" "$(peak_kib "$work/import.time")" \
  "$(wall_seconds "$work/report.time")" "$(peak_kib "$work/report.time")" \
  "$(stat -c %s "$work/report.html")"
if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; fi
