#!/usr/bin/env bash
# The bash completion of vqrlog-import and vqrlog-report, sourced as bash-completion would and
# asked as bash asks it: COMP_WORDS and COMP_CWORD set, the function called, COMPREPLY read.
#
#   tests/packaging/bash_completion_test.sh COMPLETION_FILE [PROGRAM ...]
#
# With the programs given, every long option their --help names must be offered, so that a new
# option can't be left out of the completion.
set -uo pipefail
completion=$(realpath "$1")
shift
programs=("$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir logs 'März 2004' old.db.d
touch proxy.db 'alt proxy.db' notes.txt report.html

# shellcheck source=/dev/null
source "$completion"
failures=0

# expect 'WORDS ...' 'EXPECTED': completes the last word of WORDS (split at blanks; a trailing
# blank starts an empty word) and compares the offers, sorted byte for byte and joined by |.
expect() {
    local line=$1 expected=$2 actual
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local function_name
    function_name=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
    [ -n "$function_name" ] || { echo "FAIL: no completion for ${COMP_WORDS[0]}"; failures=$((failures + 1)); return; }
    "$function_name"
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
    if [ "$actual" != "$expected" ]; then
        echo "FAIL: '$line': got '$actual', expected '$expected'"
        failures=$((failures + 1))
    fi
}

# Options, those already given left out.
expect 'vqrlog-import --c' '--config|--create-db|--csv|--current-month'
expect 'vqrlog-import --db x.db --d' ''
expect 'vqrlog-report --' '--aliases|--config|--db|--exclude-hosts|--exclude-sites|--exclude-users|--help|--month|--no-pseudonyms|--out|--out-dir|--pseudonym-key|--pseudonyms|--refresh|--top-rows|--version|--year'
expect 'vqrlog-report --month 3 --' '--aliases|--config|--db|--exclude-hosts|--exclude-sites|--exclude-users|--help|--no-pseudonyms|--out|--out-dir|--pseudonym-key|--pseudonyms|--top-rows|--version|--year'
# The page goes into a file or a folder, not both; the year alone is a whole call.
expect 'vqrlog-report --out x.html --' '--aliases|--config|--db|--exclude-hosts|--exclude-sites|--exclude-users|--help|--month|--no-pseudonyms|--pseudonym-key|--pseudonyms|--top-rows|--version|--year'
expect 'vqrlog-report --year 2004 --out-dir out --' '--aliases|--config|--db|--exclude-hosts|--exclude-sites|--exclude-users|--help|--month|--no-pseudonyms|--pseudonym-key|--pseudonyms|--top-rows|--version'
# The scheduled run's refresh takes the running month into a folder: no month, year or file.
expect 'vqrlog-report --refresh --' '--aliases|--config|--db|--exclude-hosts|--exclude-sites|--exclude-users|--help|--no-pseudonyms|--out-dir|--pseudonym-key|--pseudonyms|--top-rows|--version'
# --pseudonyms and --no-pseudonyms exclude each other; a count or patterns get nothing offered.
expect 'vqrlog-report --pseudonyms --no' ''
expect 'vqrlog-report --top-rows ' ''
# Month and year values.
expect 'vqrlog-import --month 1' '1|10|11|12'
expect 'vqrlog-report --month ' '1|10|11|12|2|3|4|5|6|7|8|9'
expect 'vqrlog-import --year 200' '2000|2001|2002|2003|2004|2005|2006|2007|2008|2009'
expect 'vqrlog-import --year 199' '1998|1999'
expect "vqrlog-import --year $(date +%Y)" "$(date +%Y)"
expect 'vqrlog-import --wait ' ''
expect 'vqrlog-import --remove-before ' ''
expect 'vqrlog-import --remove-' '--remove-before'
# SQLite files and folders for a database, also after "=", and names holding a blank.
expect 'vqrlog-import --db ' 'März 2004|alt proxy.db|logs|old.db.d|proxy.db'
expect 'vqrlog-import --create-db p' 'proxy.db'
expect 'vqrlog-report --db = a' 'alt proxy.db'
expect 'vqrlog-import --db = ' 'März 2004|alt proxy.db|logs|old.db.d|proxy.db'
# Folders only for the logs, HTML files and folders for the report's page.
expect 'vqrlog-import --logs ' 'März 2004|logs|old.db.d'
expect 'vqrlog-import --logs M' 'März 2004'
expect 'vqrlog-report --out ' 'März 2004|logs|old.db.d|report.html'
expect 'vqrlog-report --year 2004 --out-dir ' 'März 2004|logs|old.db.d'
expect 'vqrlog-report --out-dir = l' 'logs'

# Every option the help names, offered on an empty line.
for program in "${programs[@]}"; do
    name=$(basename "$program")
    help_options=$("$program" --help | grep -oE '^  (-[a-z], )?--[a-z][a-z-]*' |
        grep -oE -- '--[a-z][a-z-]*' | LC_ALL=C sort | paste -sd '|')
    [ -n "$help_options" ] || { echo "FAIL: no options in $name --help"; failures=$((failures + 1)); }
    expect "$name --" "$help_options"
done

if [ "$failures" -gt 0 ]; then
    echo "bash completion: $failures failures"
    exit 1
fi
echo "bash completion: all offers as expected"
