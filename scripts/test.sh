#!/usr/bin/env bash
# Installs what the tests need, builds, starts a throwaway PostgreSQL server for the database
# tests, and runs every test. The window's tests use Qt's offscreen platform: no display needed.
# Then builds the core's unit tests once more with clang's address and undefined-behaviour
# sanitizers (in build-asan, beside the fuzz targets: scripts/build-fuzz.sh) and runs them there
# (the fuzz corpora's replays among them), and the tests of the code that runs on two threads
# under ThreadSanitizer (in build-tsan). Each stage says how long it took.
#
# A server named by VQRLOG_TEST_PG_URI, or one already running when this starts, is used and
# left running; only a server this script started is stopped at its end.
# VQRLOG_WERROR=ON (as CI sets it) makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage_times.sh
trap stage_on_exit EXIT
scripts/install-deps.sh
# BUILD_TESTING on: a build folder scripts/run-sample.sh made has the tests left out.
options=(-DVQRLOG_WERROR="${VQRLOG_WERROR:-OFF}" -DBUILD_TESTING=ON)
stage "build: release (GCC), everything"
scripts/build.sh build "${options[@]}"
stage_end

if [ -z "${VQRLOG_TEST_PG_URI:-}" ]; then
  if ! scripts/start-test-postgres.sh status; then
    # A server of our own, in a folder of its own: whatever an earlier run left in the
    # default folder (of this script's version or an older one) can't stand in its way.
    pg_folder=$(mktemp -d "${TMPDIR:-/tmp}/vqrlog-test-pg.XXXXXX")
    chmod 755 "$pg_folder"  # the server runs as another user when this runs as root
    export VQRLOG_TEST_PG_DIR=$pg_folder/cluster
    trap 'stage_on_exit; scripts/start-test-postgres.sh stop >/dev/null 2>&1 || true; rmdir "$pg_folder" 2>/dev/null || true' EXIT
  fi
  # Not eval "$(...)": that would hide a server that failed to start, and every database
  # test would then fail for a reason the log no longer shows.
  server_line=$(scripts/start-test-postgres.sh)
  eval "$server_line"
  [ -n "${VQRLOG_TEST_PG_URI:-}" ] || { echo "test.sh: no PostgreSQL server for the tests" >&2; exit 1; }
fi

export QT_QPA_PLATFORM=offscreen
# A failed test doesn't stop the sanitizer pass: one run shows every failure.
failed=
test_pass() {  # ctest arguments
  ctest "$@" || { failed=yes; stage_failed; }
}
stage "tests: release build"
test_pass --test-dir build --output-on-failure -j2

# The sanitizers find what the tests pass by luck (a view into a freed string). The window's
# and the command line's process tests stay out: they add a Qt build under the sanitizers for
# little the unit tests don't reach.
stage "build: clang with ASan and UBSan, the unit tests and the fuzz targets (build-asan)"
scripts/build-fuzz.sh build-asan unit_tests "${options[@]}"
stage "tests: unit tests and fuzz corpora under ASan and UBSan"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  test_pass --test-dir build-asan -L unit --output-on-failure -j2

# Lines are read and parsed on a second thread: the tests of the parse pipeline (with the line
# reader and the import frame) and of the import run, once under ThreadSanitizer. On Debian's
# SQLite, which only the storing thread calls, so that the pass needs no instrumented build of it.
# With clang, as the sanitizer build: a debug build (assertions on), optimised a little (-O1),
# as ThreadSanitizer wants it for a bearable speed.
# The report's pages tally a month's rows on a second thread while the first reads them, rank a
# month's many users on two threads, and read the years beside on a second connection: its tests
# of those, too.
stage "build: clang with ThreadSanitizer, the parse pipeline's, the import run's and the report's tests (build-tsan)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVQRLOG_TSAN=ON -DVQRLOG_BUILD_WINDOW=OFF \
  -DVQRLOG_BUILD_BENCH=OFF -DVQRLOG_SQLITE_AMALGAMATION= "${options[@]}" >/dev/null
cmake --build build-tsan -j"$(nproc 2>/dev/null || echo 2)" --target frame_test run_test report_test
# Only those programs are built there, and run; of the report's, the tests on two threads.
stage "tests: under ThreadSanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
test_pass --test-dir build-tsan -R '^(frame_test|run_test)$' --output-on-failure -j2
build-tsan/bin/report_test --gtest_brief=1 \
  --gtest_filter='*ReadDatedRows*:*ReportCommand*:*ReadBeside*:*ManyUsers*' || { failed=yes; stage_failed; }
unset TSAN_OPTIONS
stage_end
[ -z "$failed" ]
