# shellcheck shell=bash
# Debian packages for the scripts that need some, sourced by them: the lists that more than one
# script installs, and installing what is missing.

# The Windows build (scripts/build-windows.sh): the cross compiler (posix threads: std::thread
# needs them), windres, and the headers and sources of the libraries that are taken
# header-only or built there.
windows_build_packages=(cmake g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  libfmt-dev libcli11-dev googletest)
# Trying that build under Wine (scripts/test-windows.sh), and packing its release
# (scripts/package-windows.sh, which that test calls).
windows_test_packages=(wine wine64 sqlite3)
windows_package_packages=(zip wixl msitools)
# Building Citus (scripts/build-citus.sh), beside the server's own development files, which
# that script installs at the very version of the server.
citus_build_packages=(libcurl4-openssl-dev liblz4-dev libzstd-dev libkrb5-dev libselinux1-dev
  libxslt1-dev libpam0g-dev libreadline-dev)

# Installs those of PACKAGE[=VERSION]... that are not installed (at any version), with sudo when
# not root. The package lists are fetched anew (apt-get update) only when the install fails
# without: with CI's packages installed in one go, the scripts that follow find them there,
# and nobody waits for a second fetch of the lists.
install_packages() {
  local missing=() package sudo_cmd=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "${package%%=*}" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  local install=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y
    --no-install-recommends "${missing[@]}")
  # apt's output goes to stderr: some callers print their result on stdout.
  if [ -n "$(ls /var/lib/apt/lists/ 2>/dev/null | grep -v -e '^lock$' -e '^partial$' -e '^auxfiles$')" ] &&
    "${install[@]}" >&2; then
    return 0
  fi
  echo "install_packages: fetching the package lists anew" >&2
  "${sudo_cmd[@]}" apt-get update >&2
  "${install[@]}" >&2
}
