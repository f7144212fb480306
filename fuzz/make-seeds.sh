#!/usr/bin/env bash
# Writes the generated part of the seed corpora in fuzz/corpus/ from a small sample month of
# the sample-log generator (vqrlog-genlogs, in a built tree): for each log kind a few of its
# lines (those the importer rejects among them), for the line reader and the parse pipeline a
# few short files of each kind with every line end, as UTF-16 and with a run past the 1 MiB cap.
# Seeds kept by hand (each finding's minimised input, named finding-*) stay as they are.
#
#   fuzz/make-seeds.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
corpus=fuzz/corpus
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
# The kinds in the order of the kinds table, as the generator names them in its summary.
read -r -a kinds <<<"$("$build_dir/bin/vqrlog-genlogs" "$sample" --month 3 --year 2004 \
  --lines 400 --seed 17 | sed -n 's/^\([A-Z][A-Z]\): .*/\1/p' | tr '\n' ' ')"

# The parse pipeline's flags byte for KIND, in octal: its place in the kinds table from bit 2.
kind_flags() {
  local i
  for i in "${!kinds[@]}"; do
    if [ "${kinds[$i]}" = "$1" ]; then
      printf '%03o' $((i << 2))
      return
    fi
  done
  echo "make-seeds.sh: no kind $1" >&2
  exit 1
}

# seed FOLDER NAME PREFIX_BYTES_IN_PRINTF_FORM FILE: the prefix, then the file's bytes.
seed() {
  mkdir -p "$corpus/$1"
  { printf "$3"; cat "$4"; } >"$corpus/$1/$2"
}

for kind in "${kinds[@]}"; do
  case $kind in
    PA) target=access_line ;; PU) target=user_line ;; PC) target=connection_line ;; PE) target=error_line ;;
    *) echo "make-seeds.sh: no line parser target for $kind (fuzz/CMakeLists.txt)" >&2; exit 1 ;;
  esac
  rm -f "$corpus/$target"/sample-*
  file=$sample/${kind}_M_03.LOG
  # The first lines, and every line the importer rejects (the generator writes one per kind).
  n=0
  while IFS= read -r line && [ $n -lt 6 ]; do
    n=$((n + 1))
    printf '%s' "$line" >"$sample/line"
    seed "$target" "sample-$n" '\000' "$sample/line"
  done <"$file"
  # One line from the daily files, read month first and year first as well.
  head -n 1 "$(ls "$sample"/"$kind"04031*.LOG | head -n 1)" | tr -d '\r\n' >"$sample/line"
  seed "$target" sample-month-first '\001' "$sample/line"
  seed "$target" sample-year-first '\002' "$sample/line"
done

for target in line_reader parse_pipeline; do
  rm -f "$corpus/$target"/sample-*
  # The flags byte: bit 0 a long run; for the pipeline bit 1 a reading thread, from bit 2 the
  # kind (kind_flags), above it the date order (0 here).
  for kind in "${kinds[@]}"; do
    head -n 12 "$sample/${kind}_M_03.LOG" >"$sample/lf"
    sed 's/$/\r/' "$sample/lf" >"$sample/crlf"
    tr '\n' '\r' <"$sample/lf" >"$sample/cr"
    flags=$(kind_flags "$kind")
    seed "$target" "sample-$kind-lf" "\\$flags" "$sample/lf"
    seed "$target" "sample-$kind-crlf-threaded" "\\$(printf '%03o' $((8#$flags | 2)))" "$sample/crlf"
    seed "$target" "sample-$kind-cr" "\\$flags" "$sample/cr"
  done
  pe=$(kind_flags PE)
  # UTF-16 with a byte-order mark, either order.
  head -n 4 "$sample/PE_M_03.LOG" | iconv -c -f UTF-8 -t UTF-16LE >"$sample/le"
  { printf '\377\376'; cat "$sample/le"; } >"$sample/utf16le"
  seed "$target" sample-PE-utf16le "\\$pe" "$sample/utf16le"
  head -n 4 "$sample/PE_M_03.LOG" | iconv -c -f UTF-8 -t UTF-16BE >"$sample/be"
  { printf '\376\377'; cat "$sample/be"; } >"$sample/utf16be"
  seed "$target" sample-PE-utf16be "\\$pe" "$sample/utf16be"
  # A run of 1 MiB + 64 bytes of "x" in the second line: cut, "Zeile zu lang".
  head -n 3 "$sample/PE_M_03.LOG" >"$sample/three"
  seed "$target" sample-PE-long-line "\\$(printf '%03o' $((8#$pe | 1)))\\200\\002x\\000\\100" "$sample/three"
done
echo "seeds written to $corpus"
