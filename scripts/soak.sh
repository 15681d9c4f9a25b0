#!/usr/bin/env bash
# A long run of the device outside CI: node_main (Release, built as
# scripts/run.sh builds it) on the simulated board with its sample clock
# 100 ppm off the server peer's, streaming 17 channels both ways with the
# board's outputs looped back to its inputs, the panel simulator on its
# line; the server peer closes the connection every four minutes and sends
# its malformed units every ten (tools/soak/soak_run.py).
# At the end it prints the report: resident memory and descriptors over
# time, the stretch buffer's fill against its target, the ratio it applied,
# its underflows and overflows, clicks at the peer, reconnects, CPU per
# hour; and draws fill.png, ratio.png and rss.png.
#   scripts/soak.sh                 one hour
#   scripts/soak.sh 600             ten minutes
#   SOAK_OUT=/tmp/soak SOAK_ARGS="--ppm -100 --reconnect 120" scripts/soak.sh 1800
# The device runs in build/soak/device, the results go to build/soak/result
# (SOAK_OUT); BUILD_DIR picks the build folder (build/run), JOBS its jobs.
# Ctrl-C ends the run early with the report of what ran.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
# shellcheck source=device-program.sh
source "$root/scripts/device-program.sh"
node_install_packages "${NODE_RUN_PACKAGES[@]}" "${NODE_PLOT_PACKAGES[@]}"

seconds=${1:-3600}
build=${BUILD_DIR:-$root/build/run}
work=$root/build/soak/device
out=${SOAK_OUT:-$root/build/soak/result}
node_build_device_program "$root" "$build" "$work"
mkdir -p "$out"
# The distribution's interpreter, which has matplotlib for the curves.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
# shellcheck disable=SC2086
exec "$python" "$root/tools/soak/soak_run.py" --folder "$work" --out "$out" --seconds "$seconds" \
  ${SOAK_ARGS:-}
