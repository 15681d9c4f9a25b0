#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (all, or those named).
#   scripts/bench.sh                 run every benchmark program
#   scripts/bench.sh json md5        run bench_json and bench_md5 only
#   BENCH_ARGS=--benchmark_filter=Parse scripts/bench.sh json
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
node_install_packages "${NODE_BUILD_PACKAGES[@]}" "${NODE_BENCH_PACKAGES[@]}"

build=${BUILD_DIR:-$root/build/bench}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DNODE_BUILD_TESTS=OFF -DNODE_BUILD_BENCH=ON "${launcher[@]}"
cmake --build "$build" -j "$(nproc)"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for b in "$build"/bench/bench_*; do [ -x "$b" ] && names+=("${b##*/bench_}"); done
fi
for n in "${names[@]}"; do
  echo "=== bench_$n"
  # shellcheck disable=SC2086
  "$build/bench/bench_$n" ${BENCH_ARGS:-}
done
