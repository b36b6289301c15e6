#!/usr/bin/env bash
# Windows x86-64 compile with MinGW-w64 GCC (cmake/x86_64-w64-mingw32.cmake) in build-mingw/:
# the transfer library, the seven transfer plug-in entries, the exchange-correlation gateway,
# entries and kernels, with the flags of every other build.  Compile only: a plug-in DLL links
# MATLAB's import libraries, which are not here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_packages.sh" cmake make g++-mingw-w64-x86-64-posix
jobs=${MEXHOST_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=$root/build-mingw
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DMEXHOST_COMPILE_ONLY=ON
cmake --build "$build" -j"$jobs"
"$root/scripts/check_exact_math_flags.sh" "$build"

# Every library and plug-in source must have left a Windows x86-64 object.
status=0
count=0
for src in "$root"/transfer/*/*.cpp "$root"/xc/*.cpp; do
  objs=$(find "$build" -name "$(basename "$src").obj" -print)
  if [ -z "$objs" ]; then
    echo "error: no object compiled from ${src#"$root"/}" >&2
    status=1
    continue
  fi
  for obj in $objs; do
    if ! x86_64-w64-mingw32-objdump -f "$obj" | grep -q 'file format pe-x86-64'; then
      echo "error: $obj is not a Windows x86-64 object" >&2
      status=1
    fi
    count=$((count + 1))
  done
done
[ "$status" -eq 0 ] || exit 1
echo "MinGW-w64: $count objects from $(ls "$root"/transfer/*/*.cpp "$root"/xc/*.cpp | wc -l) sources compiled"

# A Windows DLL exports what its objects' export directives name.  Each plug-in's objects (for a
# transfer plug-in with those of the transfer library) must name its two entry points, no others.
directives=$(mktemp)
trap 'rm -f "$directives"' EXIT
exports_of() {
  local obj
  for obj in "$@"; do
    x86_64-w64-mingw32-objcopy -O binary --only-section=.drectve "$obj" "$directives"
    tr -d '\0' < "$directives" | grep -o -- '-export:[^ ]*' || true
  done | sed 's/^-export://; s/"//g; s/,.*//' | sort -u | tr '\n' ' '
}
library_objs=$(find "$build/CMakeFiles/transfer.dir" "$build/CMakeFiles/transfer_kernels.dir" -name '*.obj')
expected="mexFunction mexfilerequiredapiversion "
for plugin in $(basename -s .cpp "$root"/transfer/plugins/*.cpp) gga_corr_pbe96 gga_exch_rpbe99; do
  objs=$(find "$build" -path "*/$plugin.dir/*" -name '*.obj')
  case $plugin in gga_*) ;; *) objs="$objs $library_objs" ;; esac
  exports=$(exports_of $objs)
  if [ "$exports" != "$expected" ]; then
    echo "error: plug-in $plugin exports '${exports% }', expected '${expected% }'" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1
echo "MinGW-w64: each of the nine plug-ins exports mexFunction and mexfilerequiredapiversion only"
