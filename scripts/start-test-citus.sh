#!/usr/bin/env bash
# Starts a throwaway Citus cluster for the tests: a coordinator and two workers on loopback
# ports, each a server of scripts/start-test-postgres.sh with Citus loaded, in folders of their
# own under $VQRLOG_TEST_CITUS_DIR (default: a fixed folder under $TMPDIR):
#
#   eval "$(scripts/start-test-citus.sh)"   # VQRLOG_TEST_CITUS_URI (the coordinator's) and
#                                           # VQRLOG_TEST_CITUS_WORKER_URIS (blank between)
#   scripts/start-test-citus.sh stop        # stops the three servers and removes their files
#
# The servers need Citus installed (scripts/build-citus.sh). For tests only, as the servers are.
set -euo pipefail
cd "$(dirname "$0")/.."

base=${VQRLOG_TEST_CITUS_DIR:-${TMPDIR:-/tmp}/vqrlog-test-citus}
nodes=(coordinator worker1 worker2)
log() { echo "start-test-citus: $*" >&2; }

node_script() { VQRLOG_TEST_PG_DIR=$base/$1 scripts/start-test-postgres.sh "${@:2}"; }

stop() {
  local node status=0
  for node in "${nodes[@]}"; do node_script "$node" stop || status=1; done
  rmdir "$base" 2>/dev/null || true
  return $status
}

case "${1:-start}" in
  stop) stop; exit ;;
  start) ;;
  *) echo "usage: $0 [start|stop]" >&2; exit 2 ;;
esac

source scripts/helpers.sh
psql_bin=$(postgres_bindir)/psql || psql_bin=psql
sql() { "$psql_bin" -X -q -At -v ON_ERROR_STOP=1 -d "$1" -c "$2"; }

mkdir -p "$base"
chmod 755 "$base"  # the servers run as another user when this runs as root
uris=()
for node in "${nodes[@]}"; do
  # The nodes reach each other without TLS: loopback only, and no certificates to make.
  line=$(VQRLOG_TEST_PG_SERVER_OPTIONS="-c shared_preload_libraries=citus -c citus.node_conninfo=sslmode=disable" \
    node_script "$node")
  uris+=("${line#export VQRLOG_TEST_PG_URI=}")
done

port_of() { local rest=${1##*@127.0.0.1:}; echo "${rest%%/*}"; }
fresh=
for uri in "${uris[@]}"; do
  if [ -z "$(sql "$uri" "SELECT 1 FROM pg_extension WHERE extname = 'citus'")" ]; then
    sql "$uri" "CREATE EXTENSION citus"
    fresh=yes
  fi
done
if [ -n "$fresh" ]; then
  sql "${uris[0]}" "SELECT citus_set_coordinator_host('127.0.0.1', $(port_of "${uris[0]}"))" >/dev/null
  for uri in "${uris[@]:1}"; do
    sql "${uris[0]}" "SELECT citus_add_node('127.0.0.1', $(port_of "$uri"))" >/dev/null
  done
fi
log "coordinator ${uris[0]}, workers ${uris[*]:1}; stop with: $0 stop"
echo "export VQRLOG_TEST_CITUS_URI=${uris[0]}"
echo "export VQRLOG_TEST_CITUS_WORKER_URIS='${uris[*]:1}'"
