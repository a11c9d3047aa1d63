#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine for the tests of the Windows build:
#
#   wine-run.sh PROGRAM.exe [ARGUMENT...]
#   PKTALLY_WINEPREFIX=DIR wine-run.sh --start-server   # makes the prefix, starts the server
#   PKTALLY_WINEPREFIX=DIR wine-run.sh --stop-server    # ends the Wine server
#
# Wine keeps its state in a prefix; the one used here lives in the build
# tree (beside the CMake cache), found from the program's path, so a build is
# self-contained and nothing is written to the home directory. Nothing needs
# a display: console programs only. Set PKTALLY_WINEPREFIX to use another
# prefix.
set -eu
program=$1
shift

if [ "$program" = --stop-server ] || [ "$program" = --start-server ]; then
  [ -n "${PKTALLY_WINEPREFIX:-}" ] || { echo "wine-run.sh: $program needs PKTALLY_WINEPREFIX" >&2; exit 2; }
elif [ -z "${PKTALLY_WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] || { echo "wine-run.sh: $program is not in a build tree" >&2; exit 127; }
  PKTALLY_WINEPREFIX=$dir/wine-prefix
fi
WINEPREFIX=$PKTALLY_WINEPREFIX
# No debugging channels, no prompts to install Mono or Gecko, no display.
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY

wine=${PKTALLY_WINE:-}
if [ -z "$wine" ]; then
  for candidate in wine64 /usr/lib/wine/wine64 wine; do
    if command -v "$candidate" >/dev/null 2>&1; then wine=$candidate; break; fi
  done
fi
[ -n "$wine" ] || { echo "wine-run.sh: no wine64 found (Debian package wine64)" >&2; exit 127; }

wineserver=
for candidate in "$(dirname "$(command -v "$wine")")/wineserver64" "$(dirname "$(command -v "$wine")")/wineserver" \
                 wineserver64 /usr/lib/wine/wineserver64 wineserver; do
  if command -v "$candidate" >/dev/null 2>&1; then wineserver=$candidate; break; fi
done

if [ "$program" = --stop-server ]; then
  [ -z "$wineserver" ] || [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null || true
  exit 0
fi

# The first start makes the prefix, which takes a while. Starting the Wine
# server and its services takes seconds, running a program under them a
# tenth of a second: the server is kept for a minute after the last program
# ends (CI stops it with "wineserver -k"), so a test run starts it once.
# Whoever starts it also starts the services, with no standard streams, so
# that they hold no test's output open. Tests running in parallel wait here
# meanwhile.
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
    [ -z "$wineserver" ] || "$wineserver" -w 9>&-
  fi
  # (9>&-: what lives on must not hold the lock.)
  if [ -n "$wineserver" ] && "$wineserver" -p"${PKTALLY_WINESERVER_PERSIST:-60}" </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"

[ "$program" != --start-server ] || exit 0
exec "$wine" "$program" "$@"
