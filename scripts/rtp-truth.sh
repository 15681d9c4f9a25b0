#!/usr/bin/env bash
# Reads our RTP with other implementations: a PCM tone sent by the RTP
# sender over 127.0.0.1 is captured with dumpcap, dissected by tshark (the
# header fields of every packet and its stream analysis) and its payload,
# extracted by tshark, is read by sox and compared with the tone; the stream
# transceiver's own stream is dissected the same way; and ffmpeg's RTP muxer
# sends a tone (PCM and Opus) to our receiver. The tests live in tests/rtp
# (RtpOutsideTruthTest, FfmpegTruthTest) and skip in CI, which cannot
# capture on the loopback interface; this script builds the RTP tests in
# Release in build/truth and prints their figures. It needs the rights to
# capture (root, or dumpcap's capabilities).
#   scripts/rtp-truth.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
node_install_packages "${NODE_BUILD_PACKAGES[@]}" "${NODE_CAPTURE_PACKAGES[@]}"

build=${BUILD_DIR:-$root/build/truth}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNODE_BUILD_TESTS=ON \
  "${launcher[@]}"
cmake --build "$build" --target test_rtp -j "${JOBS:-$(nproc)}"
NODE_RTP_OUTSIDE_TRUTH=1 "$build/tests/rtp/test_rtp" --gtest_filter='RtpOutsideTruthTest.*:FfmpegTruthTest.*'
