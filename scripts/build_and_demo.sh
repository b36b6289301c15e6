#!/usr/bin/env bash
# Builds everything and runs the demo in Octave.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/octave"
# The folder travels in the environment, so that any character in its path is safe.
MEX_DEMO_DIR="$root/build/octave" octave-cli --no-gui --norc --no-history --quiet \
  --eval "addpath(getenv('MEX_DEMO_DIR')); plugins_demo"
