#!/usr/bin/env bash
# Checks the compile commands of a CMake build directory (compile_commands.json, which the
# project's CMake build writes): every compile runs with -ffp-contract=off, none with
# fast-math or with contraction switched back on.  Usage: scripts/check_exact_math_flags.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
commands=$build/compile_commands.json
[ -s "$commands" ] || { echo "error: $commands is missing" >&2; exit 1; }
lines=$(grep '"command":' "$commands")
total=$(printf '%s\n' "$lines" | wc -l)
status=0
without=$(printf '%s\n' "$lines" | grep -v -- ' -ffp-contract=off' || true)
if [ -n "$without" ]; then
  echo "error: compiled without -ffp-contract=off:" >&2
  printf '%s\n' "$without" >&2
  status=1
fi
unsafe=$(printf '%s\n' "$lines" |
  grep -E -- ' (-ffast-math|-Ofast|-funsafe-math-optimizations|-ffp-contract=(fast|on))( |")' || true)
if [ -n "$unsafe" ]; then
  echo "error: compiled with fast-math or contraction:" >&2
  printf '%s\n' "$unsafe" >&2
  status=1
fi
[ "$status" -eq 0 ] || exit 1
echo "$build: all $total compile commands use -ffp-contract=off, none fast-math"
