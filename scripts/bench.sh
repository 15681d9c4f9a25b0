#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (all, or those named).
#   scripts/bench.sh                 run every benchmark program
#   scripts/bench.sh json md5        run bench_json and bench_md5 only
#   BENCH_ARGS=--benchmark_filter=Parse scripts/bench.sh json
#   BENCH_CPUS=2,3 JOBS=3 scripts/bench.sh net   other cores; three build jobs
# Each program runs pinned to two cores (BENCH_CPUS, default 0,1) with five
# repetitions reported as mean, median and deviation unless BENCH_ARGS says
# otherwise; the load average is printed before each program, since the
# figures of a shared machine mean little without it.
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
cmake --build "$build" -j "${JOBS:-$(nproc)}"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for b in "$build"/bench/bench_*; do [ -x "$b" ] && names+=("${b##*/bench_}"); done
fi
cpus=${BENCH_CPUS:-0,1}
args=${BENCH_ARGS:---benchmark_repetitions=5 --benchmark_report_aggregates_only=true}
for n in "${names[@]}"; do
  echo "=== bench_$n (cpus $cpus; load average $(cut -d' ' -f1-3 /proc/loadavg))"
  # shellcheck disable=SC2086
  taskset -c "$cpus" "$build/bench/bench_$n" $args
done
