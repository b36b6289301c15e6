#!/usr/bin/env bash
# GCC build in build/ (scripts/build.sh): the C++ tests through the test host and the Octave tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
"$root/scripts/check_exact_math_flags.sh" "$root/build"
jobs=${MEXHOST_JOBS:-$(nproc 2>/dev/null || echo 2)}
(cd "$root/build" && ctest --output-on-failure --no-tests=error -j"$jobs")
