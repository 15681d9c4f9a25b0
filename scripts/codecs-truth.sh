#!/usr/bin/env bash
# Runs the codecs against outside implementations: ffmpeg's G.726 coders
# at every bit rate and packing, ffmpeg's libopus encoder and its Opus
# decoder, with sox measuring every signal-to-noise ratio; MPEG audio files
# of the lame and twolame programs and ffmpeg against mpg123's decoding, and
# our MPEG encodings played by mpg123 and described by ffprobe. The tests
# live in tests/codecs (OutsideTruthTest, MpegOutsideTruthTest) and skip in
# CI, where their peer runs would take too long; this script builds the
# codec tests in Release in build/truth and prints their figures.
#   scripts/codecs-truth.sh
#   JOBS=3 scripts/codecs-truth.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
node_install_packages "${NODE_BUILD_PACKAGES[@]}"

build=${BUILD_DIR:-$root/build/truth}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNODE_BUILD_TESTS=ON \
  "${launcher[@]}"
cmake --build "$build" --target test_codecs -j "${JOBS:-$(nproc)}"
NODE_CODECS_OUTSIDE_TRUTH=1 "$build/tests/codecs/test_codecs" --gtest_filter='OutsideTruthTest.*:MpegOutsideTruthTest.*'
