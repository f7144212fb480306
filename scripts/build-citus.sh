#!/usr/bin/env bash
# Builds and installs the Citus extension into this machine's PostgreSQL server when it lacks it,
# from the unmodified source beside the project (../shared/citus/), checked against its checksum:
#
#   scripts/build-citus.sh              # nothing to do when the server already has Citus 13.0.5
#   scripts/build-citus.sh --packages   # only the packages the build needs (CI installs them
#                                       # first, and builds while other work runs)
#
# Debian packages no Citus. The build needs the server's development files; they are installed at
# the very version of the server that is there, so that a build never upgrades a running server.
# Installs into the server's own folders: needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/helpers.sh
packages_only=
case ${1:-} in
  --packages) packages_only=yes ;;
  "") ;;
  *) echo "usage: $0 [--packages]" >&2; exit 2 ;;
esac

version=13.0.5
source_dir=${VQRLOG_CITUS_SOURCE:-../shared/citus}
tarball=$source_dir/citus-$version.tar.gz
log() { echo "build-citus: $*" >&2; }

# The server the test scripts start.
bindir=$(postgres_bindir) || {
  log "no PostgreSQL server installed (scripts/install-deps.sh installs it)"
  exit 1
}
major=$(basename "$(dirname "$bindir")")
libdir=/usr/lib/postgresql/$major/lib
control=/usr/share/postgresql/$major/extension/citus.control

if [ -f "$libdir/citus.so" ] && grep -q "default_version = '${version%.*}" "$control" 2>/dev/null; then
  log "PostgreSQL $major already has Citus ($libdir/citus.so)"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

server_version=$(dpkg-query -W -f='${Version}' "postgresql-$major")
packages=("postgresql-server-dev-$major=$server_version" "${citus_build_packages[@]}")
# The server's very version may be gone from the archive since: then the newest, which
# upgrades the server to it.
install_packages "${packages[@]}" || install_packages "${packages[@]%%=*}"
[ -z "$packages_only" ] || exit 0

(cd "$source_dir" && sha256sum --quiet -c "citus-$version.tar.gz.sha256") || {
  log "$tarball does not match its checksum; not built"
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/vqrlog-citus-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
log "building Citus $version for PostgreSQL $major in $src"
(
  cd "$src"
  PG_CONFIG=$bindir/pg_config ./configure --quiet >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  make -s -j"${VQRLOG_CITUS_JOBS:-2}" >"$work/make.log" 2>&1 || { tail -n 60 "$work/make.log" >&2; exit 1; }
  "${sudo_cmd[@]}" make -s install >"$work/install.log" 2>&1 || { tail -n 60 "$work/install.log" >&2; exit 1; }
)
log "installed: $libdir/citus.so"
