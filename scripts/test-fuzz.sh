#!/usr/bin/env bash
# The fuzz smoke test, as CI runs it: builds the fuzz targets with clang 14 (scripts/build-fuzz.sh,
# in build-fuzz), then runs every target over its corpus and for 30 s more (ctest -L fuzz;
# VQRLOG_FUZZ_SECONDS sets another time). A finding fails the run; the input that caused it is
# in build-fuzz/fuzz/work/<target>/artifacts/. scripts/fuzz.sh fuzzes for longer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build-fuzz.sh build-fuzz -DVQRLOG_FUZZ_SECONDS="${VQRLOG_FUZZ_SECONDS:-30}"
# One at a time: each target has a core of its own to fuzz on, the other one for the parse
# pipeline's reading thread and the system.
ctest --test-dir build-fuzz -L fuzz --output-on-failure
