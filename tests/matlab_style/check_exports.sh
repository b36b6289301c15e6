#!/usr/bin/env bash
# Checks that every plug-in given exports exactly mexFunction and mexfilerequiredapiversion
# (its defined dynamic symbols), as MATLAB's mex links it.
# Usage: check_exports.sh NM PLUGIN...
set -euo pipefail
nm=${1:?nm program}
shift
[ $# -gt 0 ] || { echo "no plug-in given"; exit 1; }
expected=$'mexFunction\nmexfilerequiredapiversion'
status=0
for lib in "$@"; do
  exports=$("$nm" -D --defined-only "$lib" | awk 'NF >= 3 { print $NF }' | sort)
  if [ "$exports" != "$expected" ]; then
    echo "$lib exports:"
    echo "$exports"
    status=1
  else
    echo "$(basename "$lib"): mexFunction, mexfilerequiredapiversion"
  fi
done
exit $status
