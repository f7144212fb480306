#!/usr/bin/env bash
# Cross-builds the core, vqrlog-import.exe and the core's tests for 64-bit Windows into
# ./build-win (or the folder given as $1), with Debian's mingw-w64. Installs what it needs.
# VQRLOG_WERROR=ON (as CI sets it) makes every compiler warning an error.
#
# SQLite is the pinned amalgamation of scripts/fetch-sqlite.sh, as in the Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-win}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# The cross compiler (posix threads: std::thread needs them), windres, and the headers and
# sources of the libraries that are taken header-only or built here.
install_packages cmake g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 \
  libfmt-dev libcli11-dev googletest

sqlite_dir=$(scripts/fetch-sqlite.sh)

cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVQRLOG_SQLITE_AMALGAMATION="$sqlite_dir" \
  -DVQRLOG_WERROR="${VQRLOG_WERROR:-OFF}" >/dev/null
cmake --build "$build_dir" -j"$(nproc 2>/dev/null || echo 2)"
