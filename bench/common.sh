# Sourced by the bench/NAME scripts: a Release build in build-release/, the
# --quick flag, a first line naming the processor's features, and each
# comparison line ended with the processor and the load (machine_notes).
# Usage: . "$(dirname "$0")/common.sh" "$@"
set -euo pipefail
cd "$(dirname "$0")/.."
QUICK=0
[ "${1:-}" = "--quick" ] && QUICK=1
BENCH_BUILD=${BENCH_BUILD:-build-release}
cmake -S . -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANE_TESTS=OFF >/dev/null
cmake --build "$BENCH_BUILD" >/dev/null
. bench/lib/cpu-features.sh
cpu_features
exec > >(machine_notes "$(cut -d' ' -f1 /proc/loadavg)")
