#!/usr/bin/env bash
# Builds every plug-in into an Octave .mex file with mkoctfile --mex, from the same sources as the
# test-host build: the transfer library is compiled once into a static archive that each of the
# seven transfer plug-ins links; the two exchange-correlation plug-ins share the gateway source.
# Usage: octave/build_mex.sh OUTPUT_DIR   (run from the repository root)
set -euo pipefail
out=${1:?output directory}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out/obj"
# Results are fixed to the bit: no fused multiply-add, no fast-math.
# MEX_DEFINES: extra preprocessor definitions, such as -DPORTABLE_KERNELS_ONLY.
export CXXFLAGS="-O2 -std=c++17 -ffp-contract=off -fno-fast-math -fvisibility=hidden -fPIC -Wall -Wextra ${MEX_DEFINES:-}"
export CFLAGS="-O2 -ffp-contract=off -fno-fast-math -fvisibility=hidden -fPIC"
inc=(-I"$root/mexapi" -I"$root/transfer/kernels" -I"$root/transfer/orbitals" -I"$root/transfer/frame" -I"$root/xc")

objs=()
for src in "$root"/transfer/kernels/*.cpp "$root"/transfer/orbitals/*.cpp "$root"/transfer/frame/*.cpp; do
  [ -e "$src" ] || continue
  obj="$out/obj/$(basename "${src%.cpp}").o"
  mkoctfile --mex -c "${inc[@]}" "$src" -o "$obj"
  objs+=("$obj")
done
rm -f "$out/obj/libtransfer.a"
if [ ${#objs[@]} -gt 0 ]; then ar rcs "$out/obj/libtransfer.a" "${objs[@]}"; fi

for src in "$root"/transfer/plugins/*.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "${src%.cpp}")
  mkoctfile --mex "${inc[@]}" "$src" "$out/obj/libtransfer.a" -o "$out/$name.mex"
done

if [ -x "$root/xc/build_octave.sh" ]; then "$root/xc/build_octave.sh" "$out"; fi

# Help texts (comment-only .m files) beside the binaries, so that `help grid2orbvec` works.
if [ -d "$root/octave/help" ]; then cp "$root"/octave/help/*.m "$out"/ 2>/dev/null || true; fi
