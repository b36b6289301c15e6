#!/usr/bin/env bash
# GCC build in build/ (scripts/build.sh): the C++ tests through the test host and the Octave tests;
# then build_plugins and the Octave tests in a copy of the repository under an oddly named folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
"$root/scripts/check_exact_math_flags.sh" "$root/build"
jobs=${MEXHOST_JOBS:-$(nproc 2>/dev/null || echo 2)}
(cd "$root/build" && ctest --output-on-failure --no-tests=error -j"$jobs")
# build_plugins and the Octave tests once more, in a copy under a folder with spaces and quotes.
"$root/scripts/test_spaced_folder.sh"
