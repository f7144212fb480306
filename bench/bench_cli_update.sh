#!/usr/bin/env bash
# Keeping the running month current: vqrlog-import --update on a month the database already
# holds, as the hourly job runs it. The month (4,000,000 lines by default) is imported as it
# stands on day 30 of 31: the daily logs of days 1 to 29, the monthly logs up to a line about
# 29/31 of the way in. Then, timed by /usr/bin/time -v as whole processes:
#   (a) an update with nothing new: every file skipped by its size and time (on the real
#       clock: see update below);
#   (b) an update after the daily logs of day 30 and the monthly logs' next 1/31 came;
# against two yardsticks: a plain import of just those new lines (the new daily logs and the
# monthly logs' new bytes as files of their own) into a fresh database, and hashing the grown
# files' old bytes once (openssl dgst, the same libcrypto). SQLite.
#
#   bench/bench_cli_update.sh [BUILD_DIR]      (default ./build; needs vqrlog-import,
#                                               vqrlog-genlogs and vqrlog-schema built there,
#                                               and faketime)
#
# Environment: LINES (default 4000000), SEED (1), ROUNDS (3), KEEP=1, WORK_DIR (as
# bench_cli_import.sh). Targets: (a) under 0.2 s; (b) at most 1.2 x the plain import of the new
# lines + the hashing; peak memory under 64 MiB.
set -euo pipefail

LINES=${LINES:-4000000}
# shellcheck source=bench_common.sh source-path=SCRIPTDIR
source "$(dirname "$0")/bench_common.sh" "$@"
rounds=${ROUNDS:-3}
command -v sqlite3 >/dev/null || fail "sqlite3 shell missing (apt-get install sqlite3)"
command -v faketime >/dev/null || fail "faketime missing (apt-get install faketime)"
command -v openssl >/dev/null || fail "openssl missing (apt-get install openssl)"
count_rows() { sqlite3 "$1" "SELECT count(*) FROM $2"; }

make_work_folder update
if [ "${KEEP:-0}" != 1 ]; then trap remove_work_folder EXIT; fi
generate_logs
full=$work/full
mv "$work/logs" "$full"

day30=$(printf '%04d-%02d-30 12:00:00' "$year" "$month")
yy=$(printf '%02d' $((year % 100)))
mm=$(printf '%02d' "$month")

# $1: the timing file; $2: "day30" to run on day 30 under faketime, "now" on the real clock.
# faketime's own start costs some 0.05 to 0.1 s, which would swamp (a): the logs are laid out at
# line ends, so the clock changes nothing of what an update reads, and (a) runs on the real one.
update() {
  local clock=()
  if [ "$2" = day30 ]; then clock=(faketime "$day30"); fi
  (cd "$work" && LC_ALL=de_CH.UTF-8 NO_FAKE_STAT=1 /usr/bin/time -v -o "$1" "${clock[@]}" \
    "$importer" --quiet --update --db month.db --logs logs --month "$month" --year "$year" \
    >/dev/null) || fail "the update failed; see $1"
}

: >"$work/rounds"
for round in $(seq 1 "$rounds"); do
  rm -rf "$work/logs" "$work/new" "$work/grown" "$work"/*.db
  lay_out 30 0
  echo "Round $round of $rounds: importing the month as of day 30 ..."
  "$importer" --create-db "$work/month.db" >/dev/null
  settle
  update "$work/first.$round.time" day30
  before=$(total_rows "$work/month.db")

  echo "Round $round of $rounds: (a) an update with nothing new ..."
  settle
  update "$work/nothing.$round.time" now
  [ "$(total_rows "$work/month.db")" = "$before" ] || fail "an update with nothing new stored rows"

  lay_out 31 30
  echo "Round $round of $rounds: (b) an update after day 30's logs came ..."
  settle
  update "$work/grown.$round.time" day30
  added=$(($(total_rows "$work/month.db") - before))

  echo "Round $round of $rounds: the new lines alone, imported plainly ..."
  "$importer" --create-db "$work/new.db" >/dev/null
  settle
  (cd "$work" && LC_ALL=de_CH.UTF-8 /usr/bin/time -v -o "$work/plain.$round.time" \
    "$importer" --quiet --db new.db --logs new --month "$month" --year "$year" >/dev/null) ||
    fail "the plain import of the new lines failed"
  [ "$(total_rows "$work/new.db")" = "$added" ] ||
    fail "the update stored $added rows, the new lines alone $(total_rows "$work/new.db")"

  echo "Round $round of $rounds: hashing the grown files' old bytes ..."
  settle
  start=$(date +%s.%N)
  while read -r old file; do head -c "$old" "$file" | openssl dgst -sha256 >/dev/null; done <"$work/grown"
  hash_s=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')

  echo "$(wall_seconds "$work/nothing.$round.time") $(wall_seconds "$work/grown.$round.time")" \
    "$(wall_seconds "$work/plain.$round.time") $hash_s $(wall_seconds "$work/first.$round.time")" \
    "$(peak_kib "$work/nothing.$round.time") $(peak_kib "$work/grown.$round.time")" \
    "$(peak_kib "$work/first.$round.time")" >>"$work/rounds"
done

awk '{ printf "round %d: nothing new %.2f s, grown %.2f s, new lines alone %.2f s, hashing %.2f s (month as of day 30: %.2f s)\n", NR, $1, $2, $3, $4, $5 }' "$work/rounds"
read -r nothing_s grown_s plain_s hash_s first_s nothing_kib grown_kib first_kib \
  < <(medians_and_peaks 5 <"$work/rounds")
awk -v a="$nothing_s" -v b="$grown_s" -v p="$plain_s" -v h="$hash_s" -v first="$first_s" \
  -v ak="$nothing_kib" -v bk="$grown_kib" -v fk="$first_kib" -v before="$before" -v added="$added" \
  -v rounds="$rounds" 'BEGIN {
  limit = 1.2 * p + h
  printf "\nmonth as of day 30: %d rows, imported in %.2f s, %.1f MiB peak (median of %d rounds)\n", before, first, fk / 1024, rounds
  printf "(a) nothing new:  %6.2f s  %5.1f MiB   target < 0.2 s: %s\n", a, ak / 1024, a < 0.2 ? "met" : "MISSED"
  printf "(b) %d new rows: %6.2f s  %5.1f MiB   target <= 1.2 x %.2f s + %.2f s = %.2f s: %s\n", added, b, bk / 1024, p, h, limit, b <= limit ? "met" : "MISSED"
  printf "peak memory target < 64 MiB: %s\n", (ak < 65536 && bk < 65536) ? "met" : "MISSED"
}'
if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; fi
