#!/usr/bin/env bash
# Fuzzes every target for MINUTES minutes each (default 10), one after another, for a person to
# leave running: builds them first (scripts/build-fuzz.sh, in build-asan). New inputs that
# reach new code go to build-asan/fuzz/work/<target>/corpus, never into the repository; a
# finding stops that target and leaves its input in build-asan/fuzz/work/<target>/artifacts/
# (replay it with build-asan/bin/fuzz_<target> FILE; minimise it with -minimize_crash=1 and keep
# it in fuzz/corpus/<target>/ with the fix). At the end, the executions and findings per target.
#
#   scripts/fuzz.sh [MINUTES] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
shift || true
scripts/build-fuzz.sh build-asan
bin=build-asan/bin
work=build-asan/fuzz/work
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for program in "$bin"/fuzz_*; do targets+=("${program##*/fuzz_}"); done
fi

summary=()
found=
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  log=$work/$target/fuzz.log
  echo "== $target: $minutes min"
  status=0
  "$bin/fuzz_$target" -max_total_time=$((minutes * 60)) -max_len=4096 -timeout=30 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
    "$work/$target/corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    found=yes
    summary+=("$(printf '%-18s %12s runs  FINDING (exit %s), see %s' "$target" "${runs:-?}" "$status" "$log")")
    grep -m 5 -E 'ERROR|fuzz check failed|SUMMARY' "$log" || true
  else
    summary+=("$(printf '%-18s %12s runs  no finding' "$target" "${runs:-?}")")
  fi
done
echo "== executions per target ($minutes min each)"
printf '%s\n' "${summary[@]}"
[ -z "$found" ]
