#!/usr/bin/env bash
# Package lists shared by the set-up scripts, and an installer that only
# touches apt when something is missing.

# Programs and data the tests use: peers, output checkers, time-zone rules,
# TLS peers, reference encoders and media tools, fault injection, namespaces,
# image tools, the bitmap fonts the panel's font sheets are made from, and
# SQLite with its command line for the element model's row loader (host
# only: without it those tests skip).
NODE_TEST_TOOL_PACKAGES=(
  python3 python3-numpy python3-scipy socat sox jq tzdata openssl gnutls-bin lame twolame mpg123 ffmpeg strace
  id3v2 eyed3 python3-mutagen
  iproute2 util-linux imagemagick netpbm xfonts-base xfonts-terminus sqlite3 libsqlite3-dev
)

# Libraries the program and its tests link, without architecture.
NODE_LIB_PACKAGES=(
  libgtest-dev libgmock-dev libssl-dev libopus-dev libsoxr-dev libmp3lame-dev libtwolame-dev
  libspandsp-dev libboost-dev libboost-system-dev
)

# Checks the test script runs besides the build: clang's thread-safety analysis.
NODE_CHECK_PACKAGES=(clang)

# Needed to configure and compile the tests on the host (SQLite's headers
# decide at configure time whether the row loader's tests are built;
# python3 runs the layer check before the compile; lld links them).
NODE_COMPILE_PACKAGES=(cmake ninja-build g++ lld pkg-config python3 "${NODE_LIB_PACKAGES[@]}" libsqlite3-dev)

# Needed to build and test on the host.
NODE_BUILD_PACKAGES=("${NODE_COMPILE_PACKAGES[@]}" "${NODE_TEST_TOOL_PACKAGES[@]}"
  "${NODE_CHECK_PACKAGES[@]}")

# Needed to build the program and run it on the simulated board with its
# peers (scripts/run.sh); the peers are python3.
NODE_RUN_PACKAGES=(cmake ninja-build g++ pkg-config "${NODE_LIB_PACKAGES[@]}" python3)

# The same libraries for the armhf cross build.
NODE_ARMHF_PACKAGES=("${NODE_LIB_PACKAGES[@]/%/:armhf}")

# The cross build's own tools besides NODE_ARMHF_PACKAGES: the toolchain,
# qemu-user, the armhf C library (with the iconv modules the text tests
# compare with), and dpkg-dev to unpack Debian's source
# package of libsoxr (scripts/armhf-libsoxr.sh).
NODE_CROSS_PACKAGES=(cmake ninja-build crossbuild-essential-armhf qemu-user libc6:armhf dpkg-dev xz-utils)

# Plots of the measuring scripts outside CI (scripts/audio-truth.sh).
NODE_PLOT_PACKAGES=(python3-numpy python3-scipy python3-matplotlib)

# Needed only by the benchmarks (their peers and baselines).
NODE_BENCH_PACKAGES=(
  libbenchmark-dev nlohmann-json3-dev rapidjson-dev libspdlog-dev libswresample-dev libswscale-dev
  libspeexdsp-dev libsamplerate0-dev python3-dev rt-tests
)

# Needed only by scripts/rtp-truth.sh (capture, RTP dissection, a foreign RTP sender).
NODE_CAPTURE_PACKAGES=(tshark ffmpeg)

# Needed only by the fuzz targets (scripts/fuzz.sh).
NODE_FUZZ_PACKAGES=(clang libclang-rt-dev)

node_missing_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  echo "${missing[@]}"
}

node_install_packages() {
  local missing
  missing=$(node_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing: $missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # One update per script: an installer started later from the same shell
  # (test.sh's second one, in the background) reuses it.
  if [ -z "${NODE_APT_UPDATED:-}" ]; then
    $sudo apt-get update -qq
    export NODE_APT_UPDATED=1
  fi
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq --no-install-recommends $missing
}
