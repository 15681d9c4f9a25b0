#!/usr/bin/env python3
"""The delay from the server's send to the board's transmit slot, measured.

Runs a built node_main (in --folder, on the simulated board) against the
server peer for --seconds: the peer streams 17 channels at 48 kHz (or
--rate) with a probe pulse each second on channel 2, at the receive delay
--delay-ms (its maximum --delay-max-ms, twice the delay unless given) and
the stream's sync scheme (--scheme: "NoSync", the device's default, plain
buffering; "PtpOff", the resampling buffer that follows the server's
clock); the board captures what it sends (NODE_SIM_TX_CAPTURE). Then
slot_delay.py pairs each pulse's send with the block that carried it: when
the device wrote it into its transmit slot ("written") and when the board's
engine took it ("taken"). The receive stretch buffer's fill against its
target comes from its once-a-second control record in the device's log
(the resampling buffer), the plain buffer's fill after its pulls from the
device's "metrics" (asked every 10 s).

Writes to --out: peer.log, node_main.out, the capture (removed unless
--keep-capture), rtp.json (the peer's report), delay.json, fill.tsv and
result.json (printed too: the settings, both delays' distributions, the
fill's, the load average before and after). Only the standard library.

  latency_run.py --folder build/run/device --out /tmp/lat5 --delay-ms 5 --seconds 120
"""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import time

from device_folder import free_port, prepare_device_folder

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "server_peer.py")
SLOT_DELAY = os.path.join(HERE, "slot_delay.py")
CHANNELS = 17
PROBE_CHANNEL = 2
# Board channel c goes to DMA word c / 2 (the first of each pair).
PROBE_SLOT = PROBE_CHANNEL // 2
METRICS_PERIOD = 10.0
RATIO_RECORD = re.compile(r"HandleRatio: r_fix=([-\d.]+), buf=([-\d.]+)\(([-\d.]+)\) ms, "
                          r"r_b=([-\d.]+), ratio=([-\d.]+)")


def prepare(args, port, rtp_port, server_rtp_port):
    prepare_device_folder(args.folder, port, rtp_port, ["*.Receiver.Trace", "*.Receiver.Log"])
    connect = {"rtp-port": server_rtp_port, "sampling-rate": args.rate, "redund-role": 0,
               "device-name": "Latency", "max-chans": CHANNELS,
               "rtp-delay": args.delay_ms,
               "rtp-delay-max": args.delay_max_ms or 2 * args.delay_ms,
               "rtp-io-sync-profile": {"Scheme": args.scheme,
                                       "ResamplerType": "Bez6" if args.scheme != "NoSync"
                                       else "None"}}
    path = os.path.join(args.out, "scenario.json")
    with open(path, "w") as f:
        json.dump({"connect": connect}, f)
    return path


def fills(folder):
    """(median, average) deviation of the fill from its target, ms, per
    control record of the device's log, and the count of its re-buffers
    (underflows and overflows)."""
    out, rebuffers = [], 0
    for root, _, names in os.walk(os.path.join(folder, "node_main.logs")):
        for name in sorted(names):
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = RATIO_RECORD.search(line)
                    if m:
                        out.append((float(m.group(2)), float(m.group(3))))
                    elif "Total underflow" in line or "Total overflow" in line:
                        rebuffers += 1
    return out, rebuffers


def metric_values(node, out):
    """(labels, value) of every metric in a "metrics" unit."""
    if isinstance(node, dict):
        if "Labels" in node and "Value" in node:
            out.append(({x["Name"]: x["Value"] for x in node["Labels"]}, node["Value"]))
        for value in node.values():
            metric_values(value, out)
    elif isinstance(node, list):
        for value in node:
            metric_values(value, out)
    return out


def metered_fills(units_path):
    """The plain (NoSync) receive buffer's fill after its pulls over the
    second before each "metrics" answer (mean, min, max in ms), and the
    receiver's pull errors (underflows) since the answer before."""
    out, last_errors = [], None
    with open(units_path, encoding="utf-8") as f:
        for line in f:
            msg = json.loads(line).get("msg", {})
            if msg.get("msg") != "metrics":
                continue
            fill, errors = None, None
            for labels, value in metric_values(msg, []):
                if labels.get("param_id") == "buffer_size" and \
                        labels.get("comp_id") == "bypass_stretch_buffer":
                    fill = value
                if labels.get("param_id") == "pull_errors" and len(labels) == 2:
                    errors = value
            period = {"pull_errors": None if errors is None or last_errors is None
                      else errors - last_errors}
            if fill and fill.get("Steps"):
                period.update({"mean": round(fill["Avg"], 3), "min": round(fill["Min"], 3),
                               "max": round(fill["Max"], 3)})
            out.append(period)
            last_errors = errors
    return out


def spread(values):
    if not values:
        return None
    d = sorted(values)

    def at(p):
        return round(d[min(len(d) - 1, int(p * (len(d) - 1) + 0.5))], 3)
    return {"count": len(d), "min": at(0), "p5": at(0.05), "median": at(0.5), "p95": at(0.95),
            "max": at(1)}


def end_after(proc, limit):
    try:
        proc.wait(limit)
    except subprocess.TimeoutExpired:
        end(proc, 5)


def end(proc, limit):
    if proc.poll() is None:
        proc.terminate()
    try:
        return proc.wait(limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def run(args):
    args.folder = os.path.abspath(args.folder)
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    port, rtp_port = free_port(), free_port(socket.SOCK_DGRAM)
    server_rtp_port = free_port(socket.SOCK_DGRAM)
    scenario = prepare(args, port, rtp_port, server_rtp_port)
    report = os.path.join(args.out, "rtp.json")
    capture = os.path.join(args.out, "tx.wav")
    load_before = os.getloadavg()
    with open(os.path.join(args.out, "peer.log"), "w") as peer_log:
        peer = subprocess.Popen([sys.executable, PEER, "--listen", "127.0.0.1:%d" % port,
                                 "--scenario", scenario, "--duration", str(args.seconds + 60),
                                 "--keep-alive", "--record", os.path.join(args.out, "units.jsonl"),
                                 "--rtp", "--rtp-quiet",
                                 "--rtp-probe", str(PROBE_CHANNEL), "--rtp-report", report],
                                stdin=subprocess.PIPE, stdout=peer_log, stderr=subprocess.STDOUT,
                                text=True)
    device = None
    try:
        time.sleep(1.0)
        env = dict(os.environ, NODE_SIM_TX_CAPTURE=capture)
        with open(os.path.join(args.out, "node_main.out"), "w") as device_out:
            device = subprocess.Popen([os.path.join(args.folder, "node_main")], cwd=args.folder,
                                      env=env, stdout=device_out, stderr=subprocess.STDOUT)
        print("latency: device %d, peer %d, %s s at %d Hz, delay %d ms, %s; results in %s"
              % (device.pid, peer.pid, args.seconds, args.rate, args.delay_ms, args.scheme,
                 args.out), flush=True)
        deadline = time.monotonic() + args.seconds
        next_metrics = time.monotonic() + METRICS_PERIOD
        while time.monotonic() < deadline and device.poll() is None:
            time.sleep(1.0)
            if time.monotonic() >= next_metrics:
                # The receive buffer's fill over the last second, in its metrics.
                peer.stdin.write('send 0 {"msg": "get_metrics"}\n')
                peer.stdin.flush()
                next_metrics += METRICS_PERIOD
    finally:
        status = end(device, 30) if device else None
        # "quit" lets the peer write its sender's figures into the report.
        try:
            peer.stdin.write("quit\n")
            peer.stdin.close()
        except OSError:
            pass
        end_after(peer, 10)
    load_after = os.getloadavg()
    delay_json = os.path.join(args.out, "delay.json")
    subprocess.run([sys.executable, SLOT_DELAY, capture, report, "--slot", str(PROBE_SLOT),
                    "--json", delay_json, "--all"], check=True, stdout=subprocess.DEVNULL)
    with open(delay_json, encoding="utf-8") as f:
        delay = json.load(f)
    fill, rebuffers = fills(args.folder)
    periods = metered_fills(os.path.join(args.out, "units.jsonl"))
    with open(os.path.join(args.out, "fill.tsv"), "w") as f:
        f.write("median_ms\taverage_ms\n")
        for median, average in fill:
            f.write("%s\t%s\n" % (median, average))
    with open(report, encoding="utf-8") as f:
        peer_report = json.load(f)
    sender = {k: peer_report.get(k) for k in ("sent", "late", "worst_late_ms", "realtime")}
    result = {"rate": args.rate, "delay_ms": args.delay_ms,
              "delay_max_ms": args.delay_max_ms or 2 * args.delay_ms, "scheme": args.scheme,
              "seconds": args.seconds, "device_exit": status,
              "load_before": [round(x, 2) for x in load_before],
              "load_after": [round(x, 2) for x in load_after],
              **{name: {k: v for k, v in figures.items() if k != "each_ms"}
                 for name, figures in delay.items()},
              "fill_after_pull_ms": spread([p["mean"] for p in periods if "mean" in p]),
              "pull_errors": sum(p["pull_errors"] or 0 for p in periods),
              "rebuffers_logged": rebuffers,
              "fill_after_pull_each_ms": periods,
              "fill_deviation_median_ms": spread([m for m, _ in fill]),
              "fill_deviation_average_ms": spread([a for _, a in fill]),
              "peer_sender": sender}
    with open(os.path.join(args.out, "result.json"), "w") as f:
        json.dump(result, f, indent=1)
    print(json.dumps(result, indent=1))
    if not args.keep_capture:
        os.remove(capture)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", required=True, help="the device's folder (node_main in it)")
    parser.add_argument("--out", required=True)
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--delay-ms", type=int, default=5)
    parser.add_argument("--delay-max-ms", type=int, default=0)
    parser.add_argument("--scheme", default="NoSync", help="NoSync or PtpOff")
    parser.add_argument("--keep-capture", action="store_true")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
