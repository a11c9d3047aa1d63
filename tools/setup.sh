#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that PKTALLY needs and this system lacks. The
# lists below are the only lists of packages in the project: the README,
# continuous integration (.ci/run) and the check of the Debian package's
# build tools (tests/install/setup_packages_test.cmake) all take them from
# here, so adding a dependency is adding one line to one of them.
#
#   bash tools/setup.sh                 # the build: programs, manual pages, Debian package
#   bash tools/setup.sh --tests         # and the tools of the test suite
#   bash tools/setup.sh --tests --ci    # and those of .ci/run: clang, sanitizers, fuzzers,
#                                       # style checks, Windows build, the fresh system
#   bash tools/setup.sh --list [--tests] [--ci]   # print the names, one a line; install nothing
#
# A package that is installed already is left alone, and apt-get update runs
# only when something is to be installed, so running it again costs nothing.
# As root it calls apt-get directly, otherwise through sudo; with neither it
# prints the apt-get line to run as root and exits with status 1.
set -euo pipefail

# Building the programs, their manual pages and the Debian package.
build=(
  cmake  # 3.25 or later: the presets
  ninja-build
  g++
  gzip  # the manual pages and the changelog, gzip -9n
  libcli11-dev
  nlohmann-json3-dev
  libpugixml-dev
  dpkg-dev  # dpkg-shlibdeps: the package's dependencies
  file      # CPack finds the programs among the packaged files with it
)

# The test suite: GoogleTest, and the tools that the end-to-end tests run as a
# user would.
tests=(
  libgtest-dev
  python3
  python3-jsonschema  # the JSON output against its schema
  python3-markdown    # the Markdown of diff, rendered as a reader sees it
  libxml2-utils       # xmllint: the SVG figure
  tidy                # the HTML page
  chromium            # the HTML page rendered
  nodejs              # the HTML page driven in Chromium (tests/browser, puppeteer-core)
  npm                 # installs tests/browser's packages from its lock file
  fonts-dejavu-core
  groff-base  # the manual pages
  binutils    # readelf: the packaged programs are stripped
  locales-all # numbers read under a decimal-comma locale
)

# Continuous integration beyond the test suite (.ci/run).
ci=(
  clang
  libclang-rt-14-dev  # libFuzzer and the sanitizers' runtime
  clang-format
  clang-tidy
  libbenchmark-dev
  python3-pandas  # the peer script of the side-by-side benchmark (bench/)
  time            # GNU time: peak memory in the benchmarks (bench/)
  g++-mingw-w64-x86-64-posix  # the Windows programs
  wine64
  googletest  # its sources, compiled for the cross build
  unzip
  debootstrap  # a fresh Debian system for the set-up check (.ci/fresh.sh)
  git
)

usage() {
  echo "usage: bash tools/setup.sh [--tests] [--ci] [--list]" >&2
  exit 2
}

list_only=0
wanted=("${build[@]}")
for arg in "$@"; do
  case "$arg" in
    --tests) wanted+=("${tests[@]}") ;;
    --ci) wanted+=("${ci[@]}") ;;
    --list) list_only=1 ;;
    *) usage ;;
  esac
done

# Ubuntu has Chromium only as a snap, which neither apt nor a container
# installs; the tests that render the page skip themselves without it.
if [ -r /etc/os-release ] && (. /etc/os-release && [ "${ID:-}" = ubuntu ]); then
  for i in "${!wanted[@]}"; do
    [ "${wanted[$i]}" = chromium ] && unset 'wanted[i]'
  done
  wanted=("${wanted[@]}")
fi

if [ "$list_only" = 1 ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

# A package counts as present when it is installed, or when an installed
# package provides it (a Node.js build that brings its own npm).
provided=$(dpkg-query -W -f='${db:Status-Abbrev} ${Provides}\n' 2> /dev/null | sed -n 's/^ii *//p' | tr ',' '\n' |
  sed 's/ *([^)]*)//; s/^ *//' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2> /dev/null | grep -q '^install ok installed$' && continue
  grep -qxF "$p" <<< "$provided" && continue
  missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  install=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" = 0 ]; then
    as_root=(env DEBIAN_FRONTEND=noninteractive)
  elif command -v sudo > /dev/null; then
    as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
  else
    printf 'setup.sh: missing Debian packages; as root, run:\n' >&2
    printf 'apt-get update && %s\n' "${install[*]}"
    exit 1
  fi
  echo "setup.sh: installing ${missing[*]}" >&2
  "${as_root[@]}" apt-get update
  "${as_root[@]}" "${install[@]}"
fi

# The presets need CMake 3.25; older systems (Ubuntu 22.04 has 3.22) stop
# here rather than at a confusing message of the first cmake command.
version=$(cmake --version | sed -n '1s/^cmake version \([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
read -r major minor <<< "$version"
if [ "${major:-0}" -lt 3 ] || { [ "${major:-0}" = 3 ] && [ "${minor:-0}" -lt 25 ]; }; then
  echo "setup.sh: cmake $(cmake --version | sed -n '1s/^cmake version //p') is installed; the build needs 3.25 or later" >&2
  exit 1
fi

# The browser test's packages from npm, exactly as its lock file pins them;
# again only when something is missing or differs.
if [ "$list_only" = 0 ] && [[ " ${wanted[*]} " == *" npm "* ]] && command -v npm > /dev/null; then
  browser="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
  # node_modules/.pktally-lock is the lock file of the last install.
  if ! cmp -s "$browser/package-lock.json" "$browser/node_modules/.pktally-lock" 2> /dev/null; then
    echo "setup.sh: npm ci in tests/browser" >&2
    # Node trusts its own list of authorities; the system's store as well,
    # where a site's proxy has added its own.
    ca=/etc/ssl/certs/ca-certificates.crt
    [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -r "$ca" ] && export NODE_EXTRA_CA_CERTS=$ca
    (cd "$browser" && npm ci --no-audit --no-fund && cp package-lock.json node_modules/.pktally-lock)
  fi
fi
