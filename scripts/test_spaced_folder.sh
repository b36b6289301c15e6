#!/usr/bin/env bash
# A copy of the repository in a folder whose path holds spaces and quotes, as a clone under such
# a home folder would be: build_plugins builds the Octave plug-ins there (from the copy into its
# build/mex, with the temporary folder in such a path too), and every Octave test runs against
# them, put on the path by the addpath line that build_plugins prints.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_packages.sh" g++ octave liboctave-dev
jobs=${MEXHOST_JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/O'Neil \"odd\" folder/repo copy"
temp="$work/temp folder"
mkdir -p "$copy" "$temp"
cp -R "$root/build_plugins.m" "$root/plugin_sources.txt" "$root/mexapi" "$root/transfer" \
      "$root/xc" "$root/octave" "$copy/"

octave=(octave-cli --no-gui --norc --no-history --quiet)
log=$work/build.log
if ! (cd "$copy" && TMPDIR=$temp "${octave[@]}" --eval "build_plugins") >"$log" 2>&1; then
  cat "$log"
  echo "error: build_plugins failed in $copy" >&2
  exit 1
fi
tail -n 4 "$log"
if [ -n "$(ls -A "$temp")" ]; then
  echo "error: build_plugins left files in its temporary folder $temp" >&2
  exit 1
fi
addpath_line=$(grep -E '^  addpath\(' "$log" | sed 's/^ *//')

# Each test in its own octave-cli, as CTest runs them; the paths travel in the environment.
export SPACED_COPY=$copy SPACED_ADDPATH=$addpath_line
run_one() {
  local name=$1 out
  if out=$(cd "$SPACED_COPY/.." && octave-cli --no-gui --norc --no-history --quiet --eval \
      "eval(getenv('SPACED_ADDPATH')); addpath(fullfile(getenv('SPACED_COPY'), 'octave')); addpath(fullfile(getenv('SPACED_COPY'), 'octave', 'tests')); $name; disp('PASS');" 2>&1) &&
     grep -q PASS <<<"$out"; then
    echo "passed $name"
  else
    printf '%s\n' "$out"
    echo "FAILED $name"
  fi
}
export -f run_one
results=$(cd "$copy/octave/tests" && ls test_*.m | sed 's/\.m$//' |
          xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {})
printf '%s\n' "$results"
passed=$(grep -c '^passed ' <<<"$results" || true)
failed=$(grep -c '^FAILED ' <<<"$results" || true)
echo "spaced-folder: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
