#!/usr/bin/env bash
# Builds everything and runs the demo in Octave.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/octave"
octave-cli --no-gui --norc --no-history --quiet --eval "addpath('$root/build/octave'); plugins_demo"
