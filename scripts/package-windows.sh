#!/usr/bin/env bash
# Makes the Windows release in ./out (or the folder given as $1): the installer
# vqrlog-<version>-win64.msi and the same files as vqrlog-<version>-win64.zip: vqrlog-import.exe,
# vqrlog-report.exe, the SQLite schema files, a German README.txt and an example vqrlog.ini.
# Cross-builds first (scripts/build-windows.sh installs what that needs); the MSI is built with
# Debian's wixl (packaging/windows/vqrlog.wxs). Prints the two files' paths.
set -euo pipefail
cd "$(dirname "$0")/.."
out_dir=${1:-out}
scripts/build-windows.sh build-win >/dev/null

source scripts/helpers.sh
install_packages "${windows_package_packages[@]}"

version=$(sed -n 's/^project(vqrlog VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=vqrlog-$version-win64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name" "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
for program in vqrlog-import vqrlog-report; do
  x86_64-w64-mingw32-strip -o "$stage/$name/$program.exe" "build-win/bin/$program.exe"
done
# The schema files are written from the table definitions by a native build's vqrlog-schema: a
# cross build has no program it can run.
if [ ! -f build/schema/schema_sqlite.sql ] || [ ! -f build/schema/ledger_sqlite.sql ]; then
  scripts/build.sh build >/dev/null
fi
cp build/schema/schema_sqlite.sql build/schema/ledger_sqlite.sql "$stage/$name/"

# Windows' own editors expect CRLF; the README is UTF-8 with a byte-order mark so that Notepad
# shows the umlauts on every Windows version.
{
  printf '\xEF\xBB\xBF'
  sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/windows/README.txt
} >"$stage/$name/README.txt"
printf '[VQRLOG]\r\nAccessDB=C:\\VQRLog\\proxy.db\r\nLogpath=C:\\VQRLog\\Logs\\\r\nKeepMonths=\r\n' \
  >"$stage/$name/vqrlog.ini"

rm -f "$out_dir/$name.zip" "$out_dir/$name.msi"
(cd "$stage" && zip -qr -X "$out_dir/$name.zip" "$name")
msi=$out_dir/$name.msi
wxs=$PWD/packaging/windows/vqrlog.wxs
# wixl takes the files' sources relative to the folder it runs in.
(cd "$stage" && wixl --arch x64 -D Version="$version" -D Stage="$name" -o "$msi" "$wxs")
# The folder goes into the system's PATH on install and leaves it on uninstall. wixl has no
# Environment element: the table and its two standard actions are added to its output.
# "=-*PATH": set on install, removed on uninstall, the system's variable; "[~];" appends.
printf '%s\t%s\t%s\t%s\n' Environment Name Value Component_ s72 l255 L255 s72 \
  Environment Environment '' '' Path '=-*PATH' '[~];[INSTALLDIR]' Import |
  sed '3s/\t*$//' >"$stage/Environment.idt"
msibuild "$msi" -i "$stage/Environment.idt" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
echo "$out_dir/$name.msi"
echo "$out_dir/$name.zip"
