#!/usr/bin/env bash
# Checks that benchmark programs end on SIGTERM and on SIGINT while they
# run, as a time limit or Ctrl-C needs. Each program runs its benchmarks
# three times each; once it has reported its first one (its process
# environment is built by then) it gets the signal, while the next ones
# run, and must end by that signal within LIMIT seconds (default 30).
#   scripts/bench-signals.sh                      bench_server and bench_rtp of build/bench
#   BUILD_DIR=build/bench scripts/bench-signals.sh net_udp worker
# Build them first (scripts/bench.sh, or cmake --build build/bench --target
# bench_server bench_rtp). Exits non-zero when a program did not end so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build/bench}")
limit=${LIMIT:-30}
# How long a program may take to report its first result.
patience=${PATIENCE:-120}
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(server rtp)

failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "${names[@]}"; do
  program="$build/bench/bench_$name"
  [ -x "$program" ] || { echo "bench_$name: not built in $build" >&2; failed=1; continue; }
  for signal in TERM INT; do
    out="$work/$name-$signal.out"
    # Started as a shell starts a program in the foreground: a background
    # job of a script would ignore SIGINT.
    env --default-signal=INT,TERM "$program" --benchmark_repetitions=3 \
      --benchmark_min_time=0.05 >"$out" 2>&1 &
    pid=$!
    for ((tenth = 0; tenth < patience * 10; tenth++)); do
      grep -q '^BM_' "$out" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if ! grep -q '^BM_' "$out"; then
      echo "bench_$name: no result within $patience s; its output:" >&2
      cat "$out" >&2
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      failed=1
      continue
    fi
    kill -"$signal" "$pid"
    for ((tenth = 0; tenth < limit * 10; tenth++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "bench_$name: still running $limit s after SIG$signal" >&2
      kill -KILL "$pid"
      wait "$pid" 2>/dev/null || true
      failed=1
      continue
    fi
    status=0
    wait "$pid" || status=$?
    expected=$((128 + $(kill -l "$signal")))
    if [ "$status" -ne "$expected" ]; then
      echo "bench_$name: exit status $status after SIG$signal, not $expected (ended by it)" >&2
      tail -5 "$out" >&2
      failed=1
      continue
    fi
    echo "bench_$name: ended by SIG$signal"
  done
done
exit "$failed"
