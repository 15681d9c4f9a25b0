#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), and runs every test;
# before the build, clang checks the lock annotations and the discarded
# results of file operations (clang-checks.sh);
# a second build in build/test-scalar runs the dsp and text tests on the
# scalar code the device runs.
#   scripts/test.sh            build in build/test and run all tests
#   BUILD_DIR=... scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
node_install_packages "${NODE_BUILD_PACKAGES[@]}"

# The include order between subsystems and base areas.
"$root/scripts/check-layers.sh"

build=${BUILD_DIR:-$root/build/test}
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Full debug information without variable-location tracking: sanitizer
# reports keep their file, line and types, and the build takes about a
# third less time.
debug_flags="-O1 -g -fno-var-tracking-assignments"
configure() {
  cmake -S "$root" -B "$1" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="$debug_flags" -DCMAKE_C_FLAGS_DEBUG="$debug_flags" \
    -DNODE_SANITIZE=ON -DNODE_WERROR=ON -DNODE_BUILD_TESTS=ON "${launcher[@]}" "${@:2}"
}
configure "$build"

# Lock annotations and discarded file results, checked by clang before the
# long build.
"$root/scripts/clang-checks.sh" "$build"

cmake --build "$build" -j "$jobs"

# The device's code: a second, small build in which the routines that have
# vector lanes, 64-bit word runs or 128-bit products on this host take the
# scalar forms the 32-bit ARM device runs (NODE_SCALAR_ONLY); only the dsp
# tests and the text, number and JSON tests.
scalar=${SCALAR_BUILD_DIR:-$build-scalar}
scalar_tests=(test_dsp test_base_scalar)
configure "$scalar" -DNODE_SCALAR_ONLY=ON
cmake --build "$scalar" -j "$jobs" --target "${scalar_tests[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)
labels=$(IFS='|'; echo "${scalar_tests[*]}")
(cd "$scalar" && ctest --output-on-failure -j "$jobs" --timeout 600 -L "^($labels)\$")
