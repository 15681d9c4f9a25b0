#!/usr/bin/env bash
# Builds the device program (Release, in its own build folder) and runs it in
# the foreground on the simulated board, its log echoed on the console
# ("--verbose"): it starts, creates or repairs its records and waits.
# Ctrl-C stops it ("Bye").
#   scripts/run.sh                          build in build/run, run in build/run/device
#   RUN_DIR=/tmp/device scripts/run.sh      another working folder
#   NODE_SIM_BOARD_TYPE=1 scripts/run.sh    a setting of the simulated platform (README, Run)
#   JOBS=3 scripts/run.sh                   build jobs (all processors unless set)
#   SERVER_LISTEN=127.0.0.1:15352 ...       where the server peer listens
#   NODE_SIM_PANEL_DEVICE=/dev/pts/7 ...    a panel line of your own (no panel simulator)
# The panel simulator's screen is written to panel.png in the working folder
# whenever it changes; keys go to it through the pipe panel.keys there:
#   echo "key right" > build/run/device/panel.keys
# The working folder is kept between runs, with the device's storage and its
# logs (node_main.logs); remove it for a first start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
node_install_packages "${NODE_RUN_PACKAGES[@]}"

build=${BUILD_DIR:-$root/build/run}
work=${RUN_DIR:-$build/device}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNODE_BUILD_TESTS=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target node_main

# The program's working folder is the folder it lies in: it gets a copy of
# the program with the panel's fonts, and log settings that keep the logs
# there (the default is /var/log) unless it has its own.
mkdir -p "$work"
cp -f "$build/app/node_main" "$work/node_main"
cp -rf "$build/app/resources" "$work/"
settings="$work/node_main.log_settings.json"
[ -f "$settings" ] || echo '{"LogFolderPath": "."}' >"$settings"

# The peers the device talks to start here, and stop once it has ended:
# the server peer, as server A on the device's default address and port,
# answering the login with the demo scenario's "connect" (its lines start
# with "recv", "send", "accept" and "eof").
peers=()
trap 'for p in "${peers[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# The panel board: tools/panel_sim on a pseudo-terminal linked as "panel" in
# the working folder, which the device opens as its panel line. Its screen
# goes to panel.png whenever it changes, its report to panel_sim.log; the
# pipe panel.keys takes its commands (held open here, so that it never
# sees the end of its input).
if [ -z "${NODE_SIM_PANEL_DEVICE:-}" ]; then
  keys="$work/panel.keys"
  [ -p "$keys" ] || { rm -f "$keys"; mkfifo "$keys"; }
  exec 3<>"$keys"
  python3 "$root/tools/panel_sim/panel_sim.py" --link "$work/panel" --png-on-change "$work/panel.png" \
    --keep-running <"$keys" >"$work/panel_sim.log" &
  peers+=($!)
  export NODE_SIM_PANEL_DEVICE="$work/panel"
fi
python3 "$root/tools/server_peer/server_peer.py" --listen "${SERVER_LISTEN:-127.0.0.1:15351}" \
  --scenario "$root/tools/server_peer/demo_scenario.json" --no-commands --duration 86400 &
peers+=($!)

echo "Working folder: $work (storage in storage/, logs in node_main.logs/); Ctrl-C stops the device."
[ -z "${keys:-}" ] || echo "Panel: its screen in $work/panel.png; keys: echo \"key right\" > $keys"
status=0
"$work/node_main" --verbose || status=$?
exit "$status"
