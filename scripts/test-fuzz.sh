#!/usr/bin/env bash
# The fuzz smoke test, as CI runs it: builds the fuzz targets in the clang build with ASan and
# UBSan (scripts/build-fuzz.sh, in build-asan, which scripts/test.sh has built already), then
# runs every target over its corpus and fuzzes it for 10 s more (ctest -L fuzz;
# VQRLOG_FUZZ_SECONDS sets another time). A finding fails the run; the input that caused it is
# in build-asan/fuzz/work/<target>/artifacts/. scripts/fuzz.sh fuzzes for longer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build-fuzz.sh build-asan fuzz_targets -DVQRLOG_FUZZ_SECONDS="${VQRLOG_FUZZ_SECONDS:-10}"
# One at a time: each target has a core of its own to fuzz on, the other one for the parse
# pipeline's reading thread and the system.
ctest --test-dir build-asan -L fuzz --output-on-failure
