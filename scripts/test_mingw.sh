#!/usr/bin/env bash
# Windows x86-64 build with MinGW-w64 GCC (cmake/x86_64-w64-mingw32.cmake) in build-mingw/: the
# test host as a DLL, the nine plug-ins as DLLs that import it, the C++ tests; then the checks of
# the objects and DLLs, and the C++ tests run under Wine (Debian's wine64).  GoogleTest is built
# for Windows from Debian's source package (/usr/src/googletest).  libxc, OpenBLAS and the Octave
# build are not part of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_packages.sh" cmake make g++-mingw-w64-x86-64-posix wine64 googletest
jobs=${MEXHOST_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=$root/build-mingw
toolchain=$root/cmake/x86_64-w64-mingw32.cmake
gtest=$build/googletest
objdump=x86_64-w64-mingw32-objdump

step_start=$SECONDS
step() {
  echo "-- mingw: $1 took $((SECONDS - step_start)) s"
  step_start=$SECONDS
}

# The Wine prefix of this build (the emulator of the toolchain file uses the same folder).  Its
# first start sets it up; a persistent Wine server then serves every test program, which would
# otherwise each start one of its own.  The server ends with this script (and at the latest ten
# minutes after its last program).
export WINEPREFIX=$build/wine-prefix
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
mkdir -p "$WINEPREFIX"
"$wineserver" -p600 || true  # fails when this prefix's server already runs
trap '"$wineserver" -k 2>/dev/null || true' EXIT
if ! bash "$root/scripts/run_under_wine.sh" "$WINEPREFIX" wineboot --init > "$build/wineboot.log" 2>&1; then
  echo "error: Wine could not set up its prefix in $WINEPREFIX (see $build/wineboot.log)" >&2
  exit 1
fi
step "Wine prefix"

cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/install" \
      -DCMAKE_INSTALL_LIBDIR=lib > /dev/null
cmake --build "$gtest/build" -j"$jobs" --target install > /dev/null
step "GoogleTest"

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DGTest_DIR="$gtest/install/lib/cmake/GTest" -DMEXHOST_BUILD_OCTAVE=OFF
cmake --build "$build" -j"$jobs"
"$root/scripts/check_exact_math_flags.sh" "$build"
step "build"

# Every library and plug-in source must have left a Windows x86-64 object, and no object or
# plug-in DLL of the build may use a 256- or 512-bit register: GCC cannot realign the stack on
# Windows, and its aligned spills of such vectors fault there (kernel_isa.h).
status=0
count=0
for src in "$root"/transfer/*/*.cpp "$root"/xc/*.cpp; do
  if [ -z "$(find "$build" -name "$(basename "$src").obj" -print -quit)" ]; then
    echo "error: no object compiled from ${src#"$root"/}" >&2
    status=1
  fi
done
while IFS= read -r -d '' obj; do
  if [[ $obj == *.obj && $("$objdump" -f "$obj") != *'file format pe-x86-64'* ]]; then
    echo "error: $obj is not a Windows x86-64 object" >&2
    status=1
  fi
  wide=$("$objdump" -d --no-show-raw-insn "$obj" | grep -c '%[yz]mm' || true)
  if [ "$wide" -ne 0 ]; then
    echo "error: $obj has $wide instructions on 256- or 512-bit registers" >&2
    status=1
  fi
  count=$((count + 1))
done < <(find "$build" -path "$gtest" -prune -o \( -name '*.obj' -o -name '*.mexhost' \) -print0)
[ "$status" -eq 0 ] || exit 1
echo "MinGW-w64: $count objects and plug-in DLLs, none with a 256- or 512-bit register"

# Each plug-in DLL exports its two entry points, no others, and imports the mx/mex functions from
# the test host's DLL.
expected="mexFunction mexfilerequiredapiversion"
for plugin in $(basename -s .cpp "$root"/transfer/plugins/*.cpp) gga_corr_pbe96 gga_exch_rpbe99; do
  headers=$("$objdump" -p "$build/plugins/$plugin.mexhost")
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<< "$headers" |
            sed -n 's/^\s*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
  if [ "${exports% }" != "$expected" ]; then
    echo "error: plug-in $plugin exports '${exports% }', expected '$expected'" >&2
    status=1
  fi
  if [[ $headers != *'DLL Name: libmexhost.dll'* ]]; then
    echo "error: plug-in $plugin does not import the test host's DLL" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1
echo "MinGW-w64: each of the nine plug-in DLLs exports mexFunction and mexfilerequiredapiversion only"
step "object and DLL checks"

(cd "$build" && ctest --output-on-failure --no-tests=error -j"$jobs")
step "C++ tests under Wine"
