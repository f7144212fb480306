#!/usr/bin/env bash
# Cross-builds the core, vqrlog-import.exe and the core's tests for 64-bit Windows into
# ./build-win (or the folder given as $1), with Debian's mingw-w64. Installs what it needs.
# VQRLOG_WERROR=ON (as CI sets it) makes every compiler warning an error.
#
# SQLite is the pinned amalgamation of scripts/fetch-sqlite.sh, as in the Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-win}

source scripts/helpers.sh
install_packages "${windows_build_packages[@]}"

sqlite_dir=$(scripts/fetch-sqlite.sh)

cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVQRLOG_SQLITE_AMALGAMATION="$sqlite_dir" \
  -DVQRLOG_WERROR="${VQRLOG_WERROR:-OFF}" >/dev/null
cmake --build "$build_dir" -j"$(nproc 2>/dev/null || echo 2)"
