#!/usr/bin/env bash
# Measures the audio engine from outside, in a Release build of the audio
# tests in build/truth:
#  - the capture filters: a sox sweep (50 Hz to 7 kHz, 48 kHz) through the
#    simulated capture path (DMA blocks, input gain, the filtering 48 -> 16
#    kHz resampler) against scipy.signal.freqz of the stored filter bank's
#    sections (AudioFilterTruthTest); prints the largest difference in dB;
#  - the clock servo pulling in an oscillator 20 ppm fast and one 50 ppm
#    slow (QuartzServoTest), drawn as a PNG.
# The results go to build/truth/audio (or $OUT); BUILD_DIR picks another
# build folder.
#   scripts/audio-truth.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
node_install_packages "${NODE_BUILD_PACKAGES[@]}" "${NODE_PLOT_PACKAGES[@]}"

build=${BUILD_DIR:-$root/build/truth}
out=${OUT:-$build/audio}
mkdir -p "$out"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# A build folder already set up (BUILD_DIR=build/dev, say) keeps its own
# configuration.
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DNODE_BUILD_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build "$build" --target test_audio -j "${JOBS:-$(nproc)}"
# The distribution's interpreter, which has numpy, scipy and matplotlib.
python=/usr/bin/python3

sox -n -r 48000 -c 1 -b 32 -e floating-point -t raw "$out/sweep.f32" synth 8 sine 50-7000 vol 0.5 pad 0 0.25
NODE_AUDIO_FILTER_TRUTH="$out" "$build/tests/audio/test_audio" --gtest_filter='AudioFilterTruthTest.*'
"$python" - "$out" <<'EOF'
import sys
import numpy as np
from scipy import signal
out = sys.argv[1]
x = np.fromfile(out + "/sweep.f32", dtype=np.float32).astype(np.float64)
y = np.fromfile(out + "/captured.f32", dtype=np.float32).astype(np.float64)
n = min(len(x) // 3, len(y))
best = None
# The resampler keeps one sample of each group of three: try each phase.
for phase in range(3):
    xd = x[phase::3][:n]
    X = np.fft.rfft(xd)
    Y = np.fft.rfft(y[:n])
    f = np.fft.rfftfreq(n, 1.0 / 16000)
    strong = (np.abs(X) > np.abs(X).max() * 0.02) & (f >= 100) & (f <= 6800)
    measured = 20 * np.log10(np.abs(Y[strong]) / np.abs(X[strong]))
    h = np.ones(strong.sum(), dtype=complex)
    for line in open(out + "/sections.txt"):
        b0, b1, b2, a1, a2 = map(float, line.split())
        _, hs = signal.freqz([b0, b1, b2], [1.0, a1, a2], worN=f[strong], fs=48000)
        h *= hs
    expected = 20 * np.log10(np.abs(h))
    diff = np.abs(measured - expected)
    if best is None or np.median(diff) < np.median(best[0]):
        best = (diff, f[strong], measured, expected)
diff, freqs, measured, expected = best
print("filter truth: %d bins 100 Hz..6.8 kHz, largest difference %.4f dB at %.0f Hz, median %.4f dB"
      % (len(diff), diff.max(), freqs[diff.argmax()], np.median(diff)))
for probe in (300, 1000, 3000, 5000, 6500):
    i = np.argmin(np.abs(freqs - probe))
    print("  %5.0f Hz: measured %+.3f dB, freqz %+.3f dB" % (freqs[i], measured[i], expected[i]))
sys.exit(0 if diff.max() <= 0.1 else 1)
EOF

AUDIO_SERVO_TRACE="$out/servo.csv" "$build/tests/audio/test_audio" \
  --gtest_filter='QuartzServoTest.AFastAndASlowOscillatorArePulledIn'
"$python" - "$out" <<'EOF'
import sys
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
out = sys.argv[1]
runs = {}
for line in open(out + "/servo.csv"):
    run, step, ppm, code = line.split(",")
    runs.setdefault(float(run), []).append((int(step), float(ppm), int(code)))
fig, axes = plt.subplots(2, 1, figsize=(9, 7), sharex=True)
for run, points in runs.items():
    steps = [p[0] for p in points]
    axes[0].plot(steps, [p[1] for p in points], label="oscillator %+.0f ppm" % run)
    axes[1].plot(steps, [p[2] for p in points], label="oscillator %+.0f ppm" % run)
    print("servo: oscillator %+.0f ppm: error after %d s %+.3f ppm" % (run, steps[-1], points[-1][1]))
axes[0].axhline(0, color="grey", linewidth=0.5)
axes[0].set_ylabel("sample clock error (ppm)")
axes[1].set_ylabel("trim DAC code")
axes[1].set_xlabel("servo steps (1 s each)")
axes[0].legend()
axes[0].set_title("Clock servo pulling in the simulated sample clock")
fig.tight_layout()
fig.savefig(out + "/servo.png", dpi=100)
print("servo: plot in " + out + "/servo.png")
EOF
