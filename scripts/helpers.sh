# shellcheck shell=bash
# What several scripts need, sourced by them: the package lists that more than one script
# installs, installing what is missing, the PostgreSQL server's programs, the Linux build
# a script tests, and the names of vqrlog's tables.

# The Windows build (scripts/build-windows.sh): the cross compiler (posix threads: std::thread
# needs them), windres, and the headers and sources of the libraries that are taken
# header-only or built there.
windows_build_packages=(cmake g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  libfmt-dev libcli11-dev googletest
  libz-mingw-w64-dev)  # compressed logs, decompressed as they are read
# Trying that build under Wine (scripts/test-windows.sh), and packing its release
# (scripts/package-windows.sh, which that test calls).
windows_test_packages=(wine wine64 sqlite3)
windows_package_packages=(zip wixl msitools)
# Building Citus (scripts/build-citus.sh), beside the server's own development files, which
# that script installs at the very version of the server.
citus_build_packages=(libcurl4-openssl-dev liblz4-dev libzstd-dev libkrb5-dev libselinux1-dev
  libxslt1-dev libpam0g-dev libreadline-dev)

# Installs those of PACKAGE[=VERSION]... that are not installed (at any version), with sudo when
# not root. The package lists are fetched anew (apt-get update) only when the install fails
# without: with CI's packages installed in one go, the scripts that follow find them there,
# and nobody waits for a second fetch of the lists.
install_packages() {
  local missing=() package sudo_cmd=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "${package%%=*}" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  local install=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y
    --no-install-recommends "${missing[@]}")
  # apt's output goes to stderr: some callers print their result on stdout.
  if [ -n "$(ls /var/lib/apt/lists/ 2>/dev/null | grep -v -e '^lock$' -e '^partial$' -e '^auxfiles$')" ] &&
    "${install[@]}" >&2; then
    return 0
  fi
  echo "install_packages: fetching the package lists anew" >&2
  "${sudo_cmd[@]}" apt-get update >&2
  "${install[@]}" >&2
}

# The folder of the PostgreSQL server's programs (initdb, pg_ctl, psql, pg_config): Debian keeps
# them out of PATH, one folder per major version, and the newest is taken, the one the
# server's development files of the build (libpq-dev) go with; elsewhere pg_config's or PATH's.
# Empty, and a status of 1, when no server is installed.
postgres_bindir() {
  local dir
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$dir/initdb" ]; then echo "$dir"; return 0; fi
  done
  if command -v pg_config >/dev/null 2>&1; then
    dir=$(pg_config --bindir)
    if [ -x "$dir/initdb" ]; then echo "$dir"; return 0; fi
  fi
  if command -v initdb >/dev/null 2>&1; then dirname "$(command -v initdb)"; return 0; fi
  return 1
}

# Brings the Linux build in FOLDER (./build when not given) up to the checkout before a script
# tests its programs: an existing build is built again incrementally, as configured, so a
# script never tries a build of another commit; a missing one is configured by
# scripts/build.sh with the further ARGUMENTS.
build_checkout() {  # [FOLDER [ARGUMENTS...]]
  local folder=${1:-build}
  shift || true
  if [ -f "$folder/CMakeCache.txt" ]; then
    cmake --build "$folder" -j"$(nproc 2>/dev/null || echo 2)"
  else
    scripts/build.sh "$folder" "$@"
  fi
}

# The tables vqrlog makes, one name a line in the order of the table definitions, as the
# build's vqrlog-schema (the program PROGRAM) writes them into a schema file: PART "tables" for
# those an import writes (one per log kind, then proxy_reject), "ledger" for the import
# ledger's. A script that drops, counts or checks every table takes their names from here, so
# that a table added to the definitions needs no script changed.
schema_tables() {  # PROGRAM PART
  local file status=0
  file=$(mktemp "${TMPDIR:-/tmp}/vqrlog-schema.XXXXXX")
  "$1" sqlite "$2" "$file" || status=$?
  if [ "$status" = 0 ]; then sed -n 's/^CREATE TABLE "\([^"]*\)".*/\1/p' "$file"; fi
  rm -f "$file"
  return "$status"
}
