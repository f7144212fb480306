#!/usr/bin/env bash
# Configures and builds vqrlog (Release) into ./build, or the folder given as $1. Further
# arguments go to CMake's configure step, e.g. -DVQRLOG_WERROR=ON or -DCMAKE_BUILD_TYPE=Debug.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true
# SQLite is compiled in from the pinned amalgamation (cmake/sqlite.cmake tells why);
# -DVQRLOG_SQLITE_AMALGAMATION= among the arguments takes Debian's libsqlite3 instead.
sqlite_dir=$(scripts/fetch-sqlite.sh)
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVQRLOG_SQLITE_AMALGAMATION="$sqlite_dir" \
  "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc 2>/dev/null || echo 2)"
