#!/usr/bin/env bash
# Installs what the tests need, builds, starts a throwaway PostgreSQL server for the database
# tests, and runs every test. The window's tests use Qt's offscreen platform: no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

eval "$(scripts/start-test-postgres.sh)"
trap 'scripts/start-test-postgres.sh stop >/dev/null 2>&1 || true' EXIT

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2
