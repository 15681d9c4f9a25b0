#!/usr/bin/env bash
# Cross-builds the tree for 32-bit ARM (armhf) and runs every test under
# qemu-user. Sanitizers are off: they do not run under qemu-user.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $sudo dpkg --add-architecture armhf
  $sudo apt-get update -qq
fi
node_install_packages "${NODE_CROSS_PACKAGES[@]}" "${NODE_ARMHF_PACKAGES[@]}" "${NODE_TEST_TOOL_PACKAGES[@]}"

build=${BUILD_DIR:-$root/build/armhf}
# JOBS bounds the build and the test runs on a shared machine; all cores by default.
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
# The program is linked statically and Debian ships libsoxr only as a shared
# library: a static one is built from Debian's source package, once per tree.
"$root/scripts/armhf-libsoxr.sh" "$build/libsoxr"
# A unity build like the tests' (NODE_UNITY): file by file, libraries and
# test programs take 893 compiler runs instead of 59; that every file
# compiles alone is the ThreadSanitizer build's to show.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf-toolchain.cmake" \
  -DCMAKE_PREFIX_PATH="$build/libsoxr" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNODE_UNITY=ON -DNODE_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"
export QEMU_LD_PREFIX=/usr/arm-linux-gnueabihf
# Tests that start this test program again (in a namespace) go through the
# emulator too: the kernel cannot start an armhf program by itself here.
export NODE_TEST_EMULATOR="qemu-arm -L /usr/arm-linux-gnueabihf"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 1200
