#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as a user would meet it:
#
#   scripts/check-package.sh [BUILD_DIR]        # default: build
#
# The package must be named vqrlog_<version>_amd64.deb, hold the three programs, the desktop
# entry, the schemas, a manual page for each program, the bash completion of vqrlog-import and
# vqrlog-report and the scheduled updates' systemd units (which systemd-analyze verify must
# accept), name in its dependencies the package of every library the programs link, pass
# lintian without an error, and, unpacked into a scratch root (dpkg -x, no root rights, nothing
# installed), run vqrlog-import --version from there. Where apt-get is at hand, apt also has to
# accept it (a simulated apt-get install ./vqrlog_*.deb, which installs nothing).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")

fail() { echo "check-package: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A folder of its own for CPack's work files, so that two checks at once don't meet.
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
deb=$scratch/out/vqrlog_${version}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(ls "$scratch/out")"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
programs=(vqrlog vqrlog-import vqrlog-report)
completed=(vqrlog-import vqrlog-report)
files=(./usr/share/applications/vqrlog.desktop ./usr/share/vqrlog/schema_sqlite.sql
  ./usr/share/vqrlog/schema_postgres.sql)
for program in "${programs[@]}"; do
  files+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz")
done
for program in "${completed[@]}"; do
  files+=("./usr/share/bash-completion/completions/$program")
done
units=(vqrlog-update.service vqrlog-update.timer vqrlog-month-end.service vqrlog-month-end.timer)
for unit in "${units[@]}"; do files+=("./lib/systemd/system/$unit"); done
for file in "${files[@]}"; do
  grep -qxF "$file" <<<"$contents" || fail "$file missing from the package"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for program in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  gzip -t "$page" || fail "the manual page of $program is no gzip file"
  # Rendered as man renders it (UTF-8 through preconv): nothing that groff warns about.
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1) ||
    fail "the manual page of $program does not render"
  [ -z "$warnings" ] || fail "the manual page of $program: $warnings"
done
# The completion, as bash-completion sources it, names a function for each program.
for program in "${completed[@]}"; do
  bash -c 'source "$1" && complete -p "$2"' _ "$root/usr/share/bash-completion/completions/$program" \
    "$program" >/dev/null || fail "the bash completion of $program completes nothing"
done

# The scheduled updates' units, as systemd reads them: systemd-analyze verify checks their
# syntax, that each timer's service is there, and that ExecStart names a program it can run
# (the unpacked one, through --root).
command -v systemd-analyze >/dev/null ||
  fail "systemd-analyze is missing (scripts/install-deps.sh installs systemd)"
mkdir -p "$root/etc/vqrlog"
# The units they refer to (timers.target, sysinit.target, ...) come from this machine's systemd;
# the package's own are not overwritten.
cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"
(cd "$root/lib/systemd/system" &&
  SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --root="$root" --man=no "${units[@]}") \
  >"$scratch/units.log" 2>&1 || { cat "$scratch/units.log" >&2; fail "systemd-analyze verify fails"; }
[ ! -s "$scratch/units.log" ] || { cat "$scratch/units.log" >&2; fail "systemd-analyze warns"; }

# lintian, Debian's own check of a package: no error. Its warnings are listed.
command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps.sh installs it)"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log" >&2; fail "lintian reports errors"; }
sed 's/^/lintian: /' "$scratch/lintian.log"

# Every library a program loads by name must come from a package the package depends on, or a
# fresh machine would lack it.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package names no dependencies"
depended=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//')
for program in "${programs[@]}"; do
  for soname in $(objdump -p "$root/usr/bin/$program" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64/ && !found {print $NF; found = 1}')
    [ -n "$path" ] || fail "$program needs $soname, which this machine lacks"
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null ||
      dpkg -S "/usr$path" 2>/dev/null || true)
    owner=${owner%%:*}
    [ -n "$owner" ] || fail "$program needs $soname ($path), which no package owns"
    grep -qxF "$owner" <<<"$depended" || fail "$program needs $soname from $owner; Depends: $depends"
  done
done

expected="vqrlog-import $version"
actual=$(LD_LIBRARY_PATH="$root/usr/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  "$root/usr/bin/vqrlog-import" --version) || fail "the unpacked vqrlog-import does not run"
[ "$actual" = "$expected" ] || fail "vqrlog-import --version says \"$actual\", not \"$expected\""

if command -v apt-get >/dev/null 2>&1; then
  apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log" >&2; fail "apt would not install the package"; }
fi
echo "check-package: $(basename "$deb") holds the three programs, desktop entry, schemas," \
  "manual pages and bash completion; its vqrlog-import runs: $actual"
