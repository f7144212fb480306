# shellcheck shell=bash
# Stage times, sourced by the scripts CI runs, so that one table at the end of .ci/run shows
# what each build and test pass cost. `stage NAME` starts a stage (and ends the one before),
# `stage_end` ends it, `stage_failed` marks it as failed; each stage ended says its seconds.
# When VQRLOG_STAGE_TIMES names a file (.ci/run sets it), each is appended to it as the line
#
#   <start, epoch seconds> TAB <seconds> TAB <level> TAB <ok|failed> TAB <name>
#
# A script that sources this file calls stage_on_exit from its EXIT trap: a stage still open
# then (a command failed under set -e) is written as failed. The stages of a script run during
# a stage of another are one level in. stage_table prints the file as a table.

stage_level=${VQRLOG_STAGE_LEVEL:-0}
stage_name=
stage_started=
stage_status=

stage_write() {  # name started seconds status
  local mark=
  [ "$4" = ok ] || mark=" ($4)"
  echo "== $1: $3 s$mark" >&2
  if [ -n "${VQRLOG_STAGE_TIMES:-}" ]; then
    printf '%s\t%s\t%s\t%s\t%s\n' "$2" "$3" "$stage_level" "$4" "$1" >>"$VQRLOG_STAGE_TIMES"
  fi
}

stage_end() {
  [ -n "$stage_name" ] || return 0
  stage_write "$stage_name" "$stage_started" $(($(date +%s) - stage_started)) "$stage_status"
  stage_name=
  export VQRLOG_STAGE_LEVEL=$stage_level
}

stage() {  # name
  stage_end
  stage_name=$1
  stage_started=$(date +%s)
  stage_status=ok
  echo "== $stage_name" >&2
  export VQRLOG_STAGE_LEVEL=$((stage_level + 1))
}

stage_failed() {
  stage_status=failed
}

# A stage that ran beside the others (in the background), started at STARTED and ended now.
stage_record() {  # name started status
  stage_write "$1" "$2" $(($(date +%s) - $2)) "$3"
}

stage_on_exit() {
  [ -n "$stage_name" ] || return 0
  stage_failed
  stage_end
}

# The stages of FILE in the order they started, the stages of called scripts indented under
# theirs, and the seconds from the first start to the last end.
stage_table() {  # file
  [ -s "$1" ] || return 0
  sort -s -t "$(printf '\t')" -k1,1n -k3,3n "$1" | awk -F '\t' '
    { name = sprintf("%" ($3 * 2) "s%s", "", $5)
      printf "%-72s %6d s%s\n", name, $2, ($4 == "ok" ? "" : "  " $4)
      if (first == "" || $1 < first) first = $1
      if ($1 + $2 > last) last = $1 + $2 }
    END { printf "%-72s %6d s\n", "in all", last - first }'
}
