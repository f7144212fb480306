#!/usr/bin/env bash
# Configures and builds the fuzz targets (fuzz/) with clang 14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-fuzz, or the folder given as $1: only the targets
# and the libraries under them, on Debian's SQLite (the fuzz targets don't reach it, and the
# amalgamation takes minutes to build instrumented). Installs nothing: scripts/install-deps.sh
# brings clang-14 and libclang-rt-14-dev. VQRLOG_WERROR=ON makes every warning an error; further
# arguments go to CMake's configure step (-DVQRLOG_FUZZ_SECONDS=60).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-fuzz}
shift || true
CC=${FUZZ_CC:-clang-14} CXX=${FUZZ_CXX:-clang++-14} \
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQRLOG_FUZZ=ON \
  -DVQRLOG_BUILD_WINDOW=OFF -DVQRLOG_BUILD_BENCH=OFF -DVQRLOG_SQLITE_AMALGAMATION= \
  -DVQRLOG_WERROR="${VQRLOG_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc 2>/dev/null || echo 2)" --target fuzz_targets
