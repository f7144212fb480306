#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running vqrlog need:
#
#   scripts/install-deps.sh          # everything: the build, the tests, the benchmarks
#   scripts/install-deps.sh --run    # only what building and running the programs needs
#                                    # (scripts/run-sample.sh)
#   scripts/install-deps.sh --ci     # everything, and what CI's further scripts install for
#                                    # themselves: the Windows build, Wine, the Citus build's
#                                    # libraries, in one go (npm, which fetching the SQLite
#                                    # amalgamation needs, only where no npm is there at all)
#
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/helpers.sh

# Building the three programs and the sample-log generator, and running them.
run_packages=(
  build-essential cmake pkg-config
  libsqlite3-dev                  # Debian's SQLite, for a build without the pinned amalgamation
  sqlite3                         # the shell, to look into a database (and the benchmarks)
  libfmt-dev                      # text formatting (g++ 12 has no std::format)
  libcli11-dev                    # command-line options of the programs
  qt6-base-dev                    # the window (Qt 6 Widgets)
  libxcb1-dev                     # the window notices the X server destroying it
  libpq-dev                       # the PostgreSQL backend
  libssl-dev                      # SHA-256 of each log for the import ledger (libcrypto)
  zlib1g-dev                      # compressed logs (.gz), decompressed as they are read
  libpsl-dev publicsuffix         # the report's registrable domains (Public Suffix List)
  locales                         # de_CH / en_US locales for the regional date check
)
# The tests, the benchmarks and the README's screenshots, on top.
test_packages=(
  libgtest-dev googletest         # the tests
  postgresql                      # the server the database tests start
  xvfb                            # a real display for the window's benchmark and screenshots
  xdotool imagemagick             # driving that window and taking its screenshots for the README
  time                            # /usr/bin/time -v for the benchmarks' peak memory
  chromium                        # renders the month report in its browser test
  lintian                         # checks the Debian package (scripts/check-package.sh)
  locales-all adduser             # what the server package depends on, there before its test
                                  # installs it (locales-all may upgrade libc6: not mid-test)
  systemd                         # systemd-analyze verify on the package's units (same script)
  faketime                        # the import's tests set the clock of vqrlog-import
  clang-format                    # CI's check of the changed lines' format (clang-format 14)
  clang-14 libclang-rt-14-dev     # the fuzz targets: libFuzzer and clang's sanitizer runtimes
  llvm-14                         # llvm-symbolizer: a fuzz finding's stack with file and line
  wixl msitools                   # the Windows installer (MSI): wixl builds it, msibuild adds its PATH entry
)

case ${1:-} in
  --run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  --ci)
    packages=("${run_packages[@]}" "${test_packages[@]}" "${windows_build_packages[@]}"
      "${windows_test_packages[@]}" "${windows_package_packages[@]}" "${citus_build_packages[@]}")
    ;;
  *) echo "usage: $0 [--run|--ci]" >&2; exit 2 ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

install_packages "${packages[@]}"

# The regional date check needs a day-first locale (de_CH) and its tests a month-first one (en_US).
need_locales=()
for l in de_CH.UTF-8 en_US.UTF-8 de_DE.UTF-8 en_GB.UTF-8; do
  locale -a 2>/dev/null | grep -qi "^${l%%.*}\.utf-\?8$" || need_locales+=("$l")
done
if [ ${#need_locales[@]} -gt 0 ]; then
  for l in "${need_locales[@]}"; do
    grep -q "^${l} UTF-8" /etc/locale.gen 2>/dev/null || echo "${l} UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  done
  "${sudo_cmd[@]}" locale-gen
fi
