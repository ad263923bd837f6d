#!/usr/bin/env bash
# Configures and builds the default targets (the bundle, the tools, the tests)
# into build/ (or $BUILD_DIR). CMake's configure output is shown only when
# configuring fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
mkdir -p "$build"
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" \
    >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
cmake --build "$build"
