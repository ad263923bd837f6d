#!/usr/bin/env bash
# Builds and runs every test suite, then every benchmark on its quick size.
# The build folder is build/ (or $BUILD_DIR), as for scripts/build.sh; the
# arguments go to CMake (-DNORVANE_TSAN_TESTS=ON adds the ThreadSanitizer
# suites).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
BUILD_DIR=$build scripts/build.sh "$@"
ctest --test-dir "$build" --output-on-failure -j2 --timeout 300
for bench in bench/*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $bench --quick"
  "$bench" --quick
done
