#!/usr/bin/env bash
# The citus tier: builds Citus from ../shared/citus/ when the server lacks it
# (scripts/build-citus.sh), starts a coordinator and two workers on loopback ports and a plain
# server, each in a folder of its own, and runs tests/citus/citus_tier_test.sh on them with the
# programs of ./build (built here, incrementally: scripts/test.sh has built it). Stops the servers
# it started at its end.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage_times.sh
trap stage_on_exit EXIT
stage "build: Citus, when the server lacks it"
scripts/build-citus.sh
source scripts/helpers.sh
stage "build: the Linux programs, up to the checkout"
build_checkout build -DVQRLOG_WERROR="${VQRLOG_WERROR:-OFF}"

folder=$(mktemp -d "${TMPDIR:-/tmp}/vqrlog-test-citus.XXXXXX")
chmod 755 "$folder"  # the servers run as another user when this runs as root
export VQRLOG_TEST_CITUS_DIR=$folder/citus VQRLOG_TEST_PG_DIR=$folder/plain
cleanup() {
  stage_on_exit
  scripts/start-test-citus.sh stop >/dev/null 2>&1 || true
  scripts/start-test-postgres.sh stop >/dev/null 2>&1 || true
  rmdir "$folder" 2>/dev/null || true
}
trap cleanup EXIT
stage "a Citus cluster and a plain server"
# Not eval "$(...)": a server that failed to start must fail this script, not every test.
citus_lines=$(scripts/start-test-citus.sh)
eval "$citus_lines"
plain_line=$(scripts/start-test-postgres.sh)
eval "$plain_line"
stage "the citus tier"
tests/citus/citus_tier_test.sh build
stage_end
