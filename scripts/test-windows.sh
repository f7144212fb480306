#!/usr/bin/env bash
# vqrlog-import and vqrlog-report on Windows, tried under Wine: cross-builds the core, the two
# programs and the tests (scripts/build-windows.sh), runs the tests under Wine, imports a
# generated month under Wine with a day-first short-date setting and compares it table by table
# with the same month imported on Linux, compares the month's report page written under Wine
# with Linux's, and checks what differs on Windows: hidden files, non-ASCII paths, "\" folders,
# the regional check, PostgreSQL locations refused, Ctrl+C rolling the month back. Last, the
# MSI of scripts/package-windows.sh is installed, used and uninstalled.
#
# Tries against the Linux build in ./build, brought up to the checkout first (build_checkout).
# VQRLOG_WINE_LINES sets the size of the compared month (default 1,000,000 lines).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
lines=${VQRLOG_WINE_LINES:-1000000}
source scripts/stage_times.sh
trap stage_on_exit EXIT

source scripts/helpers.sh
install_packages "${windows_test_packages[@]}" "${windows_package_packages[@]}"

stage "build: Windows (mingw-w64), and the Linux programs it is compared with"
scripts/build-windows.sh build-win
[ -f build/CMakeCache.txt ] || scripts/install-deps.sh --run
build_checkout build
exe=$root/build-win/bin/vqrlog-import.exe
report_exe=$root/build-win/bin/vqrlog-report.exe
linux_import=$root/build/bin/vqrlog-import
linux_report=$root/build/bin/vqrlog-report

work=$(mktemp -d)
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset CI  # Wine passes the environment on; the test programs need not know about CI
cleanup() {
  stage_on_exit
  wineserver -k 2>/dev/null || true  # this prefix's server only
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok    $*"; }
fault() {
  echo "FAIL  $*" >&2
  failures=$((failures + 1))
  stage_failed
}

stage "the Wine prefix"
# A persistent server from the start: without it, the first programs' connections to a server
# that was still starting failed now and then.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1
short_date() { wine reg add 'HKCU\Control Panel\International' /v sShortDate /d "$1" /f >/dev/null; }
short_date dd.MM.yyyy

stage "the core's tests under Wine"
# A program that hangs under Wine (a crash dialog waits for no one) fails instead of stalling CI.
# run_test.exe used to hang now and then: a std::latch in a test missed a wakeup under mingw-w64's
# GCC 12 (the test now uses a mutex and condition variable). Against hangs of that kind, which
# the program itself has no part in, a test that times out gets one more try; one that fails
# does not. The report's tests, one program under Wine, build and read dozens of databases and
# take some minutes there on a busy machine: the limit leaves them room.
if ctest --test-dir build-win --output-on-failure --timeout 600 --repeat after-timeout:2 \
  >"$work/ctest.log" 2>&1; then
  pass "$(grep -E 'tests passed' "$work/ctest.log")"
else
  cat "$work/ctest.log" >&2
  fault "the core's tests under Wine"
fi

cd "$work"
winimport() { wine "$exe" "$@"; }
# Each row of a table with its rowid, in rowid order, as SQL literals.
dump_tables() {
  local db=$1
  sqlite3 -batch "$db" .schema
  for table in $(sqlite3 -batch "$db" "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"); do
    echo "-- $table"
    sqlite3 -batch -cmd '.mode quote' "$db" "SELECT rowid, * FROM \"$table\" ORDER BY rowid"
  done
}
count() { sqlite3 -batch "$1" "SELECT count(*) FROM $2"; }

stage "a generated month of $lines lines imported on Linux and under Wine, its report pages"
"$root/build/bin/vqrlog-genlogs" month/logs --month 3 --year 2004 --lines "$lines" --seed 1 >/dev/null
month_started=$SECONDS
(cd month && "$linux_import" --create-db linux.db >/dev/null &&
  LC_ALL=de_CH.UTF-8 "$linux_import" --db linux.db --logs logs --month 3 --year 2004 -q >/dev/null)
linux_seconds=$((SECONDS - month_started))
month_started=$SECONDS
(cd month && winimport --create-db wine.db >/dev/null &&
  winimport --db wine.db --logs logs --month 3 --year 2004 -q >/dev/null) || fault "the import under Wine failed"
wine_seconds=$((SECONDS - month_started))
# The differences allowed: the ledger records when each run was; a log's path is stored
# absolute, which on Windows begins with a drive (Z:\... under Wine) and joins folders and
# the file name with "\".
same_paths="UPDATE proxy_import SET started = '', finished = '';
  UPDATE proxy_import_file SET path = substr(replace(path, char(92), '/'),
                                             instr(replace(path, char(92), '/'), '/logs/'));
  UPDATE proxy_reject SET file = substr(replace(file, char(92), '/'),
                                        instr(replace(file, char(92), '/'), '/logs/'))"
cp month/linux.db month/linux-compared.db
cp month/wine.db month/wine-compared.db
sqlite3 month/linux-compared.db "$same_paths"
sqlite3 month/wine-compared.db "$same_paths"
dump_tables month/linux-compared.db >linux.dump
dump_tables month/wine-compared.db >wine.dump
rows=$(count month/linux.db proxy_access)
if [ "$rows" -gt 0 ] && cmp -s linux.dump wine.dump; then
  pass "Wine's import equals Linux's, every table in rowid order ($rows access rows; Linux ${linux_seconds} s, Wine ${wine_seconds} s)"
else
  diff linux.dump wine.dump | head -20 >&2 || true
  fault "Wine's import differs from Linux's"
fi
# The Windows spelling of this folder, as the programs under Wine see it: Z: is the root.
here_on_windows="Z:$(pwd | tr / '\\')"
if [ "$(sqlite3 month/wine.db "SELECT count(*) FROM proxy_reject WHERE file LIKE '$here_on_windows\\month\\logs\\%'")" = \
  "$(count month/wine.db proxy_reject)" ] && [ "$(count month/wine.db proxy_reject)" -gt 0 ]; then
  pass "proxy_reject.file: the absolute path, folders and name joined with \"\\\""
else
  fault "proxy_reject.file under Wine: $(sqlite3 month/wine.db 'SELECT file FROM proxy_reject LIMIT 1')"
fi

echo "== The month's report page, written on Linux and under Wine from the same database"
# The page without its tables of registrable domains: the Windows build has no Public Suffix
# List (libpsl), and counts each site as its own domain there.
without_domains() {  # FILE: prints it without those tables
  perl -0pe 's{<table id="top-domains-(?:requests|bytes)">.*?</table>}{}gs' "$1"
}
same_but_domains() {  # FILE FILE
  cmp -s <(without_domains "$1") <(without_domains "$2")
}
"$linux_report" --db month/linux.db --month 3 --year 2004 --out linux.html >/dev/null
if wine "$report_exe" --db month/linux.db --month 3 --year 2004 --out wine.html >/dev/null &&
  [ -s linux.html ] && grep -q 'id="top-domains-requests"' wine.html &&
  same_but_domains linux.html wine.html; then
  pass "the page under Wine is Linux's, byte for byte but the domains' tables ($(wc -c <wine.html) bytes)"
else
  cmp <(without_domains linux.html) <(without_domains wine.html) >&2 || true
  fault "the report page under Wine differs from Linux's"
fi
"$linux_report" --db month/linux.db --year 2004 --out linux-year.html >/dev/null
if wine "$report_exe" --db month/linux.db --year 2004 --out wine-year.html >/dev/null &&
  [ -s linux-year.html ] && cmp -s linux-year.html wine-year.html; then
  pass "the year's page under Wine is Linux's, byte for byte"
else
  cmp linux-year.html wine-year.html >&2 || true
  fault "the year's page under Wine differs from Linux's"
fi
# A non-ASCII name, and a page written over the one before (renamed over an existing file).
if wine "$report_exe" --db month/linux.db --month 3 --year 2004 --out 'März.html' >/dev/null &&
  wine "$report_exe" --db month/linux.db --month 3 --year 2004 --out 'März.html' >/dev/null &&
  same_but_domains linux.html 'März.html' && [ ! -e 'März.html.tmp' ]; then
  pass "the page is written to März.html, and again over it"
else
  fault "the page to März.html: $(ls)"
fi
# Refusals: a month without rows writes nothing; a page that can't be written says why.
mkdir refused
status=0
(cd refused && wine "$report_exe" --db ../month/linux.db --month 4 --year 2004) 2>err.txt >/dev/null || status=$?
if [ "$status" = 1 ] && grep -q 'keine Zeilen' err.txt && [ -z "$(ls refused)" ]; then
  pass "a month without rows: exit status 1, nothing written"
else
  fault "a month without rows: exit status $status, $(cat err.txt), written: $(ls refused)"
fi
status=0
wine "$report_exe" --db month/linux.db --month 3 --year 2004 --out 'fehlt\r.html' 2>err.txt >/dev/null || status=$?
if [ "$status" = 1 ] && grep -q 'Der Bericht kann nicht geschrieben werden: fehlt\\r.html' err.txt; then
  pass "a page into a missing folder: exit status 1 and the reason"
else
  fault "a page into a missing folder: exit status $status, $(cat err.txt)"
fi

stage "what differs on Windows, under Wine"
access_line='pc1 - meier [01/Mar/1998:10:00:00 +0100] "GET http://x/ HTTP/1.0" 200 10 Cached'
write_march() {  # a small March 1998 with one line that fits no layout
  mkdir -p "$1"
  printf '%s\r\n' "$access_line" >"$1/PA_M_03.LOG"
  printf '01.03.1998 10:00:00 Fehler\r\nkaputt\r\n' >"$1/PE980301.LOG"
}
march() { winimport --db "$1" --logs "$2" --month 3 --year 1998 "${@:3}"; }

# Hidden and system files count as absent, as a name starting with "." does.
write_march versteckt
printf '%s\r\n' "$access_line" >versteckt/PA980315.LOG
printf '%s\r\n' "$access_line" >versteckt/PA980316.LOG
printf '%s\r\n' "$access_line" >versteckt/.PA980317.LOG
wine attrib +h 'versteckt\PA980315.LOG' >/dev/null
wine attrib +s 'versteckt\PA980316.LOG' >/dev/null
mkdir nur-versteckt
printf '%s\r\n' "$access_line" >nur-versteckt/PA_M_03.LOG
wine attrib +h 'nur-versteckt\PA_M_03.LOG' >/dev/null
winimport --create-db versteckt.db >/dev/null
if march versteckt.db versteckt -q >/dev/null && [ "$(count versteckt.db proxy_access)" = 1 ]; then
  pass "files marked hidden (attrib +h) or system (attrib +s) are not imported"
else
  fault "hidden or system files: $(count versteckt.db proxy_access) access rows, 1 expected"
fi
if ! march versteckt.db nur-versteckt 2>err.txt && grep -q 'Der Pfad zu den Logfiles ist ungültig!' err.txt; then
  pass "a folder holding only a hidden file is refused"
else
  fault "a folder holding only a hidden file: $(cat err.txt)"
fi

# Non-ASCII names: the database and the folder reach the file system as typed, and the file
# names stored are UTF-8, absolute, in one spelling: "\" between folders, whichever was typed.
write_march 'März'
mkdir -p ablage && write_march 'ablage/März'
if winimport --create-db 'Zürich.db' >/dev/null && [ -f 'Zürich.db' ] &&
  march 'Zürich.db' 'März' -q >/dev/null &&
  [ "$(sqlite3 'Zürich.db' 'SELECT file FROM proxy_reject')" = "$here_on_windows\\März\\PE980301.LOG" ]; then
  pass "Zürich.db and the folder März: names kept as UTF-8, folder closed by \"\\\""
else
  fault "non-ASCII names: $(ls) / $(sqlite3 'Zürich.db' 'SELECT hex(file) FROM proxy_reject' 2>&1)"
fi
winimport --create-db ablage.db >/dev/null
if march ablage.db 'ablage\März' -q >/dev/null &&
  [ "$(sqlite3 ablage.db 'SELECT file FROM proxy_reject')" = "$here_on_windows\\ablage\\März\\PE980301.LOG" ]; then
  pass "a folder path with \"\\\" between folders"
else
  fault "\"\\\" folders: $(sqlite3 ablage.db 'SELECT file FROM proxy_reject' 2>&1)"
fi
winimport --create-db schraeg.db >/dev/null
if march schraeg.db 'ablage/März/' -q >/dev/null &&
  [ "$(sqlite3 schraeg.db 'SELECT file FROM proxy_reject')" = "$here_on_windows\\ablage\\März\\PE980301.LOG" ]; then
  pass "a folder typed with \"/\" is accepted and stored as one typed with \"\\\""
else
  fault "\"/\" folders: $(sqlite3 schraeg.db 'SELECT file FROM proxy_reject' 2>&1)"
fi
if ! winimport --create-db 'Zürich.db' 2>err.txt && grep -q 'exists already' err.txt; then
  pass "--create-db never overwrites (CreateFileW with CREATE_NEW)"
else
  fault "--create-db over an existing file: $(cat err.txt)"
fi

# PostgreSQL is not in the Windows build: a server location is refused in German.
if ! march 'postgresql://vqrlog@localhost/vqrlog' 'März' 2>err.txt &&
  grep -q 'keine PostgreSQL-Datenbank' err.txt; then
  pass "a postgresql:// location is refused with the build's own message"
else
  fault "postgresql:// location: $(cat err.txt)"
fi

# The regional check follows the user's short-date picture.
short_date M/d/yyyy
winimport --create-db regional.db >/dev/null
if ! march regional.db 'März' 2>err.txt && grep -q 'Datumsbehandlung falsch' err.txt &&
  [ "$(count regional.db proxy_access)" = 0 ]; then
  pass "a month-first short date (M/d/yyyy) is refused by the regional check"
else
  fault "regional check with M/d/yyyy: $(cat err.txt)"
fi
short_date dd.MM.yy
if march regional.db 'März' -q >/dev/null 2>err.txt; then
  pass "a day-first short date (dd.MM.yy) passes the regional check"
else
  fault "regional check with dd.MM.yy: $(cat err.txt)"
fi
short_date dd.MM.yyyy

# Ctrl+C during the import: Wine turns the INT signal into the console's CTRL_C_EVENT, which
# the handler turns into a cancelled run. Sent once the import's transaction has begun (its
# journal is there); nothing of the month may stay.
winimport --create-db month/abbruch.db >/dev/null
(cd month && exec wine "$exe" --db abbruch.db --logs logs --month 3 --year 2004 -q) 2>err.txt &
importer=$!
for _ in $(seq 600); do
  [ -f month/abbruch.db-journal ] && break
  sleep 0.05
done
sleep 0.5
kill -INT "$importer" 2>/dev/null || true
status=0
wait "$importer" || status=$?
total=0
for table in $(schema_tables "$root/build/bin/vqrlog-schema" tables); do
  total=$((total + $(count month/abbruch.db "$table")))
done
if [ "$status" = 1 ] && grep -q 'Der Import wurde abgebrochen' err.txt && [ "$total" = 0 ]; then
  pass "Ctrl+C (INT to the Wine process) cancels the import and rolls the month back"
else
  fault "Ctrl+C: exit status $status, $total rows left, said: $(head -c 300 err.txt)"
fi

# The installer as an administrator deploys it: silently, per machine. It must put both programs
# on the system's PATH, and leave nothing behind when uninstalled.
stage "the MSI: installed, used and uninstalled"
msi=$(cd "$root" && scripts/package-windows.sh "$work/out" | grep '\.msi$')
cp "$msi" vqrlog.msi
installed="$WINEPREFIX/drive_c/Program Files/vqrlog"
installed_windows='C:\Program Files\vqrlog\'
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
# Wine's msiexec leaves the separator of a removed PATH entry behind: trailing ";" don't count.
system_path() {
  wine reg query "$environment" /v PATH | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ *//p' | sed 's/;*$//'
}
# Lines of HKLM\Software (the installer's own records, the uninstall entry) naming vqrlog.
registry_mentions() {
  wine reg export 'HKLM\Software' software.reg /y >/dev/null
  iconv -f UTF-16LE -t UTF-8 software.reg | grep -ci vqrlog || true
}
path_before=$(system_path)
cached_before=$(ls "$WINEPREFIX/drive_c/windows/Installer" 2>/dev/null || true)
if wine msiexec /i vqrlog.msi /qn; then
  listed=$(cd "$installed" && ls | tr '\n' ' ')
  if [ "$listed" = "README.txt ledger_sqlite.sql schema_sqlite.sql vqrlog-import.exe vqrlog-report.exe vqrlog.ini " ] &&
    [ "$(system_path)" = "$path_before;$installed_windows" ]; then
    pass "msiexec /i /qn: both programs, the schema, README.txt and vqrlog.ini in Program Files, the folder on PATH"
  else
    fault "installed: $listed; PATH $(system_path)"
  fi
else
  fault "msiexec /i vqrlog.msi /qn failed"
fi
# Found through PATH, as a user or a scheduled task calls them: a small month imported and
# its report written.
version=$(sed -n 's/^project(vqrlog VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
write_march installiert/logs
if [ "$(wine cmd /c 'vqrlog-import --version' | tr -d '\r')" = "vqrlog-import $version" ] &&
  (cd installiert && wine cmd /c 'vqrlog-import --create-db proxy.db' >/dev/null &&
    wine cmd /c 'vqrlog-import --db proxy.db --logs logs --month 3 --year 1998 -q' >/dev/null &&
    wine cmd /c 'vqrlog-report --db proxy.db --month 3 --year 1998' >/dev/null) &&
  [ "$(count installiert/proxy.db proxy_access)" = 1 ] && [ -s installiert/vqrlog-1998-03.html ]; then
  pass "the installed programs by PATH: --version, a month imported, its page written"
else
  fault "the installed programs: $(wine cmd /c 'vqrlog-import --version' 2>&1 | head -3)"
fi
# The scheduled tasks' command as the README gives it (Task Scheduler itself is not in Wine):
# through cmd, from the folder holding vqrlog.ini, appending to import.log; a second run finds
# nothing new. March 1998 named on the command line, so that the test's logs don't depend on
# today's clock.
mkdir -p aufgabe
write_march aufgabe/Logs
printf '[VQRLOG]\r\nAccessDB=proxy.db\r\nLogpath=Logs\\\r\n' >aufgabe/vqrlog.ini
task="cd /d $(winepath -w aufgabe) && vqrlog-import --update --month 3 --year 1998 --quiet >> import.log 2>&1"
if (cd aufgabe && wine cmd /c 'vqrlog-import --create-db proxy.db' >/dev/null) &&
  wine cmd /c "$task" && wine cmd /c "$task" && [ "$(count aufgabe/proxy.db proxy_access)" = 1 ]; then
  pass "the scheduled tasks' command: a month imported, then an update with nothing new"
else
  fault "the scheduled tasks' command: $(count aufgabe/proxy.db proxy_access) access rows; $(tr -d '\r' <aufgabe/import.log | head -5)"
fi
if wine msiexec /x vqrlog.msi /qn && [ ! -e "$installed" ] &&
  [ -z "$(find "$WINEPREFIX/drive_c" -iname '*vqrlog*')" ] &&
  [ "$(system_path)" = "$path_before" ] && [ "$(registry_mentions)" = 0 ] &&
  [ "$(ls "$WINEPREFIX/drive_c/windows/Installer" 2>/dev/null || true)" = "$cached_before" ]; then
  pass "msiexec /x /qn leaves no file, no PATH entry and no registry entry behind"
else
  fault "after uninstalling: $(find "$WINEPREFIX/drive_c" -iname '*vqrlog*' | head -3); PATH $(system_path); $(registry_mentions) registry lines"
fi
stage_end

cd "$root"
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
