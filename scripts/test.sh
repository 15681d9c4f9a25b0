#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), and runs every test;
# beside them a second build in build/test-scalar makes and runs the dsp and
# text tests on the scalar code the device runs, and, at low priority, clang
# checks the lock annotations and the discarded results of file operations
# (clang-checks.sh).
#   scripts/test.sh            build in build/test and run all tests
#   BUILD_DIR=... scripts/test.sh
# It ends with the main run's summary (passed share, failed cases), after the
# clang checks' and the scalar build's logs; the exit status is not zero
# when any of the three failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
# What the compile needs first; the tools the tests run (peers, reference
# tools, clang for the checks) install in the background while it compiles:
# on a fresh machine most of an install is download and unpacking, which
# the compile does not wait for. The tests wait for it.
node_install_packages "${NODE_COMPILE_PACKAGES[@]}"
install_log=$(mktemp)
node_install_packages "${NODE_BUILD_PACKAGES[@]}" >"$install_log" 2>&1 &
installer=$!
trap 'wait "$installer" 2>/dev/null || true' EXIT

# The include order between subsystems and base areas.
"$root/scripts/check-layers.sh"

build=${BUILD_DIR:-$root/build/test}
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Line tables only: sanitizer reports keep their files and lines, and the
# build is lighter than with full debug information. The test programs
# build at -Og: their own code is glue around the libraries (built at -O1),
# and -Og compiles them in about two thirds of the time while keeping their
# run time close to -O1 (-O0 would triple it). The test programs' own stack
# variables are not checked for use after their scope (the libraries' are):
# that instrumentation made up a seventh of their compile time.
# The libraries build as unity builds too (NODE_UNITY, forty files per
# unit): the same code, with each header parsed and each inline function
# compiled once per unit instead of once per file, which more than halves
# their compile time. The ThreadSanitizer build, without it, still
# compiles every file alone.
# The programs link with lld: a sanitized test program of 130 MB links in a
# third of the time the default linker takes.
debug_flags="-O1 -g1"
configure() {
  cmake -S "$root" -B "$1" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DNODE_UNITY=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_CXX_FLAGS_DEBUG="$debug_flags" -DCMAKE_C_FLAGS_DEBUG="$debug_flags" \
    -DNODE_TEST_CXX_FLAGS="-Og -fno-sanitize-address-use-after-scope" \
    -DNODE_SANITIZE=ON -DNODE_WERROR=ON -DNODE_BUILD_TESTS=ON "${launcher[@]}" "${@:2}"
}
configure "$build"

# AddressSanitizer keeps freed memory out of use for 64 MB of later frees
# (its own default on 32-bit targets such as the device, against 256 MB on
# this host): a use after free is still caught while the block waits there,
# and a test process no longer faults in a quarter of a gigabyte of fresh
# pages, kernel time that grew with every test process running at once.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The device's code: a second, small build in which the routines that have
# vector lanes, 64-bit word runs or 128-bit products on this host take the
# scalar forms the 32-bit ARM device runs (NODE_SCALAR_ONLY), with only the
# dsp tests and the text, number and JSON tests, which it then runs. Its
# compiles form a chain (the base library, then dsp, then the dsp tests),
# which alone would leave a processor idle, so it runs beside the main
# build, one compile at a time and at the same priority: run after the main
# build, or below its priority, the chain came last and ran alone at the
# end. Its tests wait for the test tools' install.
scalar=${SCALAR_BUILD_DIR:-$build-scalar}
scalar_tests=(test_dsp test_base_scalar)
configure "$scalar" -DNODE_SCALAR_ONLY=ON
scalar_log="$scalar/scalar-jobs.log"
tools_ready="$scalar/test-tools-installed"
rm -f "$tools_ready"
labels=$(IFS='|'; echo "${scalar_tests[*]}")
bash -c 'cmake --build "$1" -j "$3" --target "${@:6}" || exit
  until [ -e "$2" ]; do sleep 1; done
  cd "$1" && ctest --output-on-failure -j "$4" --timeout 600 -L "^($5)\$"' \
  scalar-jobs "$scalar" "$tools_ready" 1 "$((jobs * 2))" "$labels" "${scalar_tests[@]}" \
  >"$scalar_log" 2>&1 &
scalar_jobs=$!

# clang's check of the lock annotations and of discarded file results needs
# only the configured build's compile commands and clang, which the
# background install brings. It starts once that install has ended, at the
# lowest priority: its units are many and short, so it fills what the main
# build leaves idle (its last links) and then what the tests leave idle,
# and leaves no long tail.
clang_log="$build/clang-checks.log"
nice -n 19 bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
  exec "$2/scripts/clang-checks.sh" "$3"' clang-checks "$installer" "$root" "$build" \
  >"$clang_log" 2>&1 &
clang_checks=$!
# Never leave the installer half-way: a failed build still waits for it.
trap 'kill "$scalar_jobs" "$clang_checks" 2>/dev/null || true; wait "$installer" 2>/dev/null || true' EXIT

cmake --build "$build" -j "$jobs"

install_status=0
wait "$installer" || install_status=$?
cat "$install_log"
rm -f "$install_log"
if [ "$install_status" -ne 0 ]; then
  echo "test.sh: installing the test tools failed (exit $install_status)" >&2
  exit "$install_status"
fi
touch "$tools_ready"
trap 'kill "$scalar_jobs" "$clang_checks" 2>/dev/null || true' EXIT

# Twice as many test processes as processors: most of them wait on timers,
# sockets and peer processes most of the time.
test_jobs=$((jobs * 2))

# Its output is kept, so that its summary comes last again below: the scalar
# build's own "100% tests passed" and the clang checks' log come after it.
main_log="$build/ctest-main.log"
status=0
(cd "$build" && ctest --output-on-failure -j "$test_jobs" --timeout 600) 2>&1 | tee "$main_log" ||
  status=$?

# The tests are over: what is left of the clang checks is the run's tail,
# no idle time to fill any more. It goes on at the script's own priority
# where the system allows that (raising a priority takes the privilege to):
# beside work at ordinary priority that keeps a machine busy, the lowest
# priority held it for hours.
process_tree() {
  local pids=("$1") i=0 stat line rest
  while ((i < ${#pids[@]})); do
    for stat in /proc/[0-9]*/stat; do
      read -r line <"$stat" 2>/dev/null || continue
      rest=${line##*) }
      rest=${rest#* }
      [ "${rest%% *}" = "${pids[i]}" ] && pids+=("${line%% *}")
    done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}
if kill -0 "$clang_checks" 2>/dev/null && command -v renice >/dev/null; then
  # shellcheck disable=SC2046
  renice -n "$(nice)" -p $(process_tree "$clang_checks") >/dev/null 2>&1 || true
fi
side_status=0
wait "$clang_checks" || side_status=$?
cat "$clang_log"
scalar_status=0
wait "$scalar_jobs" || scalar_status=$?
trap - EXIT
cat "$scalar_log"
if ((side_status != 0)); then
  echo "the clang checks failed" >&2
  status=$side_status
fi
if ((scalar_status != 0)); then
  echo "the scalar build or its tests failed" >&2
  status=$scalar_status
fi
# The main run's summary, without the times per label: the passed share,
# the failed cases, the total time.
echo "=== the main test run (ctest in $build; whole output in $main_log):"
awk '/tests passed, /{on = 1} /^Label Time Summary:/{label = 1} label && /^$/{label = 0; next}
  on && !label' "$main_log" | grep . || echo "(no summary: ctest ended before it)"
exit "$status"
