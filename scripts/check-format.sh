#!/usr/bin/env bash
# Checks that the C++ lines changed since BASE follow .clang-format, with Debian's clang-format
# 14, and prints what it would change in those that don't. Only changed lines are looked at:
# much of the code is older than .clang-format, and mending one line shouldn't reformat its file
# (or make every branch that touches the file conflict with that).
#
#   scripts/check-format.sh [BASE]
#
# Without BASE: on a branch, the commit where it left main (the branch's own changes); on main,
# the first parent of the last commit, so that CI on a clean clone checks what the last merge
# (or commit) brought in. Changes not yet committed are checked as well.
# Exit status: 0 when the changed lines follow the format, 1 when they don't, 2 when the check
# can't run (clang-format missing, no such BASE, a clone without the history it needs).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check-format: $*" >&2
  exit 2
}
command -v git-clang-format >/dev/null || fail "git-clang-format missing (apt-get install clang-format)"
clang_format=$(command -v clang-format-14 || command -v clang-format) ||
  fail "clang-format missing (apt-get install clang-format)"

base=${1:-}
if [ -z "$base" ]; then
  main_ref=
  for ref in main origin/main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      main_ref=$ref
      break
    fi
  done
  if [ -n "$main_ref" ] && ! git merge-base --is-ancestor HEAD "$main_ref"; then
    base=$(git merge-base HEAD "$main_ref") ||
      fail "no common commit of HEAD and $main_ref (a shallow clone?); pass BASE"
  elif git rev-parse -q --verify "HEAD^1^{commit}" >/dev/null; then
    base=HEAD^1
  else
    fail "HEAD has no parent to compare with (a shallow clone?); pass BASE"
  fi
fi
git rev-parse -q --verify "$base^{commit}" >/dev/null || fail "$base names no commit here"

echo "check-format: C++ lines changed since $(git rev-parse --short "$base") ($base)"
status=0
# clang-format 14's git-clang-format exits with 0 whether or not it found changes; later ones
# with 1 when they did. A diff in its output is what tells.
changes=$(git -c color.ui=never clang-format --binary "$clang_format" \
  --extensions cpp,h --diff "$base" -- src tests bench) || status=$?
if [ "$status" -gt 1 ]; then
  echo "$changes" >&2
  fail "git clang-format failed (exit status $status)"
fi
if grep -q '^diff --git' <<<"$changes"; then
  echo "$changes"
  echo "check-format: the changed lines above don't follow .clang-format;" \
    "git clang-format $base mends them in the working tree" >&2
  exit 1
fi
echo "check-format: the changed lines follow .clang-format"
