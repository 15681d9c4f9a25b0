#!/usr/bin/env bash
# Runs an already built test tree several times while every processor is
# kept busy, to find tests that pass on a quiet machine only (sleeps that
# order threads, time or CPU budgets). Not part of CI: a run takes as long
# as the whole suite on a loaded machine.
#   scripts/stress-test.sh                    build/test, 5 runs, ctest -j 4 x processors
#   RUNS=3 JOBS=16 BUILD_DIR=build/dev scripts/stress-test.sh
#   scripts/stress-test.sh -L test_net        extra arguments go to ctest
#   BUSY=5 scripts/stress-test.sh -R 'test_core/3'   a few cases at load 5 x processors
#   FILTER='StopDeadline.*:UdpSockAutoTest.Opens*' scripts/stress-test.sh
#                                             only those tests (a gtest filter), each
#                                             test program of the tree at once, no ctest
# BUSY busy loops per processor (default 1) and the tests run at the same
# niceness (NICE, default 10), so that the machine's other work keeps its
# share. A few cases load the machine little by themselves: BUSY makes up
# the rest. It prints the load average and the failed cases of each run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Absolute: the runs change into it and write their logs there.
build=$(realpath -m "${BUILD_DIR:-$root/build/test}")
runs=${RUNS:-5}
jobs=${JOBS:-$(($(nproc) * 4))}
niceness=${NICE:-10}
per_processor=${BUSY:-1}
filter=${FILTER:-}
[ -f "$build/CTestTestfile.cmake" ] || { echo "no test tree in $build" >&2; exit 2; }

busy=()
stop_busy() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true; }
trap stop_busy EXIT
for _ in $(seq $(($(nproc) * per_processor))); do
  nice -n "$niceness" bash -c 'while :; do :; done' &
  busy+=($!)
done

# With FILTER: every test program runs the tests it names, all at once, in
# its own folder as under ctest; a program that fails is marked as ctest
# marks a case, followed by its output.
run_filtered() {
  local pids=() programs=() program failed=0
  for program in "$build"/tests/*/test_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    (cd "$(dirname "$program")" && nice -n "$niceness" timeout 600 "$program" \
      --gtest_filter="$filter" >"$program.stress.log" 2>&1) &
    pids+=($!)
    programs+=("$program")
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" && continue
    failed=1
    echo "${programs[$i]##*/} ***Failed"
    cat "${programs[$i]}.stress.log"
  done
  return "$failed"
}

status=0
for run in $(seq "$runs"); do
  log="$build/stress-run-$run.log"
  start=$(date +%s)
  if [ -n "$filter" ]; then
    run_filtered >"$log" 2>&1 || status=1
  else
    (cd "$build" && nice -n "$niceness" ctest -j "$jobs" --timeout 600 --output-on-failure "$@" >"$log" 2>&1) || status=1
  fi
  echo "run $run: $(($(date +%s) - start)) s, load average $(cut -d' ' -f1-3 /proc/loadavg)," \
    "$(grep -c '\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception' "$log" || true) failed (log: $log)"
  grep -E '\*\*\*(Failed|Timeout|Exception)|^\[  FAILED  \].*ms\)' "$log" || true
done
exit "$status"
