#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), and runs every test;
# before the build, clang checks the lock annotations (thread-safety.sh).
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
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="$debug_flags" -DCMAKE_C_FLAGS_DEBUG="$debug_flags" \
  -DNODE_SANITIZE=ON -DNODE_WERROR=ON -DNODE_BUILD_TESTS=ON "${launcher[@]}"

# Lock annotations, checked by clang before the long build.
"$root/scripts/thread-safety.sh" "$build"

cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
