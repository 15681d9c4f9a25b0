"""A device folder for node_main run against the server peer on loopback:
its log settings and its stored server list, shared by the tools that
start the device themselves (tools/soak/soak_run.py, latency_run.py)."""

import json
import os
import shutil
import socket


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def prepare_device_folder(folder, port, rtp_port, log_states, log_settings=None):
    """A fresh store and log in `folder`: the logs written there with the
    named streams on, and the stored server list pointing at the peer on
    `port` (server A and B on the loopback), the device's RTP at `rtp_port`."""
    shutil.rmtree(os.path.join(folder, "storage"), ignore_errors=True)
    shutil.rmtree(os.path.join(folder, "node_main.logs"), ignore_errors=True)
    settings = {"LogFolderPath": "."}
    settings.update(log_settings or {})
    settings["LogStates"] = [{name: True} for name in log_states]
    with open(os.path.join(folder, "node_main.log_settings.json"), "w") as f:
        json.dump(settings, f)
    os.makedirs(os.path.join(folder, "storage"), exist_ok=True)
    info = {"key": "ConnectionInfo0", "type": "ConnectionInfo", "value": {
        "front_panel_emu_port": 9070, "front_panel_fwd_port": 0,
        "self_ip_addr": "127.0.0.1", "self_ip_addr2": "", "self_rtp_port": rtp_port,
        "server_ip_addr": "127.0.0.1", "server_ip_addr2": "127.0.0.3", "server_tcp_port": port,
        "server_b_ip_addr": "127.0.0.2", "server_b_ip_addr2": "127.0.0.4",
        "server_b_tcp_port": port, "server_secure_tcp": False}}
    with open(os.path.join(folder, "storage", "ConnectionInfo-ConnectionInfo0.json"), "w") as f:
        json.dump(info, f)
