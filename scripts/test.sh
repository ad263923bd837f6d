#!/usr/bin/env bash
# Builds and runs every test suite, then every benchmark on its quick size.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --test-dir build --output-on-failure -j2 --timeout 300
for bench in bench/*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $bench --quick"
  "$bench" --quick
done
