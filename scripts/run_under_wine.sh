#!/usr/bin/env bash
# Runs a Windows x86-64 program under Wine (Debian's wine64), as CTest and GoogleTest's test
# discovery call the programs of the MinGW-w64 build (cmake/x86_64-w64-mingw32.cmake):
#   run_under_wine.sh PREFIX PROGRAM [ARGUMENT...]
# PREFIX is the Wine prefix (created at the first run; the build folder keeps its own).  No
# display, no console input, no prompts to install Wine's .NET or HTML engines, no menu entries.
# The exit status is the program's.  Its output is passed on when it ends, with LF line ends as
# Linux tools read them (Windows programs write CRLF); it goes through files, not pipes, because
# the service processes that Wine may start inherit them and outlive the program.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# Debian's wine64 keeps its loader off PATH.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
mkdir -p "$prefix"
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
"$wine" "$@" < /dev/null > "$out" 2> "$err" || status=$?
tr -d '\r' < "$err" >&2
tr -d '\r' < "$out"
exit "$status"
