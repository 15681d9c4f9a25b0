#!/usr/bin/env bash
# Builds the device program (Release, in its own build folder) and runs it on
# the simulated board with its two peers, printing what happens:
#  - tools/server_peer as server A on the device's default address, with the
#    demo scenario: it answers the login with a "connect", streams a tone per
#    channel to the device and measures the audio the device sends back (the
#    simulated board's outputs are looped back to its inputs);
#  - tools/panel_sim as the front panel on a pseudo-terminal, its screen
#    written to panel.png in the working folder whenever it changes.
# The console shows the device's own lines, and from the server's side the
# connection, the login, the "connect", the stream's start and once a second
# the level (dBFS) of every channel the device sends, its SNR against the
# tone, gaps and lost packets
# (tools/server_peer/console.py). Ctrl-C, or SIGINT or SIGTERM to the
# script, stops all three: the device first ("Bye"), then its peers. Started
# in the background of a non-interactive shell the script ignores SIGINT (the
# shell starts it so, and it cannot take that back): SIGTERM stops it there.
#   scripts/run.sh                          build in build/run, run in build/run/device
#   RUN_VERBOSE=1 scripts/run.sh            the device's whole log on the console too
#   RUN_DIR=/tmp/device scripts/run.sh      another working folder
#   NODE_SIM_BOARD_TYPE=1 scripts/run.sh    a setting of the simulated platform (README, Run)
#   JOBS=3 scripts/run.sh                   build jobs (all processors unless set)
#   SERVER_LISTEN=127.0.0.1:15352 ...       where the server peer listens
#   NODE_SIM_PANEL_DEVICE=/dev/pts/7 ...    a panel line of your own (no panel simulator)
# Keys go to the panel simulator through the pipe panel.keys in the working
# folder:  echo "key right" > build/run/device/panel.keys
# The working folder is kept between runs, with the device's storage, its
# logs (node_main.logs) and the peers' (server_peer.log, panel_sim.log);
# remove it for a first start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
source "$root/scripts/deps.sh"
node_install_packages "${NODE_RUN_PACKAGES[@]}"

build=${BUILD_DIR:-$root/build/run}
work=${RUN_DIR:-$build/device}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# A unity build, as the tests' build: each library compiles as a few large
# units, a fraction of the steps and time of one unit per file.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNODE_BUILD_TESTS=OFF \
  -DNODE_UNITY=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target node_main

# The program's working folder is the folder it lies in: it gets a copy of
# the program with the panel's fonts, and log settings that keep the logs
# there (the default is /var/log) unless it has its own.
mkdir -p "$work"
cp -f "$build/app/node_main" "$work/node_main"
cp -rf "$build/app/resources" "$work/"
settings="$work/node_main.log_settings.json"
[ -f "$settings" ] || echo '{"LogFolderPath": "."}' >"$settings"
# What the server sends comes back to it through the whole device.
export NODE_SIM_LOOPBACK=${NODE_SIM_LOOPBACK:-1}

# The peers run in the background (where Ctrl-C does not reach them) and
# stop once the device has ended: the server peer at its "quit", the others
# at SIGTERM.
peers=()
stop_peers() {
  if [ -n "${server:-}" ]; then
    echo quit >&4 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  fi
  for p in "${peers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_peers EXIT

echo "run: working folder $work (the device's storage in storage/, its log in node_main.logs/)"
# The server peer first, so that the device finds it at its first attempt:
# its lines go through the console's summary (and whole to server_peer.log);
# it takes commands through the pipe server.commands (held open here).
lines="$work/server_peer.lines"
ready="$work/server_peer.ready"
commands="$work/server.commands"
rm -f "$lines" "$ready"
mkfifo "$lines"
[ -p "$commands" ] || { rm -f "$commands"; mkfifo "$commands"; }
exec 4<>"$commands"
if [ -z "${NODE_SIM_PANEL_DEVICE:-}" ]; then
  panel_log="$work/panel_sim.log"
  : >"$panel_log"
fi
python3 "$root/tools/server_peer/console.py" --log "$work/server_peer.log" --ready-file "$ready" \
  ${panel_log:+--panel-log "$panel_log"} <"$lines" &
peers+=($!)
python3 "$root/tools/server_peer/server_peer.py" --listen "${SERVER_LISTEN:-127.0.0.1:15351}" \
  --scenario "$root/tools/server_peer/demo_scenario.json" --duration 86400 --keep-alive \
  --rtp <"$commands" >"$lines" &
server=$!
peers+=("$server")
for _ in $(seq 100); do [ -f "$ready" ] && break; sleep 0.1; done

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
    --keep-running <"$keys" >"$panel_log" &
  peers+=($!)
  export NODE_SIM_PANEL_DEVICE="$work/panel"
  for _ in $(seq 100); do [ -e "$work/panel" ] && break; sleep 0.1; done
  echo "run: the panel's screen is $work/panel.png; keys: echo \"key right\" > $keys"
fi
echo "run: server commands: echo \"hostile 0\" > $commands (tools/server_peer/server_peer.py)"
echo "run: Ctrl-C stops the device and its peers"
# The device runs in the background while the script waits for it: bash
# runs a trap only once its foreground child has ended, so a SIGINT or
# SIGTERM sent to the script alone (a service manager, a user's kill) would
# wait for the device to end by itself. Here it is passed on at once: the
# device stops ("Bye"), then its peers (the EXIT trap).
"$work/node_main" ${RUN_VERBOSE:+--verbose} &
device=$!
trap 'kill -TERM "$device" 2>/dev/null || true' INT TERM
status=0
# A trapped signal ends the wait early; wait again until the device is gone.
while :; do
  status=0
  wait "$device" || status=$?
  kill -0 "$device" 2>/dev/null || break
done
exit "$status"
