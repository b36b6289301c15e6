#!/usr/bin/env bash
# Builds and runs every test, part by part, each part in its own build directory:
#   gcc       GCC: the C++ tests through the test host and the Octave tests     (build/),
#             and build_plugins with the Octave tests under an oddly named folder
#   sanitize  the C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)
#   clang     Clang: the C++ tests                                                (build-clang/)
#   portable  the portable kernels forced on x86-64: the C++ tests                (build-portable/)
#   arm64     arm64 cross build: the C++ tests under qemu-user                    (build-arm64/)
#   mingw     Windows x86-64, MinGW-w64: DLLs, checks of objects and exports, the C++ tests
#             under Wine                                                        (build-mingw/)
#   oldest    GCC 11 and Clang 13: the test host and the nine plug-ins built  (build-oldest-*/)
# Each part installs the Debian packages it needs.  Every part runs even when an earlier one
# failed; the run fails when any part failed.  MEXHOST_JOBS sets the parallel jobs of the builds
# and tests (default: all processors).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
parts=(gcc:test_gcc.sh sanitize:test_sanitize.sh clang:test_clang.sh portable:test_portable.sh
       arm64:test_arm64.sh mingw:test_mingw.sh oldest:compile_oldest.sh)

summary=()
passed=0
failed=0
total_start=$SECONDS
for entry in "${parts[@]}"; do
  name=${entry%%:*}
  script=${entry#*:}
  echo "== part $name: scripts/$script"
  start=$SECONDS
  if bash "$root/scripts/$script"; then
    result=passed
    passed=$((passed + 1))
  else
    result=FAILED
    failed=$((failed + 1))
  fi
  summary+=("$(printf '%-9s %-7s %5d s' "$name" "$result" $((SECONDS - start)))")
  echo "== part $name: $result"
done

echo "== summary"
printf '%s\n' "${summary[@]}"
printf '%-17s %5d s\n' "total" $((SECONDS - total_start))
echo "parts: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
