#!/usr/bin/env bash
# Fails, naming the places, when a C++ file of the tree is not laid out as
# clang-format lays it out under .clang-format. scripts/format.sh mends them.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
