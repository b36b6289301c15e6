#!/usr/bin/env bash
# Checks that no plug-in given imports an allocator besides the host's mxMalloc/mxFree: MATLAB
# releases only mxMalloc blocks when it ends a call early, so memory from any other allocator
# would leak there.
# Usage: check_allocator_imports.sh NM PLUGIN...
set -euo pipefail
nm=${1:?nm program}
shift
[ $# -gt 0 ] || { echo "no plug-in given"; exit 1; }
allocators='^(malloc|calloc|realloc|reallocarray|free|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup|_Znw.*|_Zna.*|_Zdl.*|_Zda.*)$'
status=0
for lib in "$@"; do
  found=$("$nm" -D --undefined-only "$lib" | awk '{ print $NF }' | sed 's/@.*//' | grep -E "$allocators" || true)
  if [ -n "$found" ]; then
    echo "$(basename "$lib") imports:" $found
    status=1
  else
    echo "$(basename "$lib"): mxMalloc/mxFree only"
  fi
done
exit $status
