#!/usr/bin/env bash
# Configures and builds the sanitizer build into ./build-asan, or the folder given as $1: clang 14
# with AddressSanitizer and UndefinedBehaviorSanitizer, where the fuzz targets (fuzz/) are
# libFuzzer programs and the core's unit tests are built to run under both sanitizers
# (scripts/test.sh runs them, scripts/test-fuzz.sh and scripts/fuzz.sh fuzz), so that the two
# share one build of the libraries. Further arguments: -D... settings go to CMake's configure
# step (-DVQRLOG_FUZZ_SECONDS=60), the others name the targets to build (default fuzz_targets;
# unit_tests builds the unit tests with the fuzz targets, whose corpus replays are unit tests).
#
# A debug build: the assertions and the database layer's checks of each value against its
# column stay on. Our libraries are optimised a little (-O1) all the same, for the fuzzers'
# speed; the test programs are not, which keeps their build short. SQLite is the pinned
# amalgamation (scripts/fetch-sqlite.sh), instrumented as well: a freed text that SQLite reads
# is found only there. Installs nothing: scripts/install-deps.sh brings clang-14 and
# libclang-rt-14-dev. VQRLOG_WERROR=ON makes every warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-asan}
shift || true
settings=()
targets=()
for argument in "$@"; do
  case $argument in
    -D*) settings+=("$argument") ;;
    *) targets+=("$argument") ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_targets)

CC=${FUZZ_CC:-clang-14} CXX=${FUZZ_CXX:-clang++-14} \
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DVQRLOG_FUZZ=ON \
  -DVQRLOG_SQLITE_AMALGAMATION="$(scripts/fetch-sqlite.sh)" \
  -DVQRLOG_WERROR="${VQRLOG_WERROR:-OFF}" -DBUILD_TESTING=ON "${settings[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"
