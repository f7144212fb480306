#!/usr/bin/env bash
# Builds the Debian packages from a built tree and checks them as an administrator meets them:
#
#   scripts/check-package.sh [BUILD_DIR]        # default: build
#
# First the packages as files: vqrlog-cli_<version>_amd64.deb (the command-line programs, the
# scheduled updates, no Qt) and vqrlog_<version>_amd64.deb (the window) hold their files, name
# in their dependencies the package of every library their programs load, pass lintian without
# an error or a warning; the manual pages render, the completion completes, systemd-analyze verify accepts
# the units and rates the services' exposure below 5.
#
# Then installed on this machine with apt-get (as root, or through sudo), as an administrator
# installs them: the system user, the settings as a conffile, the database folder and the
# database closed to other users, the units' commands run as the units' user with the units'
# environment on a month of test logs (systemd itself need not run), a mistyped database
# refused, the retention's unit doing nothing without KeepMonths and letting the month go with
# it, the pages' unit writing nothing without ReportDir and, with it, pages only the folder's
# group may read; then removed (no unit link left behind, settings and database kept; installed again,
# the timers enabled before are enabled again and a database root made is handed to vqrlog)
# and purged (nothing left but the system user,
# which Debian keeps). A machine where either package is installed already is left alone: that
# part is skipped (exit status 77).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")

fail() { echo "check-package: $*" >&2; exit 1; }

scratch=$(mktemp -d)
as_root=()  # the installing commands' prefix: sudo where this is no root
installed_here=no
cleanup() {
  # A failed check must not leave the packages on the machine.
  if [ "$installed_here" = yes ]; then
    "${as_root[@]}" apt-get purge -y -q vqrlog vqrlog-cli >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# A folder of its own for CPack's work files, so that two checks at once don't meet.
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
cli_deb=$scratch/out/vqrlog-cli_${version}_amd64.deb
window_deb=$scratch/out/vqrlog_${version}_amd64.deb
for deb in "$cli_deb" "$window_deb"; do
  [ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(ls "$scratch/out")"
done

units=(vqrlog-update.service vqrlog-update.timer vqrlog-month-end.service vqrlog-month-end.timer
  vqrlog-retention.service vqrlog-retention.timer vqrlog-pages.service)
services=(vqrlog-update.service vqrlog-month-end.service vqrlog-retention.service
  vqrlog-pages.service)
cli_programs=(vqrlog-import vqrlog-report)
cli_files=(./etc/vqrlog/vqrlog.ini ./usr/share/vqrlog/schema_sqlite.sql
  ./usr/share/vqrlog/schema_postgres.sql ./usr/share/doc/vqrlog-cli/copyright
  ./usr/share/doc/vqrlog-cli/changelog.gz)
for program in "${cli_programs[@]}"; do
  cli_files+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz"
    "./usr/share/bash-completion/completions/$program")
done
for unit in "${units[@]}"; do cli_files+=("./lib/systemd/system/$unit"); done
window_files=(./usr/bin/vqrlog ./usr/share/man/man1/vqrlog.1.gz
  ./usr/share/applications/vqrlog.desktop ./usr/share/doc/vqrlog/copyright
  ./usr/share/doc/vqrlog/changelog.gz)

# package_holds DEB FILE...: each file is in the package, and only there.
package_holds() {
  local deb=$1 other contents file
  shift
  [ "$deb" = "$cli_deb" ] && other=$window_deb || other=$cli_deb
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for file in "$@"; do
    grep -qxF "$file" <<<"$contents" || fail "$file missing from $(basename "$deb")"
    ! dpkg-deb -c "$other" | awk '{print $6}' | grep -qxF "$file" ||
      fail "$file is in both packages"
  done
}
package_holds "$cli_deb" "${cli_files[@]}"
package_holds "$window_deb" "${window_files[@]}"
dpkg-deb -I "$cli_deb" conffiles 2>/dev/null | grep -qxF /etc/vqrlog/vqrlog.ini ||
  fail "/etc/vqrlog/vqrlog.ini is no conffile of vqrlog-cli"

root=$scratch/root
dpkg-deb -x "$cli_deb" "$root"
dpkg-deb -x "$window_deb" "$root"
for program in vqrlog "${cli_programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  gzip -t "$page" || fail "the manual page of $program is no gzip file"
  # Rendered as man renders it (UTF-8 through preconv): nothing that groff warns about.
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1) ||
    fail "the manual page of $program does not render"
  [ -z "$warnings" ] || fail "the manual page of $program: $warnings"
done
# The completion, as bash-completion sources it, names a function for each program.
for program in "${cli_programs[@]}"; do
  bash -c 'source "$1" && complete -p "$2"' _ "$root/usr/share/bash-completion/completions/$program" \
    "$program" >/dev/null || fail "the bash completion of $program completes nothing"
done

# The scheduled updates' units, as systemd reads them: systemd-analyze verify checks their
# syntax, that each timer's service is there, and that ExecStart names a program it can run
# (the unpacked one, through --root).
command -v systemd-analyze >/dev/null ||
  fail "systemd-analyze is missing (scripts/install-deps.sh installs systemd)"
# The units they refer to (timers.target, sysinit.target, ...) come from this machine's systemd;
# the package's own are not overwritten.
cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"
(cd "$root/lib/systemd/system" &&
  SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --root="$root" --man=no "${units[@]}") \
  >"$scratch/units.log" 2>&1 || { cat "$scratch/units.log" >&2; fail "systemd-analyze verify fails"; }
[ ! -s "$scratch/units.log" ] || { cat "$scratch/units.log" >&2; fail "systemd-analyze warns"; }
# How much of the system a service could reach if the import were subverted, as systemd rates
# its sandbox (0 closed, 10 wide open): below 5.
for service in "${services[@]}"; do
  exposure=$(systemd-analyze security --offline=true --root="$root" "/lib/systemd/system/$service" \
    2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] || fail "systemd-analyze security rated no exposure for $service"
  awk -v e="$exposure" 'BEGIN { exit !(e < 5) }' || fail "$service: exposure $exposure, not below 5"
  echo "check-package: $service: exposure $exposure"
done

# lintian, Debian's own check of a package: no error, no warning.
command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps.sh installs it)"
lintian --fail-on error,warning --tag-display-limit 0 "$cli_deb" "$window_deb" \
  >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log" >&2; fail "lintian complains"; }

# Every library a program loads by name must come from a package its package depends on, or a
# fresh machine would lack it; the command-line package must pull no Qt onto a server.
depended_by() {
  tr ',|' '\n\n' <<<"$(dpkg-deb -f "$1" Depends)" | sed 's/(.*)//; s/^ *//; s/ *$//'
}
cli_depended=$(depended_by "$cli_deb")
! grep -qi qt <<<"$cli_depended" || fail "vqrlog-cli depends on Qt: $cli_depended"
check_libraries() {
  local program=$1 depended=$2 soname path owner
  for soname in $(objdump -p "$root/usr/bin/$program" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64/ && !found {print $NF; found = 1}')
    [ -n "$path" ] || fail "$program needs $soname, which this machine lacks"
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null ||
      dpkg -S "/usr$path" 2>/dev/null || true)
    owner=${owner%%:*}
    [ -n "$owner" ] || fail "$program needs $soname ($path), which no package owns"
    grep -qxF "$owner" <<<"$depended" || fail "$program needs $soname from $owner; Depends: $depended"
  done
}
for program in "${cli_programs[@]}"; do check_libraries "$program" "$cli_depended"; done
# The window's package has the command-line package's dependencies through it.
check_libraries vqrlog "$(depended_by "$window_deb")"$'\n'"$cli_depended"
grep -qxF vqrlog-cli <<<"$(depended_by "$window_deb")" || fail "vqrlog does not depend on vqrlog-cli"

# ---- Installed on this machine --------------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || { echo "check-package: installing needs root or sudo: skipped"; exit 77; }
  as_root=(sudo -n)
fi
# Two checks at once (two build trees) would install and purge under each other.
exec 9>/tmp/vqrlog-check-package.lock
flock -w 900 9 || fail "another package check holds /tmp/vqrlog-check-package.lock"
for package in vqrlog vqrlog-cli; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed"; then
    echo "check-package: $package is installed on this machine; it is not replaced: skipped"
    exit 77
  fi
done
apt_get() {
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "$@" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log" >&2; fail "apt-get $* failed"; }
}
mode_of() { "${as_root[@]}" stat -c '%U:%G %a' "$1"; }
# Links anywhere under /etc/systemd that point at a unit of the package.
unit_links() { "${as_root[@]}" find /etc/systemd -lname '*vqrlog*' 2>/dev/null; }

installed_here=yes
apt_get install "$cli_deb" "$window_deb"
for file in "${cli_files[@]}" "${window_files[@]}"; do
  [ -e "${file#.}" ] || fail "${file#.} is not installed"
done

# The units' user: a system account that cannot log in, with a group of its own.
user_entry=$(getent passwd vqrlog) || fail "installing made no user vqrlog"
IFS=: read -r _ _ uid _ _ user_home user_shell <<<"$user_entry"
[ "$uid" -lt 1000 ] || fail "vqrlog is no system user (uid $uid)"
[ "$user_shell" = /usr/sbin/nologin ] || fail "vqrlog can log in (shell $user_shell)"
getent group vqrlog >/dev/null || fail "installing made no group vqrlog"
dpkg-query -W -f='${Conffiles}\n' vqrlog-cli | grep -q '^ /etc/vqrlog/vqrlog.ini ' ||
  fail "dpkg does not keep /etc/vqrlog/vqrlog.ini as a conffile"

# The database of user names and visited sites, made by the package, closed to other users.
database=/var/lib/vqrlog/proxylogs.db
[ "$(mode_of /var/lib/vqrlog)" = "vqrlog:vqrlog 750" ] ||
  fail "/var/lib/vqrlog is $(mode_of /var/lib/vqrlog), not vqrlog:vqrlog 750"
[ -f "$database" ] || fail "installing made no database $database"
[ "$(mode_of "$database")" = "vqrlog:vqrlog 640" ] ||
  fail "$database is $(mode_of "$database"), not vqrlog:vqrlog 640"
# The key of the report's pseudonyms: 32 random bytes that the units' user reads and no other.
pseudonym_key=/var/lib/vqrlog/pseudonym.key
[ "$(mode_of "$pseudonym_key")" = "root:vqrlog 640" ] ||
  fail "$pseudonym_key is $(mode_of "$pseudonym_key"), not root:vqrlog 640"
[ "$("${as_root[@]}" stat -c %s "$pseudonym_key")" -eq 32 ] || fail "$pseudonym_key is no 32 bytes"
key_before=$("${as_root[@]}" sha256sum "$pseudonym_key")
"${as_root[@]}" setpriv --reuid=vqrlog --regid=vqrlog --init-groups head -c 1 "$pseudonym_key" \
  >/dev/null || fail "the user vqrlog cannot read $pseudonym_key"
! "${as_root[@]}" setpriv --reuid=nobody --regid=nogroup --clear-groups head -c 1 \
  "$pseudonym_key" >/dev/null 2>&1 || fail "another user can read $pseudonym_key"

# The locale the units set comes from a package vqrlog-cli depends on, not from this machine's
# generated ones.
unit_value() { sed -n "s/^$2=//p" "/lib/systemd/system/$1"; }
locale_name=$(unit_value vqrlog-update.service Environment | sed -n 's/^LC_ALL=//p')
[ -n "$locale_name" ] || fail "vqrlog-update.service sets no LC_ALL"
locale_owner=$(dpkg -S "/usr/lib/locale/${locale_name%.UTF-8}.utf8" 2>/dev/null || true)
grep -qxF "${locale_owner%%:*}" <<<"$cli_depended" ||
  fail "the units' locale $locale_name comes from no package vqrlog-cli depends on"

# run_unit SERVICE CLOCK: the service's ExecStart as systemd starts it (its user and group, its
# umask, a clean environment with its Environment= lines, in /), the clock set to CLOCK so
# that the month is the test logs' one. Prints the command's output; returns its status.
run_unit() {
  local service=$1 clock=$2 user group environment command
  user=$(unit_value "$service" User)
  group=$(unit_value "$service" Group)
  mapfile -t environment < <(unit_value "$service" Environment)
  read -ra command <<<"$(unit_value "$service" ExecStart)"
  (umask "$(unit_value "$service" UMask)" && cd / &&
    "${as_root[@]}" setpriv --reuid="$user" --regid="$group" --init-groups \
      env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME="$user_home" USER="$user" LOGNAME="$user" SHELL="$user_shell" "${environment[@]}" \
      faketime "$clock" "${command[@]}" 2>&1)
}
access_rows() {
  "${as_root[@]}" setpriv --reuid=vqrlog --regid=vqrlog --init-groups \
    env LC_ALL="$locale_name" vqrlog-import --list --csv --db "$database" |
    awk -F, '$1 == 3 && $2 == 2004 {print $3}'
}
settings=/etc/vqrlog/vqrlog.ini
set_setting() { "${as_root[@]}" sed -i "s|^$1=.*|$1=$2|" "$settings"; }

# A month of test logs in a folder the user vqrlog may read; only the log folder is set.
logs=$scratch/logs
"$build_dir/bin/vqrlog-genlogs" --month 3 --year 2004 --lines 400 --seed 27 "$logs" >/dev/null
chmod 755 "$scratch"
set_setting Logpath "$logs/"

output=$(run_unit vqrlog-update.service '2004-03-15 12:00:00') ||
  fail "vqrlog-update.service's command failed: $output"
rows=$(access_rows)
[ -n "$rows" ] && [ "$rows" -gt 0 ] || fail "the hourly run imported no access rows: $output"
# A line the proxy wrote after the last hourly run is imported at the month's end.
access_log=$(find "$logs" -name 'PA*' | sort | tail -n 1)
last_line=$(tail -n 1 "$access_log")
printf '%s\n' "$last_line" >>"$access_log"
output=$(run_unit vqrlog-month-end.service '2004-04-01 00:30:00') ||
  fail "vqrlog-month-end.service's command failed: $output"
[ "$(access_rows)" = $((rows + 1)) ] ||
  fail "the month-end run took $(access_rows) access rows to $rows + 1: $output"
readable=$("${as_root[@]}" find /var/lib/vqrlog -perm /o=rwx)
[ -z "$readable" ] || fail "other users may read $readable"

# The pages' unit follows both runs; without ReportDir it writes nothing and says so.
for service in vqrlog-update.service vqrlog-month-end.service; do
  unit_value "$service" Wants | grep -qw vqrlog-pages.service ||
    fail "$service does not start vqrlog-pages.service"
done
grep -qw vqrlog-update.service <<<"$(unit_value vqrlog-pages.service After)" ||
  fail "vqrlog-pages.service is not ordered after the hourly run"
output=$(run_unit vqrlog-pages.service '2004-03-15 12:05:00') ||
  fail "vqrlog-pages.service's command failed without ReportDir: $output"
grep -q "^Kein Ordner für die Seiten" <<<"$output" ||
  fail "vqrlog-pages.service without ReportDir: $output"
# With it, into a folder of the web server's group, setgid as the settings file says: the
# running month, its year and the index, readable by that group and by no one else.
pages=$scratch/pages
"${as_root[@]}" install -d -o vqrlog -g www-data -m 2750 "$pages"
set_setting ReportDir "$pages"
output=$(run_unit vqrlog-pages.service '2004-03-15 12:05:00') ||
  fail "vqrlog-pages.service's command failed: $output"
for page in index.html vqrlog-2004-03.html vqrlog-2004.html; do
  [ "$(mode_of "$pages/$page")" = "vqrlog:www-data 640" ] ||
    fail "$pages/$page is $(mode_of "$pages/$page"), not vqrlog:www-data 640: $output"
done
"${as_root[@]}" setpriv --reuid=www-data --regid=www-data --init-groups \
  grep -q 'href="vqrlog-2004-03.html"' "$pages/index.html" ||
  fail "the web server's group cannot read the index, or it links no month: $output"
opened=$("${as_root[@]}" find "$pages" -perm /o=rwx)
[ -z "$opened" ] || fail "other users may read $opened"
set_setting ReportDir ""

# A mistyped database is refused, never made.
set_setting AccessDB /var/lib/vqrlog/proxylog.db
if output=$(run_unit vqrlog-update.service '2004-03-15 13:00:00'); then
  fail "a mistyped database was not refused: $output"
fi
grep -qxF "ERROR: Die Access Datenbank ist ungültig!" <<<"$output" ||
  fail "a mistyped database: $output"
[ ! -e /var/lib/vqrlog/proxylog.db ] || fail "a mistyped database was made"
set_setting AccessDB "$database"

# Removed with its timers enabled: no link may point at a unit file that is gone; the settings
# and the database stay until purge, and installing again turns the timers back on.
"${as_root[@]}" systemctl enable vqrlog-update.timer vqrlog-month-end.timer vqrlog-retention.timer \
  >/dev/null 2>&1 || fail "systemctl could not enable the timers"
[ "$(unit_links | wc -l)" -eq 3 ] || fail "enabling the timers made these links: $(unit_links)"
apt_get remove vqrlog vqrlog-cli
[ ! -e /usr/bin/vqrlog-import ] && [ ! -e /usr/bin/vqrlog ] || fail "removing left the programs"
[ -z "$(unit_links)" ] || fail "removing left unit links: $(unit_links)"
[ -f "$settings" ] && [ -f "$database" ] || fail "removing took the settings or the database"
# The database as the units left it when they still ran as root: installing hands it to vqrlog.
"${as_root[@]}" chown root:root "$database"
"${as_root[@]}" chmod 0644 "$database"
apt_get install "$cli_deb"
[ "$(unit_links | wc -l)" -eq 3 ] || fail "installed again, the timers are not enabled: $(unit_links)"
[ "$(mode_of "$database")" = "vqrlog:vqrlog 640" ] ||
  fail "installed again, $database is $(mode_of "$database"), not vqrlog:vqrlog 640"
[ "$(access_rows)" = $((rows + 1)) ] || fail "installed again, the database is not the one kept"
[ "$("${as_root[@]}" sha256sum "$pseudonym_key")" = "$key_before" ] ||
  fail "installed again, $pseudonym_key was replaced: every pseudonym would change"
[ "$(mode_of "$pseudonym_key")" = "root:vqrlog 640" ] ||
  fail "installed again, $pseudonym_key is $(mode_of "$pseudonym_key")"

# The retention's unit: without KeepMonths it says so and removes nothing; with it, a month goes
# once it has been over for KeepMonths whole months, and not before.
output=$(run_unit vqrlog-retention.service '2006-04-01 04:30:00') ||
  fail "vqrlog-retention.service's command failed without KeepMonths: $output"
grep -q "keine Aufbewahrung eingestellt" <<<"$output" ||
  fail "vqrlog-retention.service without KeepMonths: $output"
[ "$(access_rows)" = $((rows + 1)) ] || fail "the retention without KeepMonths removed rows"
set_setting KeepMonths 12
output=$(run_unit vqrlog-retention.service '2005-03-31 04:30:00') ||
  fail "vqrlog-retention.service's command failed: $output"
[ "$(access_rows)" = $((rows + 1)) ] || fail "the retention let 03/2004 go before its time: $output"
output=$(run_unit vqrlog-retention.service '2005-04-01 04:30:00') ||
  fail "vqrlog-retention.service's command failed: $output"
grep -qxF "Der Monat 03/2004 wurde entfernt." <<<"$output" ||
  fail "the retention did not let 03/2004 go: $output"
[ -z "$(access_rows)" ] || fail "the retention left rows of 03/2004: $output"

apt_get purge vqrlog-cli vqrlog
installed_here=no
! dpkg-query -W vqrlog-cli >/dev/null 2>&1 || fail "dpkg still knows vqrlog-cli after purge"
left=$("${as_root[@]}" find /etc/vqrlog /var/lib/vqrlog /var/lib/systemd/deb-systemd-helper-enabled \
  /etc/systemd -name '*vqrlog*' 2>/dev/null || true)
[ -z "$left" ] || fail "purging left: $left"
[ ! -e /etc/vqrlog ] && [ ! -e /var/lib/vqrlog ] || fail "purging left /etc/vqrlog or /var/lib/vqrlog"
getent passwd vqrlog >/dev/null || fail "purging took the system user, which Debian keeps"

echo "check-package: $(basename "$cli_deb") and $(basename "$window_deb"): installed, the units'" \
  "commands run as vqrlog ($rows + 1 access rows), removed and purged"
