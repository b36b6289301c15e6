#!/usr/bin/env bash
# The oldest compilers the sources are built with: GCC 11 (which builds the transfer kernels at
# the portable level only: it lacks __builtin_shufflevector) and Clang 13, each building the test
# host and the nine plug-ins with the project's flags in build-oldest-<compiler>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_packages.sh" cmake make g++ g++-11 clang-13
jobs=${MEXHOST_JOBS:-$(nproc 2>/dev/null || echo 2)}
for pair in gcc-11:g++-11 clang-13:clang++-13; do
  cc=${pair%%:*}
  cxx=${pair#*:}
  build=$root/build-oldest-$cc
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_CXX_COMPILER="$cxx" -DMEXHOST_BUILD_TESTS=OFF -DMEXHOST_BUILD_OCTAVE=OFF
  cmake --build "$build" -j"$jobs"
  "$root/scripts/check_exact_math_flags.sh" "$build"
  count=$(find "$build/plugins" -maxdepth 1 -type f -name '*.mex*' | wc -l)
  [ "$count" -eq 9 ] || { echo "error: $cxx built $count plug-ins, not 9" >&2; exit 1; }
  echo "$cxx: the test host and the nine plug-ins built"
done
