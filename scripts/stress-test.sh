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
#                                             test program of the tree at once, no ctest,
#                                             each within the ctest time limits of the
#                                             cases its tests are in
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

# The time limit of each test program under FILTER: the sum of the ctest
# time limits (TIMEOUT) of the cases that hold the tests it selects, which
# ctest would give them one case at a time; it runs them one after the
# other. 600 s (ctest's own limit in scripts/test.sh) for a program without
# a selected test in a case. Lines "<seconds> <program>".
filtered_limits() {
  (cd "$build" && ctest --show-only=json-v1) | python3 -c '
import fnmatch, json, subprocess, sys, os
cases = json.load(sys.stdin)["tests"]
for program in sys.argv[2:]:
    listing = subprocess.run([program, "--gtest_list_tests", "--gtest_filter=" + sys.argv[1]],
                             cwd=os.path.dirname(program), capture_output=True, text=True).stdout
    selected, suite = [], ""
    for line in listing.splitlines():
        line = line.split("  #")[0]
        if not line.startswith(" ") and line.endswith("."):
            suite = line
        elif line.startswith("  ") and suite:
            selected.append(suite + line.strip())
    limit = 0
    for case in cases:
        command = case.get("command", [])
        if os.path.realpath(program) not in map(os.path.realpath, command):
            continue
        properties = {p["name"]: p["value"] for p in case.get("properties", [])}
        patterns = [a[len("--gtest_filter="):].split(":") for a in command
                    if a.startswith("--gtest_filter=")]
        patterns = patterns[0] if patterns else ["*"]
        if any(fnmatch.fnmatchcase(t, p) for t in selected for p in patterns):
            limit += int(properties.get("TIMEOUT", 600))
    print(limit or 600, program)
' "$filter" "$@"
}

# With FILTER: every test program runs the tests it names, all at once, in
# its own folder as under ctest, within its limit (filtered_limits); a
# program that fails is marked as ctest marks a case, followed by its
# output.
run_filtered() {
  local pids=() programs=() program limit limits failed=0 found=()
  for program in "$build"/tests/*/test_*; do
    [ -f "$program" ] && [ -x "$program" ] && found+=("$program")
  done
  [ ${#found[@]} -gt 0 ] || { echo "no test program in $build/tests"; return 1; }
  limits=$(filtered_limits "${found[@]}") || { echo "the time limits could not be had"; return 1; }
  while read -r limit program; do
    (cd "$(dirname "$program")" && nice -n "$niceness" timeout "$limit" "$program" \
      --gtest_filter="$filter" >"$program.stress.log" 2>&1) &
    pids+=($!)
    programs+=("$program")
  done <<<"$limits"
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
