#!/usr/bin/env bash
# Builds the bundle and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build/Norvane.app/Contents/MacOS/Norvane
