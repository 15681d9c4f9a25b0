#!/usr/bin/env bash
# Reconnect churn outside CI: node_main (Release, built as scripts/run.sh
# builds it) against the server peer on all four of its connections, the
# peer ending every link 5 to 7 seconds after accepting it, so that the
# device reopens each link at once while the others are up
# (tools/soak/churn_run.py). At the end it prints how many links there
# were, those whose first unit is not "login", the connection-state reports
# that name their own link as down, and the resident memory and descriptors
# over the run; the status is 0 when all of that holds.
#   scripts/churn.sh                15 minutes
#   scripts/churn.sh 60             one minute
#   CHURN_ARGS="--lifetime 5,5.5" scripts/churn.sh 1800
#   CHURN_ARGS="--links 100" scripts/churn.sh 600   the first 100 links
# The device runs in build/churn/device, the results go to
# build/churn/result (CHURN_OUT); BUILD_DIR picks the build folder
# (build/run), JOBS its jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
# shellcheck source=device-program.sh
source "$root/scripts/device-program.sh"
node_install_packages "${NODE_RUN_PACKAGES[@]}"

seconds=${1:-900}
build=${BUILD_DIR:-$root/build/run}
work=$root/build/churn/device
out=${CHURN_OUT:-$root/build/churn/result}
node_build_device_program "$root" "$build" "$work"
mkdir -p "$out"
# shellcheck disable=SC2086
exec python3 "$root/tools/soak/churn_run.py" --folder "$work" --out "$out" --seconds "$seconds" \
  ${CHURN_ARGS:-}
