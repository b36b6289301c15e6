#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.  The platform
# parts of the tests (scripts/test_clang.sh, test_arm64.sh, test_mingw.sh) install their
# compilers and emulators themselves.
set -euo pipefail
"$(dirname "$0")/install_packages.sh" cmake g++ make pkg-config googletest libgtest-dev \
  libbenchmark-dev libopenblas-dev libxc-dev octave liboctave-dev
