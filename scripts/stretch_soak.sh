#!/usr/bin/env bash
# The stretch buffers' long runs, outside CI: four simulated hours of two
# drifting clocks through every kind (seconds of simulated time as the first
# argument, default 14400; its lines are the drift table: every resampling
# kind at 16 and 48 kHz, every engine on both sides at 16 kHz, against
# +-100, +-300 and +-500 ppm; and what a drift costs an hour where no rate
# is measured, sync schemes 0 and 1), then real threads for ten seconds per
# kind (the second argument). Built in Release in build/soak (BUILD_DIR),
# JOBS jobs.
#   scripts/stretch_soak.sh             four hours, ten seconds
#   scripts/stretch_soak.sh 3600 2
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/soak}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNODE_BUILD_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target test_stretch
echo "=== load average $(cut -d' ' -f1-3 /proc/loadavg)"
NODE_STRETCH_SIM_ALL_ENGINES=1 NODE_STRETCH_SIM_SECONDS=${1:-14400} "$build/tests/stretch/test_stretch" --gtest_filter='*TwoClock*'
NODE_STRETCH_THREAD_SECONDS=${2:-10} "$build/tests/stretch/test_stretch" --gtest_filter='StretchBufferThreads.*'
echo "=== load average $(cut -d' ' -f1-3 /proc/loadavg)"
