#!/usr/bin/env bash
# Clang build (Debian's clang-19 with GCC's C++ library) of the test host, the plug-ins and the
# C++ tests in build-clang/, and the C++ tests run.  No Octave: mkoctfile builds with GCC.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_packages.sh" cmake make g++ clang-19 googletest libgtest-dev libxc-dev
jobs=${MEXHOST_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=$root/build-clang
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DMEXHOST_BUILD_OCTAVE=OFF
cmake --build "$build" -j"$jobs"
"$root/scripts/check_exact_math_flags.sh" "$build"
(cd "$build" && ctest --output-on-failure --no-tests=error -j"$jobs")
