#!/usr/bin/env bash
# Builds one libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for the given number of seconds.
#   scripts/fuzz.sh json_parser 600
#   scripts/fuzz.sh json_stream_parser 600
# The corpus grows in build/fuzz/corpus/<target>, seeded from
# fuzz/corpus/<target>; a crash leaves its input in build/fuzz/crashes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
node_install_packages "${NODE_BUILD_PACKAGES[@]}" "${NODE_FUZZ_PACKAGES[@]}"

target=${1:?"usage: scripts/fuzz.sh <target> [seconds]"}
seconds=${2:-60}
build=${BUILD_DIR:-$root/build/fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DNODE_BUILD_TESTS=OFF -DNODE_BUILD_FUZZ=ON
cmake --build "$build" --target "fuzz_$target" -j "${JOBS:-$(nproc)}"

corpus="$build/corpus/$target"
mkdir -p "$corpus" "$build/crashes"
seeds=()
[ -d "$root/fuzz/corpus/$target" ] && seeds=("$root/fuzz/corpus/$target")
# A target's own dictionary (fuzz/<target>.dict) when it has one; else the
# JSON tokens for the targets that read JSON text, and none for the others:
# binary parsers and fixed-layout texts gain nothing from JSON tokens but
# inputs that stop at their first check.
dict=()
if [ -f "$root/fuzz/$target.dict" ]; then
  dict=(-dict="$root/fuzz/$target.dict")
else
  case "$target" in
    json_* | element_json | device_records) dict=(-dict="$root/fuzz/json.dict") ;;
  esac
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# In the background only to know its process id: a target's scratch files
# carry it, and one that ends well leaves none behind.
"$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 \
  -artifact_prefix="$build/crashes/" "${dict[@]}" "$corpus" "${seeds[@]}" &
pid=$!
trap 'kill "$pid" 2>/dev/null' INT TERM
status=0
wait "$pid" || status=$?
# A signal's trap ends the wait before the target has ended: its files are
# looked for once it has.
while kill -0 "$pid" 2>/dev/null; do
  status=0
  wait "$pid" || status=$?
done
trap - INT TERM
# However the run ended: an end that runs none of the target's code (a
# crash, a timeout, the memory limit, SIGKILL) leaves the files it had.
mapfile -t left < <(find /dev/shm /tmp -maxdepth 1 -name "fuzz_*.$pid.*" 2>/dev/null)
if [ "${#left[@]}" -ne 0 ]; then
  echo "fuzz_$target left its scratch files behind (removed now):" >&2
  printf '%s\n' "${left[@]}" >&2
  rm -f -- "${left[@]}"
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
