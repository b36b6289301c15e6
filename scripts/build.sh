#!/usr/bin/env bash
# Builds every plug-in for the test host (build/plugins/*.mexhost) and for Octave
# (build/octave/*.mex), with the C++ tests.  Usage: scripts/build.sh [extra cmake options]
# MEXHOST_JOBS sets the number of parallel build jobs (default: all processors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_deps.sh"
jobs=${MEXHOST_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$root/build" -j"$jobs"
