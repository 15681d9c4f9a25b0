#!/usr/bin/env python3
"""A long run of the device against the server peer and the panel simulator.

The device (a built node_main in --folder) runs on the simulated board with
its sample clock --ppm off the server peer's, streaming every channel both
ways (the board's transmit slot looped back to its receive slot, so the
server's tones come back to it). Meanwhile:
  - every --reconnect seconds the peer closes the device's connection; the
    device must log in again and its audio reach the peer again, each
    within --relogin seconds;
  - every --hostile seconds the peer sends its malformed units ("hostile"
    command); the device must stay connected and answer the "get_metrics"
    that follows them;
  - every --sample seconds the device's resident memory, descriptors,
    threads and CPU time are read from /proc.
A probe at realtime priority on every processor (stall_probe.py) notes when
the machine stopped running one for 20 ms or more (a virtual machine's host
does that): underflows, overflows and clicks within such a stop, or right
after it, are reported apart and are not held against the device. So are
those within a stop of the peer's own sender as long as the device's delay
or longer (the peer says when its packets go 10 ms or more late): the
device has nothing to play then.
The stretch buffer's fill against its target (the median and the average
of the deviation its control works from) and the ratio it applies come from
its once-a-second control record in the device's log (the receiver's trace
switch is on in the log settings written here); clicks, levels and the
echo's delay from the peer's per-second "rtp" report.

At the end (or at Ctrl-C) it writes to --out: samples.tsv, fill.tsv,
report.json, report.txt (printed too) and, when matplotlib is there (use
the distribution's python3), fill.png, rss.png and ratio.png.
Only the standard library is needed to run it.
"""
import argparse
import datetime
import glob
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PEER = os.path.join(ROOT, "tools", "server_peer", "server_peer.py")
PANEL = os.path.join(ROOT, "tools", "panel_sim", "panel_sim.py")
PROBE = os.path.join(HERE, "stall_probe.py")
# A stop of the machine is felt from a little before its start is noted
# (a record already late) until the buffers have refilled after it.
STALL_MS = 20.0
# Shorter stops are noted too, from the threshold of the peer's own late
# report, but held against nobody: they only stand beside an unexplained
# underflow in the report, to show what the machine did around it.
SHORT_STALL_MS = 10.0
STALL_BEFORE_S, STALL_AFTER_S = 0.5, 2.0
sys.path.insert(0, os.path.dirname(PEER))
from device_folder import free_port, prepare_device_folder  # noqa: E402
CHANNELS = 17
# "HandleRatio: r_fix=..., buf=MEDIAN(AVERAGE) ms, r_b=..., ratio=..."
RATIO_RECORD = re.compile(
    r"^(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d+) @ \w+ @ (.*?): HandleRatio: r_fix=([-\d.]+), "
    r"buf=([-\d.]+)\(([-\d.]+)\) ms, r_b=([-\d.]+), ratio=([-\d.]+)")


def read_proc(pid):
    """Resident KiB, descriptors, threads, CPU seconds, and the resident KiB
    that are anonymous (heap, stacks) and file-backed (the program's and the
    libraries' pages, read in as code runs for the first time) apart."""
    with open("/proc/%d/status" % pid) as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)

    def kib(name):
        return int(status[name].split()[0]) if name in status else 0
    rss = kib("VmRSS")
    threads = int(status["Threads"])
    fds = len(os.listdir("/proc/%d/fd" % pid))
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    return rss, fds, threads, cpu, kib("RssAnon"), kib("RssFile") + kib("RssShmem")


class LogFollower:
    """Reads the device's log files as they grow (segments come and go)."""

    def __init__(self, folder):
        self.folder = folder
        self.offsets = {}

    def new_lines(self):
        lines = []
        for path in sorted(glob.glob(os.path.join(self.folder, "*.log"))):
            offset = self.offsets.get(path, 0)
            try:
                with open(path, "rb") as f:
                    f.seek(offset)
                    data = f.read()
            except OSError:
                continue
            end = data.rfind(b"\n") + 1
            self.offsets[path] = offset + end
            lines += data[:end].decode("utf-8", "replace").splitlines()
        return lines


class Peer:
    """The server peer as a child: its lines are read on a thread."""

    def __init__(self, words, log_path):
        self.proc = subprocess.Popen([sys.executable, PEER] + words, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.log = open(log_path, "w")
        self.lock = threading.Lock()
        self.events = []        # (monotonic, line) of accept/eof/recv-login/rtp-start/metrics
        self.rtp = []           # (monotonic, report) each second
        self.late = []          # (monotonic due, ms) of each stop of the peer's sender
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            now = time.monotonic()
            if line.startswith("rtp "):
                try:
                    report = json.loads(line[4:])
                except ValueError:
                    report = None
                if report is not None:
                    with self.lock:
                        self.rtp.append((now, report))
                self.log.write(line + "\n")
                continue
            if line == "ready":
                self.ready.set()
            words = line.split()
            if words[:1] == ["rtp-late"] and len(words) == 3:
                with self.lock:
                    self.late.append((float(words[1]), float(words[2])))
            # Only what the soak follows is kept in memory, by kind: an hour
            # of connection states and metrics would otherwise pile up.
            kind = line.split(" ", 1)[0]
            if kind == "recv":
                kind = next((name for name in ("login", "metrics")
                             if '"msg":"%s"' % name in line), None)
            if kind in ("accept", "eof", "rtp-start", "login", "metrics"):
                with self.lock:
                    self.events.append((now, kind))
            self.log.write(line[:400] + "\n")

    def command(self, line):
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    def wait_event(self, kind, since, limit):
        """The time of the first event of `kind` ("accept", "eof",
        "rtp-start", "login", "metrics") after `since`, within `limit` s."""
        deadline = time.monotonic() + limit
        while True:
            with self.lock:
                for t, seen in self.events:
                    if t >= since and seen == kind:
                        return t
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.05)

    def link_up(self):
        """Whether the device is logged in on a connection that has not
        ended."""
        with self.lock:
            for _, kind in reversed(self.events):
                if kind in ("login", "eof"):
                    return kind == "login"
        return False

    def wait_audio(self, since, limit):
        """The time of the first per-second report after `since` that counts
        more of the device's packets than the last one before it."""
        deadline = time.monotonic() + limit
        while True:
            with self.lock:
                before = [r["packets"] for t, r in self.rtp if t < since and "packets" in r]
                after = [t for t, r in self.rtp if t >= since
                         and r.get("packets", 0) > (before[-1] if before else 0)]
            if after:
                return after[0]
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.1)

    def stop(self):
        if self.proc.poll() is not None and self.log.closed:
            return
        self.command("quit")
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.terminate()
            self.proc.wait(5)
        self.reader.join(5)
        self.log.close()


def prepare_folder(args, port, rtp_port):
    """Log settings (logs here, the receiver's control records on) and the
    stored server list pointing at the peer."""
    prepare_device_folder(args.folder, port, rtp_port,
                          ["*.Receiver.Trace", "*.Receiver.Log"] + args.log,
                          {"TotalBytesLimit": 1 << 30})

def scenario(args, server_rtp_port):
    connect = {"rtp-port": server_rtp_port, "sampling-rate": 48000, "redund-role": 0,
               "device-name": "Soak device", "max-chans": CHANNELS,
               "rtp-delay": args.delay_ms, "rtp-delay-max": 2 * args.delay_ms,
               # A scheme that follows the server's clock: the resampling
               # stretch buffer.
               "rtp-io-sync-profile": {"Scheme": "PtpOff", "ResamplerType": "Bez6"}}
    for c in range(CHANNELS):
        connect["chan-name-%d" % c] = "Ch%d" % (c + 1)
    path = os.path.join(args.out, "scenario.json")
    with open(path, "w") as f:
        json.dump({"connect": connect}, f)
    return path


def percentile(values, p):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100.0 * len(ordered)))]


def run(args):
    args.folder = os.path.abspath(args.folder)
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    stops = []  # how to end each child started, newest last
    try:
        return soak(args, stops)
    finally:
        for stop in reversed(stops):
            stop()


def end_process(proc, limit=30):
    """SIGTERM, then SIGKILL after `limit` seconds; the exit status."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def hostile_burst(peer, args, start):
    """Sends the malformed units and judges what they must show: the link
    they came on stays and the "get_metrics" after them is answered. Counted
    from the moment they are sent, so that a reconnect of the same round
    (whose close comes before them) is not taken for a drop."""
    # A link is up: after a reconnect its login came (the reconnect waits
    # for it), else the burst would find no connection to go to.
    up = peer.link_up() or peer.wait_event("login", time.monotonic(), args.relogin)
    sent = time.monotonic()
    peer.command("hostile 0")
    answered = up and peer.wait_event("metrics", sent, 30)
    # A device that answers and then drops the link did not survive either.
    dropped = peer.wait_event("eof", sent, 2 if answered else 0)
    return {"at_s": round(sent - start, 1), "link_up_before": bool(up),
            "metrics_answered": bool(answered), "connection_dropped": bool(dropped)}


def soak(args, stops):
    port = free_port()
    rtp_port = free_port(socket.SOCK_DGRAM)
    server_rtp_port = free_port(socket.SOCK_DGRAM)
    prepare_folder(args, port, rtp_port)
    peer = Peer(["--listen", "127.0.0.1:%d" % port, "--scenario", scenario(args, server_rtp_port),
                 "--duration", str(args.seconds + 600), "--keep-alive", "--rtp",
                 "--rtp-probe", "0"],
                os.path.join(args.out, "peer.log"))
    stops.append(peer.stop)
    if not peer.ready.wait(20):
        sys.exit("the server peer did not start")
    with open(os.path.join(args.out, "panel_sim.log"), "w") as panel_log:
        panel = subprocess.Popen([sys.executable, PANEL, "--link",
                                  os.path.join(args.folder, "panel"), "--png-on-change",
                                  os.path.join(args.out, "panel.png"), "--keep-running"],
                                 stdin=subprocess.PIPE, stdout=panel_log)
    stops.append(lambda: end_process(panel, 5))
    stalls = []  # (seconds since the start, ms) of each stop of a processor
    probe = subprocess.Popen([sys.executable, PROBE, "--threshold", str(SHORT_STALL_MS)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    stops.append(lambda: end_process(probe, 5))
    env = dict(os.environ)
    env["NODE_SIM_CLOCK_OFFSET_PPM"] = str(args.ppm)
    env["NODE_SIM_PANEL_DEVICE"] = os.path.join(args.folder, "panel")
    env["NODE_SIM_LOOPBACK"] = "1"
    env.update(dict(v.split("=", 1) for v in args.env))
    time.sleep(0.5)
    start = time.monotonic()
    wall_start = time.time()

    def read_stalls():
        for line in probe.stdout:
            words = line.split()
            if words[:1] == ["stall"] and len(words) == 4:
                stalls.append((float(words[2]) - start, float(words[3])))
    threading.Thread(target=read_stalls, daemon=True).start()
    with open(os.path.join(args.out, "node_main.out"), "w") as device_out:
        device = subprocess.Popen([os.path.join(args.folder, "node_main")], cwd=args.folder,
                                  env=env, stdout=device_out, stderr=subprocess.STDOUT)
    stops.append(lambda: end_process(device))
    print("soak: device %d, server peer on 127.0.0.1:%d, %s s, clock %+g ppm; results in %s"
          % (device.pid, port, args.seconds, args.ppm, args.out), flush=True)
    logs = LogFollower(os.path.join(args.folder, "node_main.logs"))
    samples, fills = [], []
    flows = []  # (seconds, "underflow" | "overflow") of the stretch buffer
    reconnects, hostiles = [], []
    stream_starts = [0.0]  # seconds since the start, of each (re)start of the stream
    # When the device's receiver took up a stream: also where it rebuilt its
    # audio path itself (a new name from the server does that).
    device_starts = []

    def record_time(line):
        """Seconds since the start at which the device wrote the record (its
        local wall-clock time), so that a late reading keeps its place."""
        try:
            written = datetime.datetime.strptime(line[:23], "%Y/%m/%d %H:%M:%S.%f")
        except ValueError:
            return time.monotonic() - start
        return written.timestamp() - wall_start

    def take_fills():
        for line in logs.new_lines():
            m = RATIO_RECORD.match(line)
            if m:
                fills.append((record_time(line), m.group(2), float(m.group(4)),
                              float(m.group(5)), float(m.group(7))))
            elif "Total underflow" in line or "Total overflow" in line:
                flows.append((record_time(line),
                              "underflow" if "underflow" in line else "overflow"))
            elif "RTP STREAM OK" in line:
                device_starts.append(record_time(line))

    next_sample = start
    next_reconnect = start + args.reconnect
    next_hostile = start + args.hostile
    next_print = start + 60
    stopping = []
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    first_login = peer.wait_event("login", start, 30)
    login_ms = None if first_login is None else (first_login - start) * 1000
    while not stopping and time.monotonic() - start < args.seconds and device.poll() is None:
        now = time.monotonic()
        if now >= next_sample:
            try:
                samples.append((now - start,) + read_proc(device.pid))
            except (OSError, KeyError, ValueError):
                pass  # it has just ended: the loop sees it next
            next_sample += args.sample
        take_fills()
        if now >= next_reconnect:
            peer.command("close 0")
            relogin = peer.wait_event("login", now, args.relogin)
            restart = relogin and peer.wait_audio(relogin, args.relogin)
            reconnects.append({"at_s": round(now - start, 1),
                               "login_after_s": None if relogin is None else round(relogin - now, 2),
                               "stream_after_s": None if not restart else round(restart - now, 2)})
            # What the reconnect itself disturbs, from the close to the
            # stream's return, is the warm-up of the stream that follows,
            # not the settled end of the one before.
            stream_starts.extend([now - start, (restart or now) - start])
            next_reconnect += args.reconnect
        if now >= next_hostile:
            hostiles.append(hostile_burst(peer, args, start))
            next_hostile += args.hostile
        if now >= next_print and samples:
            s = samples[-1]
            recent = [f[2] for f in fills if f[0] > now - start - 60]
            print("soak: %5.0f s  rss %d KiB  fds %d  threads %d  cpu %.1f s  "
                  "fill - target %s ms"
                  % (s[0], s[1], s[2], s[3], s[4],
                     "%.2f..%.2f" % (min(recent), max(recent)) if recent else "-"), flush=True)
            next_print += 60
        time.sleep(0.2)
    ended_by_itself = device.poll() is not None
    elapsed = time.monotonic() - start
    take_fills()
    code = end_process(device)
    peer.stop()
    rtp = [(t - start, line) for t, line in peer.rtp]
    end_process(probe, 5)
    with peer.lock:
        sender_stops = [(due - start, ms) for due, ms in peer.late]
    report = summarise(args, elapsed, samples, fills, flows, stream_starts, device_starts,
                       reconnects,
                       hostiles, rtp, code, ended_by_itself, login_ms, list(stalls),
                       sender_stops)
    write_outputs(args, samples, fills, report)
    return 0 if report["verdict"] == "ok" else 1


def summarise(args, elapsed, samples, fills, flows, stream_starts, device_starts, reconnects,
              hostiles, rtp, code, ended_by_itself, login_ms, stalls, sender_stops):
    warm = args.warmup
    target = args.delay_ms
    # The stream's restarts that no reconnect (from its close to its
    # stream's return, and a few seconds after) explains: the device rebuilt
    # its audio path. Each begins a warm-up as a reconnect does.
    own_starts = [t for t in device_starts[1:] if not any(
        r["at_s"] <= t <= r["at_s"] + (r["stream_after_s"] or 0) + 5 for r in reconnects)]
    stream_starts = sorted(stream_starts + own_starts)

    def within(t, stops):
        return any(s - STALL_BEFORE_S <= t <= s + ms / 1000.0 + STALL_AFTER_S for s, ms in stops)

    short_stalls = stalls
    stalls = [(s, ms) for s, ms in short_stalls if ms >= STALL_MS]

    def in_stall(t):
        """Within a stop of the machine, or just after it."""
        return within(t, stalls)

    def around(t, stops):
        """The stops that began in the 3 s before t, as [seconds before t, ms]."""
        return [[round(t - s, 3), round(ms, 1)] for s, ms in stops if 0 <= t - s <= 3.0]

    def in_sender_stop(t):
        """Within a stop of the peer's sender that the device's delay cannot
        cover, or just after it: the device has nothing to play then."""
        return within(t, [(s, ms) for s, ms in sender_stops if ms >= target])

    def settled(t):
        """Past the warm-up after the last (re)start of the stream before t."""
        return t - max((s for s in stream_starts if s <= t), default=0.0) >= warm

    steady = [f for f in fills if settled(f[0])]
    medians = [f[2] for f in steady]
    outside = [f for f in steady if abs(f[2]) > 1.0]
    ratios = [f[4] for f in steady]
    half = len(samples) // 2
    gaps = {}        # channel -> silent 1 ms stretches after warm-up
    gap_seconds = 0  # seconds after warm-up with a gap on any channel
    stalled_gap_seconds = 0  # those within a stop of the machine
    starved_gap_seconds = 0  # those within a stop of the peer's sender
    snr_min = {}
    delays = []
    lost = 0
    for t, report in rtp:
        chans = report.get("channels", [])
        # The peer's report comes after the second it covers.
        stalled = in_stall(t) or in_stall(t - 1.0)
        starved = not stalled and (in_sender_stop(t) or in_sender_stop(t - 1.0))
        if settled(t) and any(ch.get("gaps") for ch in chans):
            if starved:
                starved_gap_seconds += 1
            elif stalled:
                stalled_gap_seconds += 1
            else:
                gap_seconds += 1
        for ch in chans:
            key = str(ch.get("ch"))
            if settled(t) and not stalled and not starved:
                gaps[key] = gaps.get(key, 0) + int(ch.get("gaps", 0) or 0)
                if ch.get("snr") is not None:
                    snr_min[key] = min(snr_min.get(key, 1e9), ch["snr"])
            if ch.get("delay_ms") is not None:
                delays.append((t, ch["delay_ms"]))
        lost = report.get("lost", lost)
    rss = [s[1] for s in samples]
    anon = [s[5] for s in samples]
    paged = [s[6] for s in samples]
    fds = [s[2] for s in samples]
    cpu_per_hour = None
    if len(samples) >= 2 and samples[-1][0] > samples[0][0]:
        cpu_per_hour = (samples[-1][4] - samples[0][4]) / (samples[-1][0] - samples[0][0]) * 3600
    failures = [r for r in reconnects if r["login_after_s"] is None or r["stream_after_s"] is None]
    settle_fill(reconnects, fills, elapsed)
    settles = [r["fill_settled_after_s"] for r in reconnects]
    delay_values = [d for _, d in delays]
    report = {
        "seconds": round(elapsed, 1),
        "ppm": args.ppm,
        "exec_to_login_ms": login_ms,
        "exit_code": code,
        "ended_by_itself": ended_by_itself,
        "rss_kib": {"first": rss[0] if rss else None, "last": rss[-1] if rss else None,
                    "min": min(rss, default=None), "max": max(rss, default=None),
                    "first_half_max": max(rss[:half], default=None),
                    "second_half_max": max(rss[half:], default=None)},
        # A growth of the heap shows in the anonymous part; the file-backed
        # part grows while code that has not run before is paged in.
        "rss_anon_kib": {"first": anon[0] if anon else None, "last": anon[-1] if anon else None,
                         "first_half_max": max(anon[:half], default=None),
                         "second_half_max": max(anon[half:], default=None)},
        "rss_file_kib": {"first": paged[0] if paged else None,
                         "last": paged[-1] if paged else None},
        "fds": {"first": fds[0] if fds else None, "last": fds[-1] if fds else None,
                "min": min(fds, default=None), "max": max(fds, default=None)},
        "cpu_s_per_hour": cpu_per_hour,
        "fill_ms": {"target": target, "records": len(fills), "after_warmup": len(steady),
                    "min": min(medians, default=None), "max": max(medians, default=None),
                    "p1": percentile(medians, 1), "p99": percentile(medians, 99),
                    "outside_1ms": len(outside)},
        "ratio": {"expected_ppm": args.ppm,
                  "min_ppm": None if not ratios else (min(ratios) - 1) * 1e6,
                  "max_ppm": None if not ratios else (max(ratios) - 1) * 1e6,
                  "median_ppm": None if not ratios else (percentile(ratios, 50) - 1) * 1e6},
        "buffer_underflows": len([f for f in flows if f[1] == "underflow"]),
        "buffer_overflows": len([f for f in flows if f[1] == "overflow"]),
        "buffer_flows_after_warmup": len([f for f in flows if settled(f[0])
                                          and not in_stall(f[0]) and not in_sender_stop(f[0])]),
        "unexplained_flows": [
            {"at_s": round(f[0], 3), "kind": f[1],
             "machine_stops_before": around(f[0], short_stalls),
             "sender_stops_before": around(f[0], sender_stops)}
            for f in flows if settled(f[0]) and not in_stall(f[0]) and not in_sender_stop(f[0])],
        "buffer_flows_in_machine_stops": len([f for f in flows
                                              if settled(f[0]) and in_stall(f[0])]),
        "buffer_flows_in_sender_stops": len([f for f in flows if settled(f[0])
                                             and not in_stall(f[0]) and in_sender_stop(f[0])]),
        "seconds_with_gaps_in_sender_stops": starved_gap_seconds,
        "sender_stops": {"count": len(sender_stops),
                         "at_least_delay": len([ms for _, ms in sender_stops if ms >= target]),
                         "longest_ms": max((ms for _, ms in sender_stops), default=None),
                         "at_s": [[round(s, 1), round(ms, 1)] for s, ms in sender_stops][:200]},
        "clicks_after_warmup": max(gaps.values(), default=0),
        "seconds_with_gaps_after_warmup": gap_seconds,
        "seconds_with_gaps_in_machine_stops": stalled_gap_seconds,
        "machine_stops": {"count": len(stalls),
                          "shorter_count": len(short_stalls) - len(stalls),
                          "at_least_90ms": len([ms for _, ms in stalls if ms >= 90]),
                          "longest_ms": max((ms for _, ms in stalls), default=None)},
        "gaps_per_channel": gaps,
        "snr_min_db": snr_min,
        "rtp_lost": lost,
        "echo_delay_ms": {"count": len(delay_values), "p50": percentile(delay_values, 50),
                          "p99": percentile(delay_values, 99), "max": max(delay_values, default=None),
                          "first_10min_p50": percentile([d for t, d in delays if t < 600], 50),
                          "last_10min_p50": percentile([d for t, d in delays
                                                        if t > elapsed - 600], 50)},
        "reconnects": len(reconnects),
        "reconnect_failures": len(failures),
        "reconnect_fill_settled_s": {
            "max": max((s for s in settles if s is not None), default=None),
            "never": len([s for s in settles if s is None])},
        "reconnect_detail": reconnects,
        "hostile_bursts": len(hostiles),
        "hostile_failures": len([h for h in hostiles if not h["metrics_answered"]
                                 or h["connection_dropped"]]),
        "hostile_detail": hostiles,
        "own_stream_restarts_s": [round(t, 1) for t in own_starts],
    }
    problems = []
    if ended_by_itself:
        problems.append("the device ended by itself")
    if code != 0:
        problems.append("exit code %s" % code)
    if report["fill_ms"]["outside_1ms"]:
        problems.append("fill outside target +-1 ms")
    if report["clicks_after_warmup"]:
        problems.append("clicks")
    if report["buffer_flows_after_warmup"]:
        problems.append("stretch-buffer underflows or overflows")
    if failures:
        problems.append("reconnect failures")
    if report["reconnect_fill_settled_s"]["never"] or (
            (report["reconnect_fill_settled_s"]["max"] or 0) > args.warmup):
        problems.append("fill not back within +-1 ms within the warm-up after a reconnect")
    if report["hostile_failures"]:
        problems.append("hostile bursts not survived")
    report["verdict"] = "ok" if not problems else "; ".join(problems)
    return report


def settle_fill(reconnects, fills, elapsed):
    """Adds to each reconnect how long after the stream's return the fill
    (the control's median, as everywhere in the report) came within +-1 ms
    of its target for good, until the next reconnect or the end (None when
    it never did), and its largest deviation in that time. A median of
    exactly 0 is the value a reset of the buffer fills its median with
    before it has measured: such records neither settle nor unsettle, so a
    buffer reset over and over never counts as settled. Also where the fill
    started: the average of the first record a second or more after the
    return (the average restarts with every reset of the buffer)."""
    for i, r in enumerate(reconnects):
        back = r["at_s"] + (r["stream_after_s"] or 0.0)
        until = reconnects[i + 1]["at_s"] if i + 1 < len(reconnects) else elapsed
        window = [f for f in fills if back <= f[0] < until]
        measured = [f for f in window if f[2] != 0.0]
        off = [f for f in measured if abs(f[2]) > 1.0]
        settled = None
        if measured and (not off or off[-1] is not measured[-1]):
            after = measured[measured.index(off[-1]) + 1] if off else measured[0]
            settled = max(0.0, after[0] - back)
        r["fill_settled_after_s"] = None if settled is None else round(settled, 1)
        r["fill_max_off_ms"] = round(max((abs(f[2]) for f in measured), default=0.0), 2)
        first = next((f for f in window if f[0] >= back + 1.0), None)
        r["fill_start_ms"] = None if first is None else round(first[3], 2)


def write_outputs(args, samples, fills, report):
    with open(os.path.join(args.out, "samples.tsv"), "w") as f:
        f.write("seconds\trss_kib\tfds\tthreads\tcpu_s\trss_anon_kib\trss_file_kib\n")
        for s in samples:
            f.write("%.1f\t%d\t%d\t%d\t%.2f\t%d\t%d\n" % s)
    with open(os.path.join(args.out, "fill.tsv"), "w") as f:
        f.write("seconds\tbuffer\tmedian_off_target_ms\taverage_off_target_ms\tratio\n")
        for t, name, median, average, ratio in fills:
            f.write("%.1f\t%s\t%.2f\t%.2f\t%.9f\n" % (t, name, median, average, ratio))
    with open(os.path.join(args.out, "report.json"), "w") as f:
        json.dump(report, f, indent=1)
    r = report
    text = [
        "soak: %.0f s, device clock %+g ppm off the server's; verdict: %s"
        % (r["seconds"], r["ppm"], r["verdict"]),
        "  resident memory KiB: first %s, last %s, min %s, max %s (max of 1st half %s, 2nd half %s)"
        % (r["rss_kib"]["first"], r["rss_kib"]["last"], r["rss_kib"]["min"], r["rss_kib"]["max"],
           r["rss_kib"]["first_half_max"], r["rss_kib"]["second_half_max"]),
        "    of it anonymous (heap, stacks): first %s, last %s (max of 1st half %s, 2nd half %s); "
        "file-backed (code paged in): first %s, last %s"
        % (r["rss_anon_kib"]["first"], r["rss_anon_kib"]["last"],
           r["rss_anon_kib"]["first_half_max"], r["rss_anon_kib"]["second_half_max"],
           r["rss_file_kib"]["first"], r["rss_file_kib"]["last"]),
        "  descriptors: first %s, last %s, min %s, max %s"
        % (r["fds"]["first"], r["fds"]["last"], r["fds"]["min"], r["fds"]["max"]),
        "  CPU: %s s per hour" % (None if r["cpu_s_per_hour"] is None
                                  else "%.0f" % r["cpu_s_per_hour"]),
        "  stretch-buffer fill - target (the control's median) after %d s warm-up: "
        "%s..%s ms (p1 %s, p99 %s), target %s ms, %d of %d seconds outside +-1 ms"
        % (args.warmup, r["fill_ms"]["min"], r["fill_ms"]["max"], r["fill_ms"]["p1"],
           r["fill_ms"]["p99"], r["fill_ms"]["target"], r["fill_ms"]["outside_1ms"],
           r["fill_ms"]["after_warmup"]),
        "  ratio applied: median %s ppm (min %s, max %s); clock offset %+g ppm"
        % tuple([None if v is None else round(v, 1) for v in
                 (r["ratio"]["median_ppm"], r["ratio"]["min_ppm"], r["ratio"]["max_ppm"])]
                + [r["ppm"]]),
        "  clicks (silent 1 ms stretches after warm-up, most of any channel): %d, in %d "
        "seconds; worst SNR %s dB; RTP lost at the peer: %s"
        % (r["clicks_after_warmup"], r["seconds_with_gaps_after_warmup"],
           min(r["snr_min_db"].values(), default=None), r["rtp_lost"]),
        "  stretch buffer: %d underflows, %d overflows (%d after warm-up, and %d more "
        "within stops of the machine, %d within stops of the peer's sender)"
        % (r["buffer_underflows"], r["buffer_overflows"], r["buffer_flows_after_warmup"],
           r["buffer_flows_in_machine_stops"], r["buffer_flows_in_sender_stops"]),
        "  the peer's sender fell %d times 10 ms or more behind its schedule (%d of them "
        "by the delay of %s ms or more, the longest %s ms); %d seconds with clicks fell "
        "within those"
        % (r["sender_stops"]["count"], r["sender_stops"]["at_least_delay"],
           r["fill_ms"]["target"],
           r["sender_stops"]["longest_ms"], r["seconds_with_gaps_in_sender_stops"]),
        "  the machine stopped a processor for %d ms or more %d times (%d of them 90 ms or "
        "more, the longest %s ms); %d seconds with clicks fell within them; %d shorter "
        "stops of %d ms or more"
        % (STALL_MS, r["machine_stops"]["count"], r["machine_stops"]["at_least_90ms"],
           r["machine_stops"]["longest_ms"], r["seconds_with_gaps_in_machine_stops"],
           r["machine_stops"]["shorter_count"], SHORT_STALL_MS),
    ] + [
        "  after warm-up, outside every stop: %s at %.3f s; in the 3 s before it the machine "
        "stopped %s and the peer's sender %s (seconds before, ms)"
        % (f["kind"], f["at_s"], f["machine_stops_before"] or "never",
           f["sender_stops_before"] or "never")
        for f in r["unexplained_flows"]
    ] + [
        "  echo delay ms: p50 %s, p99 %s, max %s (first 10 min p50 %s, last 10 min p50 %s)"
        % (r["echo_delay_ms"]["p50"], r["echo_delay_ms"]["p99"], r["echo_delay_ms"]["max"],
           r["echo_delay_ms"]["first_10min_p50"], r["echo_delay_ms"]["last_10min_p50"]),
        "  reconnects: %d, failed %d; hostile bursts: %d, failed %d; exec to login %s ms"
        % (r["reconnects"], r["reconnect_failures"], r["hostile_bursts"], r["hostile_failures"],
           None if r["exec_to_login_ms"] is None else round(r["exec_to_login_ms"])),
        "  the stream restarted outside reconnects (the device rebuilt its audio path; "
        "each is followed by a warm-up) at: %s s"
        % (", ".join("%g" % t for t in r["own_stream_restarts_s"]) or "never"),
        "  after each reconnect the fill started at %s ms off its target and was within "
        "+-1 ms for good after %s s; largest deviation %s ms"
        % (", ".join("-" if d["fill_start_ms"] is None else "%g" % d["fill_start_ms"]
                     for d in r["reconnect_detail"]) or "-",
           ", ".join("-" if d["fill_settled_after_s"] is None else "%g" % d["fill_settled_after_s"]
                     for d in r["reconnect_detail"]) or "-",
           max((d["fill_max_off_ms"] for d in r["reconnect_detail"]), default="-")),
    ]
    pngs = plot(args, samples, fills)
    if pngs:
        text.append("  curves: " + ", ".join(pngs))
    with open(os.path.join(args.out, "report.txt"), "w") as f:
        f.write("\n".join(text) + "\n")
    print("\n".join(text), flush=True)


def plot(args, samples, fills):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("soak: no matplotlib here (scripts/soak.sh uses the distribution's python3); "
              "no PNGs", file=sys.stderr)
        return []
    written = []
    if fills:
        fig, ax = plt.subplots(figsize=(10, 4))
        minutes = [f[0] / 60 for f in fills]
        ax.plot(minutes, [f[3] for f in fills], ".", markersize=1, color="lightgray",
                label="average")
        ax.plot(minutes, [f[2] for f in fills], ".", markersize=2, label="median (controlled)")
        for edge in (-1, 1):
            ax.axhline(edge, color="red", linewidth=0.6, linestyle="--")
        ax.set_xlabel("minutes")
        ax.set_ylabel("fill - target (ms), target %d ms" % args.delay_ms)
        ax.set_title("Stretch-buffer fill, device clock %+g ppm" % args.ppm)
        ax.legend(loc="upper right")
        fig.tight_layout()
        fig.savefig(os.path.join(args.out, "fill.png"), dpi=100)
        written.append(os.path.join(args.out, "fill.png"))
        fig, ax = plt.subplots(figsize=(10, 4))
        ax.plot([f[0] / 60 for f in fills], [(f[4] - 1) * 1e6 for f in fills], ",")
        ax.axhline(args.ppm, color="green", linewidth=0.8)
        ax.axhline(-args.ppm, color="green", linewidth=0.8)
        ax.set_xlabel("minutes")
        ax.set_ylabel("ratio - 1 (ppm)")
        ax.set_title("Ratio applied by the stretch buffer")
        fig.tight_layout()
        fig.savefig(os.path.join(args.out, "ratio.png"), dpi=100)
        written.append(os.path.join(args.out, "ratio.png"))
    if samples:
        fig, ax = plt.subplots(figsize=(10, 4))
        minutes = [s[0] / 60 for s in samples]
        ax.plot(minutes, [s[1] for s in samples], label="resident KiB")
        ax.plot(minutes, [s[5] for s in samples], label="of it anonymous")
        ax.set_xlabel("minutes")
        ax.set_ylabel("KiB")
        ax.set_ylim(bottom=0)
        other = ax.twinx()
        other.plot(minutes, [s[2] for s in samples], color="orange", label="descriptors")
        other.set_ylabel("descriptors")
        other.set_ylim(bottom=0)
        ax.set_title("Resident memory and descriptors")
        fig.legend(loc="lower right")
        fig.tight_layout()
        fig.savefig(os.path.join(args.out, "rss.png"), dpi=100)
        written.append(os.path.join(args.out, "rss.png"))
    plt.close("all")
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", required=True, help="the device's folder (node_main in it)")
    parser.add_argument("--out", required=True)
    parser.add_argument("--seconds", type=float, default=3600)
    parser.add_argument("--ppm", type=float, default=100)
    parser.add_argument("--delay-ms", type=int, default=20,
                        help="the receive delay set (the python peer's send times jitter by "
                             "several ms on a loaded machine)")
    parser.add_argument("--reconnect", type=float, default=240)
    parser.add_argument("--relogin", type=float, default=20)
    parser.add_argument("--hostile", type=float, default=600)
    parser.add_argument("--sample", type=float, default=10)
    parser.add_argument("--warmup", type=float, default=60)
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the device")
    parser.add_argument("--log", action="append", default=[],
                        help="another log switch of the device to turn on, e.g. *.Receiver.Log")
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
