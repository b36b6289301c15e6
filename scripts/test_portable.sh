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

# With the portable level forced, no plug-in carries code for the wider x86 levels: no
# instruction names a 256- or 512-bit register.
status=0
plugins=("$build"/plugins/*.mexhost)
[ ${#plugins[@]} -ge 9 ] || { echo "error: only ${#plugins[@]} plug-ins in $build/plugins" >&2; exit 1; }
for plugin in "${plugins[@]}"; do
  wide=$(objdump -d --no-show-raw-insn "$plugin" | grep -c '%[yz]mm' || true)
  if [ "$wide" -ne 0 ]; then
    echo "error: $plugin has $wide instructions on 256- or 512-bit registers" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1
echo "portable: ${#plugins[@]} plug-ins without AVX or AVX-512 instructions"
(cd "$build" && ctest --output-on-failure --no-tests=error -j"$jobs")
