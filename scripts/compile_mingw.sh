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
