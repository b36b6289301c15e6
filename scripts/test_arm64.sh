#!/usr/bin/env bash
# arm64 (aarch64) Linux cross build of the test host, the plug-ins and the C++ tests in
# build-arm64/ (cmake/aarch64-linux-gnu.cmake), and the C++ tests run under qemu-user.  On arm64
# only the portable kernels exist, and the tests compare them bit for bit with the literal ones.
# GoogleTest is built for arm64 from Debian's source package (/usr/src/googletest).  libxc and the
# Octave build are not part of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_packages.sh" cmake make g++-aarch64-linux-gnu qemu-user googletest
jobs=${MEXHOST_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=$root/build-arm64
toolchain=$root/cmake/aarch64-linux-gnu.cmake
gtest=$build/googletest

cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/install" \
      -DCMAKE_INSTALL_LIBDIR=lib
cmake --build "$gtest/build" -j"$jobs" --target install

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DGTest_DIR="$gtest/install/lib/cmake/GTest" -DMEXHOST_BUILD_OCTAVE=OFF
cmake --build "$build" -j"$jobs"
"$root/scripts/check_exact_math_flags.sh" "$build"
(cd "$build" && ctest --output-on-failure --no-tests=error -j"$jobs")
