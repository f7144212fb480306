#!/usr/bin/env bash
# Configures and builds vqrlog (Release) into ./build, or the folder given as $1.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j"$(nproc 2>/dev/null || echo 2)"
