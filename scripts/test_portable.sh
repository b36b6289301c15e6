#!/usr/bin/env bash
# The portable kernels forced on x86-64 (MEXHOST_PORTABLE_KERNELS=ON: the level that non-x86
# targets run, and no x86 level), with the C++ tests, in build-portable/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_packages.sh" cmake make g++ googletest libgtest-dev libxc-dev
jobs=${MEXHOST_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=$root/build-portable
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMEXHOST_PORTABLE_KERNELS=ON \
      -DMEXHOST_BUILD_OCTAVE=OFF
# CMake only warns about a variable that no option reads; without the option this would be an
# ordinary x86-64 build.
grep -q '^MEXHOST_PORTABLE_KERNELS:BOOL=ON$' "$build/CMakeCache.txt" ||
  { echo "error: the CMake build has no option MEXHOST_PORTABLE_KERNELS" >&2; exit 1; }
cmake --build "$build" -j"$jobs"
"$root/scripts/check_exact_math_flags.sh" "$build"
(cd "$build" && ctest --output-on-failure --no-tests=error -j"$jobs")
