#!/usr/bin/env bash
# Builds the two exchange-correlation plug-ins as Octave .mex files with mkoctfile --mex: the
# shared gateway, the plug-in's entry source (which binds the gateway to its chunk kernel) and
# its fast chunk kernel.  Same flags as octave/build_mex.sh, which calls this script.
# Usage: xc/build_octave.sh OUTPUT_DIR
set -euo pipefail
out=${1:?output directory}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out/obj/xc"
# Results are fixed to the bit: no fused multiply-add, no fast-math.
# MEX_DEFINES: extra preprocessor definitions, such as -DPORTABLE_KERNELS_ONLY.
export CXXFLAGS="-O2 -std=c++17 -ffp-contract=off -fno-fast-math -fvisibility=hidden -fPIC -Wall -Wextra ${MEX_DEFINES:-}"
export CFLAGS="-O2 -ffp-contract=off -fno-fast-math -fvisibility=hidden -fPIC"
inc=(-I"$root/mexapi" -I"$root/xc")

build_plugin() {
  local name=$1
  shift
  local objs=()
  for src in xc_gateway "$name" "$@"; do
    local obj="$out/obj/xc/${name}_${src}.o"
    mkoctfile --mex -c "${inc[@]}" "$root/xc/$src.cpp" -o "$obj"
    objs+=("$obj")
  done
  mkoctfile --mex "${objs[@]}" -o "$out/$name.mex"
}

build_plugin gga_corr_pbe96 pbe_correlation_chunk
build_plugin gga_exch_rpbe99 rpbe_exchange_chunk
