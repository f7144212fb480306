#!/usr/bin/env bash
# Starts a throwaway PostgreSQL server for the tests and prints the line that points them at it:
#
#   eval "$(scripts/start-test-postgres.sh)"      # sets VQRLOG_TEST_PG_URI
#   scripts/start-test-postgres.sh status          # exit status 0 while a server answers
#   scripts/start-test-postgres.sh stop            # stops the server and removes its files
#
# The cluster lives in $VQRLOG_TEST_PG_DIR (default: a fixed folder under $TMPDIR, so that
# "stop" and a second "start" find it). A second start while it runs prints the same line again.
# It trusts every local connection and keeps nothing safe on disk: for tests only.
# VQRLOG_TEST_PG_SERVER_OPTIONS adds settings for the server (scripts/start-test-citus.sh loads
# Citus with it).
#
# The folder is deleted (by "stop", or by a start that finds the leftovers of a killed run) only
# when it holds the marker file this script puts in every folder it makes: pointed at a folder of
# someone else's by mistake, the script refuses instead of deleting it.
set -euo pipefail

base=${VQRLOG_TEST_PG_DIR:-${TMPDIR:-/tmp}/vqrlog-test-pg}
data=$base/data
socket=$base/socket
marker=$base/.vqrlog-test-pg
database=vqrlog_test
role=vqrlog

log() { echo "start-test-postgres: $*" >&2; }

source "$(cd "$(dirname "$0")" && pwd)/helpers.sh"
bindir=$(postgres_bindir) || {
  log "no PostgreSQL server programs found (Debian: apt-get install postgresql)"
  exit 1
}

# PostgreSQL refuses to run as root; root runs the server as an ordinary user.
run_user=
if [ "$(id -u)" -eq 0 ]; then
  run_user=${VQRLOG_TEST_PG_USER:-}
  if [ -z "$run_user" ]; then
    if id postgres >/dev/null 2>&1; then run_user=postgres; else run_user=nobody; fi
  fi
fi
as_server_user() {
  if [ -n "$run_user" ]; then
    (cd / && runuser -u "$run_user" -- "$@")  # from a folder that user may enter
  else
    "$@"
  fi
}

# Answering on its socket, not just a live process: one killed hard may linger unreaped.
running() {
  [ -f "$base/port" ] && "$bindir/pg_isready" -q -h "$socket" -p "$(cat "$base/port")" 2>/dev/null
}

print_uri() {
  local port
  port=$(cat "$base/port")
  echo "export VQRLOG_TEST_PG_URI=postgresql://$role@127.0.0.1:$port/$database"
}

stop() {
  local pid state
  [ -e "$base" ] || return 0
  if [ ! -f "$marker" ]; then
    log "$base was not made by this script (no $(basename "$marker") in it); left as it is." \
      "Remove it yourself, or choose another folder with VQRLOG_TEST_PG_DIR."
    return 1
  fi
  if [ -f "$data/postmaster.pid" ]; then
    pid=$(head -n 1 "$data/postmaster.pid")
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)
    # A dead server (gone, or a zombie no one reaped) has nothing left to stop.
    if [ -n "$state" ] && [ "$state" != Z ]; then
      as_server_user "$bindir/pg_ctl" -D "$data" -m fast -w -t 30 stop >&2 || true
    fi
  fi
  rm -rf "$base"
}

case "${1:-start}" in
  stop)
    stop
    exit
    ;;
  status)
    running
    exit
    ;;
  start) ;;
  *)
    echo "usage: $0 [start|status|stop]" >&2
    exit 2
    ;;
esac

if running; then
  print_uri
  exit 0
fi

# Whatever is left from a run that was killed is of no use: start from nothing.
stop || exit 1
mkdir -p "$base"
echo "made by $0; deleted by its \"stop\"" >"$marker"
mkdir -p "$data" "$socket"
chmod 700 "$data"
chmod 755 "$base" "$socket"
if [ -n "$run_user" ]; then
  chown -R "$run_user" "$base"
  if ! as_server_user test -w "$data"; then
    log "the server's user $run_user can't reach $data (a folder above it is closed to others);" \
      "choose another folder with VQRLOG_TEST_PG_DIR"
    exit 1
  fi
fi

as_server_user "$bindir/initdb" -D "$data" --username="$role" --auth=trust --encoding=UTF8 \
  --locale=C.UTF-8 >"$base/initdb.log" 2>&1 || {
  cat "$base/initdb.log" >&2
  exit 1
}

# A free port: try random ones until the server gets one (another cluster may hold 5432).
started=
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 40000))
  if command -v ss >/dev/null 2>&1 && ss -Hltn "sport = :$port" | grep -q .; then continue; fi
  if as_server_user "$bindir/pg_ctl" -D "$data" -l "$base/server.log" -w -t 60 \
    -o "-p $port -k $socket -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off ${VQRLOG_TEST_PG_SERVER_OPTIONS:-}" \
    start >/dev/null; then
    started=yes
    break
  fi
  if ! grep -q "could not bind\|could not create any TCP/IP sockets" "$base/server.log" 2>/dev/null; then
    cat "$base/server.log" >&2 || true
    exit 1
  fi
done
if [ -z "$started" ]; then
  log "no free port found"
  exit 1
fi
echo "$port" >"$base/port"

as_server_user "$bindir/createdb" -h "$socket" -p "$port" -U "$role" "$database" >&2
log "data in $data, log in $base/server.log; stop with: $0 stop"
print_uri
