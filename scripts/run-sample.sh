#!/usr/bin/env bash
# From nothing to an imported month: installs what vqrlog needs to build and run, builds the
# programs, generates a sample month of proxy logs, creates a SQLite database, imports the
# month with vqrlog-import and writes its report with vqrlog-report. Everything lands in
# ./sample; running it again starts that folder afresh, but only a sample folder this script
# made: one of yours by that name is refused, not emptied.
#
# Only what the sample needs: no test packages, no test programs (scripts/test.sh installs and
# builds those), and in a new build folder Debian's SQLite rather than the pinned amalgamation,
# which would need npm to fetch it. A build folder scripts/test.sh set up keeps its tests and
# its SQLite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# ./sample is deleted and made again only when this script made it: its marker file says so.
# Checked before the long build, not after it.
# shellcheck source=owned_folder.sh source-path=SCRIPTDIR
source scripts/owned_folder.sh
own_folder sample .vqrlog-sample || exit 1

scripts/install-deps.sh --run
configure=()
if [ ! -f build/CMakeCache.txt ]; then
  configure=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF)
fi
cmake -S . -B build "${configure[@]}" >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" \
  --target vqrlog vqrlog-import vqrlog-report vqrlog-genlogs

month=${VQRLOG_SAMPLE_MONTH:-3}
year=${VQRLOG_SAMPLE_YEAR:-2004}
lines=${VQRLOG_SAMPLE_LINES:-200000}

build/bin/vqrlog-genlogs sample/logs --month "$month" --year "$year" --lines "$lines" --seed 1
build/bin/vqrlog-import --create-db sample/vqrlog.db

# The window and vqrlog-import read their defaults from ./vqrlog.ini.
cat > sample/vqrlog.ini <<INI
[VQRLOG]
AccessDB=$root/sample/vqrlog.db
Logpath=$root/sample/logs/
INI

# Dates in the logs are read day first: a Swiss locale, as the proxy's administrators use.
cd sample
LC_ALL=de_CH.UTF-8 ../build/bin/vqrlog-import --month "$month" --year "$year"
# The month's report, from the same database.
report=$(printf 'vqrlog-%04d-%02d.html' "$year" "$month")
../build/bin/vqrlog-report --month "$month" --year "$year" --out "$report" >/dev/null
echo "Report of the month: $root/sample/$report"

cat <<TXT

The month is in sample/vqrlog.db (tables proxy_access, proxy_user, proxy_connection,
proxy_error, and proxy_reject for lines that did not fit their layout). Look at it with:
  sqlite3 sample/vqrlog.db 'SELECT count(*), min(datetime), max(datetime) FROM proxy_access'

Open the month's report (one HTML file, no network needed) in any browser:
  xdg-open sample/$report

To open the window on the same data (it reads sample/vqrlog.ini), from a desktop session:
  cd sample && LC_TIME=de_CH.UTF-8 ../build/bin/vqrlog
or without a display, under Xvfb (scripts/install-deps.sh installs it with the test packages):
  cd sample && LC_TIME=de_CH.UTF-8 xvfb-run -a ../build/bin/vqrlog
The month is already imported, so pressing "Importiere Log Files" for $month/$year shows the
refusal; delete sample/vqrlog.db and run 'build/bin/vqrlog-import --create-db sample/vqrlog.db'
to import it from the window instead.
TXT
