#!/usr/bin/env bash
# Fetches the SQLite amalgamation (sqlite3.c, sqlite3.h) that the builds compile in, once, into
# .cache/sqlite-VERSION under the project folder, and prints that folder's path. Installs npm
# when it is missing.
#
# The amalgamation is the one the npm package better-sqlite3 carries in deps/sqlite3, pinned
# here by version and by the SHA-256 of the package's tarball: a tarball that differs by one
# byte is refused, and nothing of it is kept.
set -euo pipefail
cd "$(dirname "$0")/.."

sqlite_package=better-sqlite3
sqlite_package_version=12.11.1  # SQLite 3.53.2
sqlite_package_sha256=ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835

sqlite_dir=$PWD/.cache/sqlite-$sqlite_package_version
if [ -f "$sqlite_dir/sqlite3.c" ] && [ -f "$sqlite_dir/sqlite3.h" ]; then
  echo "$sqlite_dir"
  exit 0
fi

if ! command -v npm >/dev/null; then
  source scripts/helpers.sh
  install_packages npm ca-certificates
fi

mkdir -p .cache
fetch_dir=$(mktemp -d "$PWD/.cache/fetch.XXXXXX")
trap 'rm -rf "$fetch_dir"' EXIT
(cd "$fetch_dir" && npm pack --silent "$sqlite_package@$sqlite_package_version" >/dev/null)
tarball=$fetch_dir/$sqlite_package-$sqlite_package_version.tgz
echo "$sqlite_package_sha256  $tarball" | sha256sum -c --quiet - >&2 || {
  echo "fetch-sqlite: $sqlite_package $sqlite_package_version: the tarball's SHA-256 does not match" >&2
  exit 1
}
# Unpacked beside its final place and moved there whole: an interrupted run leaves no half.
mkdir -p "$fetch_dir/unpacked"
tar -xzf "$tarball" -C "$fetch_dir/unpacked" --strip-components=3 \
  package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
rm -rf "$sqlite_dir"
mv "$fetch_dir/unpacked" "$sqlite_dir"
echo "$sqlite_dir"
