#!/usr/bin/env bash
# A script deletes only a folder it made. A benchmark pointed (WORK_DIR) at a folder of the
# user's refuses it and leaves it as it was, files and all; given a folder that doesn't exist, it
# makes it and deletes it at the end; a folder that an earlier run kept (KEEP=1) it takes again.
#
#   tests/scripts/work_folder_test.sh BUILD_DIR     (vqrlog-import, -report, -genlogs built)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vqrlog-work-folder-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fault() {
  echo "FAIL  $*" >&2
  failures=$((failures + 1))
}
# The month report's benchmark on a tiny month: its work folder is the one these checks watch.
bench() { LINES=2000 "$repo/bench/bench_report.sh" "$build" >"$scratch/bench.out" 2>&1; }

# A folder holding a file of the user's, and an empty one (it may be a mount point): both are
# refused before anything is written, and stay as they were.
mkdir -p "$scratch/notes" "$scratch/empty"
echo "mine" >"$scratch/notes/notes.txt"
for folder in notes empty; do
  before=$(ls -A "$scratch/$folder")
  if WORK_DIR=$scratch/$folder bench; then
    fault "WORK_DIR=$folder, a folder of the user's, was taken"
  elif ! grep -q "not made by this script" "$scratch/bench.out"; then
    fault "WORK_DIR=$folder refused without saying why: $(cat "$scratch/bench.out")"
  fi
  if [ ! -d "$scratch/$folder" ] || [ "$(ls -A "$scratch/$folder")" != "$before" ]; then
    fault "WORK_DIR=$folder changed: now holds '$(ls -A "$scratch/$folder" 2>&1)', before '$before'"
  fi
done
[ "$(cat "$scratch/notes/notes.txt")" = mine ] || fault "the user's file changed"

# A new folder: made, kept on request, taken again by the next run and then deleted.
if ! WORK_DIR=$scratch/new KEEP=1 bench || [ ! -s "$scratch/new/month.html" ]; then
  fault "WORK_DIR=new with KEEP=1: $(cat "$scratch/bench.out")"
fi
if ! WORK_DIR=$scratch/new bench; then
  fault "WORK_DIR=new, kept by the run before, was not taken again: $(cat "$scratch/bench.out")"
elif [ -e "$scratch/new" ]; then
  fault "WORK_DIR=new, made by the benchmark, was left behind"
fi

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "ok: only folders the benchmark made were deleted"
