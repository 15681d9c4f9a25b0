#!/usr/bin/env python3
"""What a rebuild of the receive path to the largest delay costs the device's
outgoing audio and memory while audio flows both ways.

Runs a built node_main on the simulated board (board loopback on, as
scripts/run.sh does) with tools/server_peer streaming 17 channels at 48 kHz
over UDP and tools/panel_sim as its panel, all inside a network namespace of
its own (root: `unshare --net`, only its loopback up), so the fixed ports
below are its own. Once the device's audio has reached the peer for
--warmup seconds it sends --rebuilds "setup" units, --every seconds apart,
the delay and its maximum alternating 9999/9999 and 9998/9998 and, every two
(--schemes), the sync scheme changing the kind of stretch buffer (NoSync:
Bypass, PtpOff: Soxr).

Measured, per rebuild, in the window from the "setup" to the next one:
  - gap_ms: the largest gap between two of the device's outgoing RTP
    packets (kernel time stamps of a packet socket on the namespace's
    loopback, the device's own send; normally 1-4 ms), and where it began
    after the "setup" (gap_at_ms); the peer's packets to the device too
    (in_gap_ms), to tell a stall of the peer from one of the device;
  - rss: the device's VmRSS (read every 10 ms) just before the "setup",
    its peak and its value at the end of the window, and its largest rise
    within 50 ms;
  - with --perf: the longest priority-inheritance boost of each device
    thread (perf's sched:sched_pi_setprio, system wide): how long a thread
    held a lock that a higher-priority thread (the DMA thread at 99) waited
    for; with --perf-stacks also which lock, by the functions on the
    holder's stack as it let go and on the waiter's as it began to wait
    (e.g. "BypassStretchBuffer::PushProduced <- BypassStretchBuffer::PullInto");
  - stalls: processors the machine stopped running for 10 ms or more
    (tools/soak/stall_probe.py), which stop the device's threads too.
A baseline window (the --warmup seconds before the first "setup") gives the
same figures without a rebuild.

  sudo scripts/rebuild_stall.py --program build/rel/app/node_main --out /tmp/m1 \\
      [--rebuilds 12] [--every 4] [--warmup 8] [--schemes NoSync,PtpOff] \\
      [--cpus 6,7] [--perf [--perf-stacks]] [--label new]
Writes --out/result.json and prints one line per rebuild; the device's
folder (log, storage), the peers' output, the RSS samples (rss.tsv) and the
device's packet times (device_packets.tsv) stay in --out. --cpus pins the
device and its peers: on a machine loaded by other work two processors
starved the Python peer (its keep-alive stopped and the device dropped the
link), so the figures are best taken unpinned, with the stall column
telling the machine's own stops.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PEER = os.path.join(ROOT, "tools", "server_peer", "server_peer.py")
PANEL = os.path.join(ROOT, "tools", "panel_sim", "panel_sim.py")
PROBE = os.path.join(ROOT, "tools", "soak", "stall_probe.py")
sys.path.insert(0, os.path.dirname(PEER))
from device_folder import prepare_device_folder  # noqa: E402

SERVER_PORT = 15351
PEER_RTP_PORT = 5004      # where the device sends (the "connect"'s "rtp-port")
DEVICE_RTP_PORT = 13000   # where the peer sends (the stored "self_rtp_port")
SO_TIMESTAMPNS = 35
SO_RCVBUFFORCE = 33
SOL_PACKET = 263
PACKET_STATISTICS = 6
PACKET_OUTGOING = 4
ETH_P_ALL = 0x0003
CLOCK_REALTIME, CLOCK_MONOTONIC = 0, 1


def clock_offset():
    """CLOCK_REALTIME minus CLOCK_MONOTONIC, in seconds (the packet socket's
    time stamps are real time, everything else here is monotonic)."""
    best = None
    for _ in range(20):
        a = time.clock_gettime(CLOCK_MONOTONIC)
        r = time.clock_gettime(CLOCK_REALTIME)
        b = time.clock_gettime(CLOCK_MONOTONIC)
        if best is None or b - a < best[0]:
            best = (b - a, r - (a + b) / 2)
    return best[1]


class Worker:
    """A daemon thread running self.run until stopped."""

    def start(self):
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def stop(self):
        self.running = False
        self.thread.join()


class Sniffer(Worker):
    """Every UDP datagram to the two RTP ports, as sent on the loopback:
    (monotonic seconds, RTP sequence number) per destination port."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 64 << 20)
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.sock.bind(("lo", 0))
        self.sock.settimeout(0.2)
        self.offset = clock_offset()
        self.packets = {PEER_RTP_PORT: [], DEVICE_RTP_PORT: []}
        self.start()

    def run(self):
        while self.running:
            try:
                data, anc, _, addr = self.sock.recvmsg(64, 64)
            except socket.timeout:
                continue
            if addr[2] != PACKET_OUTGOING or len(data) < 14 + 20 + 8 + 4:
                continue
            ip = data[14:]
            if ip[0] >> 4 != 4 or ip[9] != 17:
                continue
            udp = ip[(ip[0] & 15) * 4:]
            port = struct.unpack_from("!H", udp, 2)[0]
            if port not in self.packets:
                continue
            stamp = None
            for level, kind, value in anc:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    sec, nsec = struct.unpack("qq", value[:16])
                    stamp = sec + nsec * 1e-9 - self.offset
            if stamp is None:
                continue
            seq = struct.unpack_from("!H", udp, 10)[0] if len(udp) >= 12 else -1
            self.packets[port].append((stamp, seq))

    def stop(self):
        super().stop()
        stats = self.sock.getsockopt(SOL_PACKET, PACKET_STATISTICS, 8)
        received, dropped = struct.unpack("II", stats)
        self.sock.close()
        return {"socket_packets": received, "socket_drops": dropped}


class RssSampler(Worker):
    def __init__(self, pid, period=0.01):
        self.path = "/proc/%d/status" % pid
        self.samples = []  # (monotonic, KiB)
        self.period = period
        self.start()

    def run(self):
        while self.running:
            try:
                with open(self.path) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            self.samples.append((time.monotonic(), int(line.split()[1])))
                            break
            except OSError:
                return
            time.sleep(self.period)


class Lines:
    """A child's output lines, kept with their arrival time and written to a file."""

    def __init__(self, proc, path):
        self.proc = proc
        self.lines = []
        self.lock = threading.Lock()
        self.file = open(path, "w")
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            now = time.monotonic()
            with self.lock:
                self.lines.append((now, line.rstrip("\n")))
            self.file.write("%.6f %s" % (now, line))
            self.file.flush()

    def wait(self, test, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            with self.lock:
                for _, line in self.lines:
                    if test(line):
                        return line
            time.sleep(0.05)
        return None


def end_process(proc, limit=20):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def setup_unit(step, schemes):
    delay = 9999 if step % 2 == 0 else 9998
    msg = {"msg": "setup", "rtp-delay": delay, "rtp-delay-max": delay}
    if schemes:
        msg["rtp-io-sync-profile"] = {"Scheme": schemes[step // 2 % len(schemes)],
                                      "ResamplerType": "Bez6"}
    return msg


def largest_gap(packets, start, end):
    """The largest gap whose later packet lies in [start, end): (ms, its
    beginning in seconds)."""
    best = (0.0, None)
    for (a, _), (b, _) in zip(packets, packets[1:]):
        if start <= b < end and b - a > best[0]:
            best = (b - a, a)
    return best[0] * 1000.0, best[1]


def rss_figures(samples, start, end):
    before = [k for t, k in samples if t <= start]
    inside = [(t, k) for t, k in samples if start < t <= end]
    if not before or not inside:
        return {}
    base = before[-1]
    rise = 0
    j = 0
    for i, (t, k) in enumerate(inside):
        while inside[j][0] < t - 0.05:
            j += 1
        rise = max(rise, k - min(kk for _, kk in inside[j:i + 1]))
    rise = max(rise, inside[0][1] - base)
    return {"rss_before_kib": base, "rss_after_kib": inside[-1][1],
            "rss_peak_kib": max(k for _, k in inside), "rss_rise_50ms_kib": rise}


def perf_boosts(path, tids):
    """Priority-inheritance boosts per device thread from `perf script`:
    [(start, seconds, tid, where)]; `where` is, with --perf-stacks, the
    program's innermost function on the holder's stack as it let the
    lock go and on the waiter's as it began to wait ("holder <- waiter")."""
    out = subprocess.run(["perf", "script", "-i", path], capture_output=True, text=True).stdout
    pattern = re.compile(r"\s(\d+\.\d+):\s+sched:sched_pi_setprio:\s+comm=.*?\s+pid=(\d+)\s+"
                         r"oldprio=(-?\d+)\s+newprio=(-?\d+)")
    program = re.compile(r"^\s*[0-9a-f]+ (\S+?)\+0x[0-9a-f]+ \(.*/node_main\)$")
    records = []  # (header match, the program's innermost function on its stack)
    for line in out.splitlines():
        m = pattern.search(line)
        if m:
            records.append([m, ""])
            continue
        f = program.match(line)
        if f and records and not records[-1][1]:
            records[-1][1] = f.group(1)
    open_boost, boosts = {}, []
    for m, frame in records:
        t, tid, old, new = float(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(4))
        if tid not in tids:
            continue
        if tid not in open_boost and new < old:
            open_boost[tid] = (t, old, frame)
        elif tid in open_boost and new >= open_boost[tid][1]:
            start, _, waiter = open_boost.pop(tid)
            boosts.append((start, t - start, tid, "%s <- %s" % (frame, waiter) if frame else ""))
    return boosts


def thread_names(pid):
    """tid -> "fifoN" or "other" (the threads bear no names of their own;
    the log names the socket threads, see log_thread_names)."""
    names = {}
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        try:
            with open(os.path.join(base, tid, "stat")) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # Fields 40 and 41 of stat (rt_priority, policy), counted from the state (3).
        priority, policy = int(fields[37]), int(fields[38])
        names[int(tid)] = "fifo%d" % priority if policy == 1 else "other"
    return names


def log_thread_names(folder):
    """tid -> name, from the device's own records of its service threads."""
    names = {}
    pattern = re.compile(r'(?:NetManager "([^"]+)"|(\w+Manager): \w+ thread) started.*'
                         r'thread ID=(\d+)')
    for line in log_lines(folder):
        m = pattern.search(line)
        if m:
            names[int(m.group(3))] = m.group(1) or m.group(2)
    return names


def log_lines(folder):
    logs = os.path.join(folder, "node_main.logs")
    for dirpath, _, files in os.walk(logs):
        for name in sorted(files):
            with open(os.path.join(dirpath, name), errors="replace") as f:
                yield from f


def run(args):
    os.makedirs(args.out, exist_ok=True)
    folder = os.path.join(args.out, "device")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy2(args.program, os.path.join(folder, "node_main"))
    resources = os.path.join(os.path.dirname(args.program), "resources")
    if os.path.isdir(resources):
        shutil.copytree(resources, os.path.join(folder, "resources"))
    prepare_device_folder(folder, SERVER_PORT, DEVICE_RTP_PORT, [])
    with open(os.path.join(os.path.dirname(PEER), "demo_scenario.json")) as f:
        scenario = json.load(f)
    scenario["connect"]["rtp-port"] = PEER_RTP_PORT
    scenario["after_connect"] = []
    scenario_path = os.path.join(args.out, "scenario.json")
    with open(scenario_path, "w") as f:
        json.dump(scenario, f)
    cpus = {int(c) for c in args.cpus.split(",")} if args.cpus else None

    def pinned():
        if cpus:
            os.sched_setaffinity(0, cpus)

    procs = []
    perf = None
    sniffer = Sniffer()
    probe = subprocess.Popen([sys.executable, PROBE, "--threshold", "10"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    probe_lines = Lines(probe, os.path.join(args.out, "stalls.log"))
    procs.append(probe)
    total = args.warmup + args.rebuilds * args.every + 60
    peer = subprocess.Popen([sys.executable, PEER, "--listen", "127.0.0.1:%d" % SERVER_PORT,
                             "--scenario", scenario_path, "--duration", str(total),
                             "--keep-alive", "--rtp", "--rtp-quiet"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            bufsize=1, preexec_fn=pinned)
    procs.append(peer)
    peer_lines = Lines(peer, os.path.join(args.out, "server_peer.log"))
    if not peer_lines.wait(lambda l: l == "ready", 30):
        sys.exit("the server peer did not start")
    panel_log = open(os.path.join(args.out, "panel_sim.log"), "w")
    panel = subprocess.Popen([sys.executable, PANEL, "--link", os.path.join(folder, "panel"),
                              "--keep-running"], stdin=subprocess.PIPE, stdout=panel_log,
                             preexec_fn=pinned)
    procs.append(panel)
    for _ in range(100):
        if os.path.exists(os.path.join(folder, "panel")):
            break
        time.sleep(0.1)
    env = dict(os.environ, NODE_SIM_LOOPBACK="1",
               NODE_SIM_PANEL_DEVICE=os.path.join(folder, "panel"))
    device_out = open(os.path.join(args.out, "node_main.out"), "w")
    device = subprocess.Popen([os.path.join(folder, "node_main")], cwd=folder, env=env,
                              stdout=device_out, stderr=subprocess.STDOUT, preexec_fn=pinned)
    rss = RssSampler(device.pid)
    result = {"label": args.label, "program": os.path.realpath(args.program),
              "load_before": os.getloadavg(), "cpus": args.cpus, "every_s": args.every}
    try:
        if not peer_lines.wait(lambda l: l.startswith("rtp-start"), 60):
            sys.exit("the peer's stream did not start")
        end = time.monotonic() + 60
        while not sniffer.packets[PEER_RTP_PORT] and time.monotonic() < end:
            time.sleep(0.1)
        if not sniffer.packets[PEER_RTP_PORT]:
            sys.exit("no audio from the device")
        perf_path = os.path.join(args.out, "perf.data")
        if args.perf:
            stacks = ["--call-graph", "dwarf,16384"] if args.perf_stacks else []
            perf = subprocess.Popen(["perf", "record", "-q", "-a", "-k", "CLOCK_MONOTONIC",
                                     "-e", "sched:sched_pi_setprio", "-o", perf_path] + stacks,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            procs.insert(0, perf)
        warm_start = time.monotonic()
        time.sleep(args.warmup)
        names = thread_names(device.pid)
        sent = []
        for step in range(args.rebuilds):
            msg = setup_unit(step, args.schemes.split(",") if args.schemes else [])
            t = time.monotonic()
            peer.stdin.write("send 0 %s\n" % json.dumps(msg))
            peer.stdin.flush()
            sent.append((t, msg))
            time.sleep(args.every)
        finish = time.monotonic()
        names.update(thread_names(device.pid))
        for tid, name in log_thread_names(folder).items():
            names[tid] = "%s:%s" % (name, names.get(tid, "?"))
        result["load_after"] = os.getloadavg()
    finally:
        rss.stop()
        if perf and perf.poll() is None:
            perf.send_signal(signal.SIGINT)
            perf.wait(60)
        device_code = end_process(device)
        try:
            peer.stdin.write("quit\n")
            peer.stdin.flush()
        except OSError:
            pass
        for proc in procs:
            end_process(proc, 10)
        sniffer_stats = sniffer.stop()
    result["device_exit"] = device_code
    result.update(sniffer_stats)
    out_packets = sniffer.packets[PEER_RTP_PORT]
    in_packets = sniffer.packets[DEVICE_RTP_PORT]
    stalls = []
    for _, line in probe_lines.lines:
        words = line.split()
        if words[:1] == ["stall"] and len(words) == 4:
            stalls.append((float(words[2]), float(words[3])))
    boosts = perf_boosts(perf_path, set(names)) if args.perf else []

    def window(start, end, what):
        gap, at = largest_gap(out_packets, start, end)
        in_gap, _ = largest_gap(in_packets, start, end)
        row = {"what": what, "gap_ms": round(gap, 1),
               "gap_at_ms": round((at - start) * 1000.0) if at is not None else None,
               "in_gap_ms": round(in_gap, 1),
               "packets": sum(1 for t, _ in out_packets if start <= t < end),
               "stalls_ms": [round(ms, 1) for t, ms in stalls if start <= t < end]}
        row.update(rss_figures(rss.samples, start, end))
        held, summed, where = {}, {}, {}
        for b_start, seconds, tid, lock in boosts:
            if start <= b_start < end:
                name = "%s/%d" % (names.get(tid, "?"), tid)
                held[name] = max(held.get(name, 0.0), round(seconds * 1000.0, 2))
                summed[name] = round(summed.get(name, 0.0) + seconds * 1000.0, 2)
                if lock:
                    where[lock] = max(where.get(lock, 0.0), round(seconds * 1000.0, 2))
        if args.perf:
            row["pi_boost_ms"] = held
            row["pi_boost_sum_ms"] = summed
        if args.perf_stacks:
            row["pi_boost_by_lock_ms"] = where
        return row

    result["baseline"] = window(warm_start, sent[0][0] - 0.1, "baseline")
    rows = []
    for i, (t, msg) in enumerate(sent):
        end = sent[i + 1][0] - 0.1 if i + 1 < len(sent) else finish
        scheme = msg.get("rtp-io-sync-profile", {}).get("Scheme", "-")
        rows.append(window(t - 0.1, end, "%d %s %d" % (i, scheme, msg["rtp-delay"])))
    result["rebuilds"] = rows
    with open(os.path.join(args.out, "rss.tsv"), "w") as f:
        f.writelines("%.4f\t%d\n" % sample for sample in rss.samples)
    with open(os.path.join(args.out, "device_packets.tsv"), "w") as f:
        f.writelines("%.6f\t%d\n" % packet for packet in out_packets)
    result["sent_s"] = [t for t, _ in sent]
    result["threads"] = {str(k): v for k, v in names.items()}
    rebuilt = sum(1 for line in log_lines(folder)
                  if "input #0" in line and ("delay=9999, delay_max=9999" in line or
                                             "delay=9998, delay_max=9998" in line))
    result["rebuilt_in_log"] = rebuilt
    with open(os.path.join(args.out, "result.json"), "w") as f:
        json.dump(result, f, indent=1)
    print("%s: load %s -> %s, device exit %s, socket drops %d, rebuilds logged %d"
          % (args.label, " ".join("%.1f" % v for v in result["load_before"]),
             " ".join("%.1f" % v for v in result.get("load_after", ())), device_code,
             result["socket_drops"], rebuilt))
    for row in [result["baseline"]] + rows:
        boost = ""
        if args.perf and row["pi_boost_ms"]:
            who, ms = max(row["pi_boost_ms"].items(), key=lambda kv: kv[1])
            boost = " boost %s %.1f ms (sum %.1f)" % (who, ms, row["pi_boost_sum_ms"][who])
        if args.perf_stacks and row["pi_boost_by_lock_ms"]:
            lock, ms = max(row["pi_boost_by_lock_ms"].items(), key=lambda kv: kv[1])
            boost += " [%s]" % lock
        print("  %-16s gap %6.1f ms (at %5s ms) in-gap %5.1f ms  rss %5.1f / peak %5.1f / end %5.1f MB"
              " (50 ms rise %4.1f MB) stalls %s%s"
              % (row["what"], row["gap_ms"], row["gap_at_ms"], row["in_gap_ms"],
                 row.get("rss_before_kib", 0) / 1024.0, row.get("rss_peak_kib", 0) / 1024.0,
                 row.get("rss_after_kib", 0) / 1024.0,
                 row.get("rss_rise_50ms_kib", 0) / 1024.0, row["stalls_ms"], boost))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="a built node_main")
    parser.add_argument("--out", required=True)
    parser.add_argument("--label", default="run")
    parser.add_argument("--rebuilds", type=int, default=12)
    parser.add_argument("--every", type=float, default=4.0, help="seconds between rebuilds")
    parser.add_argument("--warmup", type=float, default=8.0)
    parser.add_argument("--schemes", default="NoSync,PtpOff",
                        help="sync schemes, each for two rebuilds (empty: none sent)")
    parser.add_argument("--cpus", help="processors for the device and its peers, e.g. 6,7")
    parser.add_argument("--perf", action="store_true", help="record priority-inheritance boosts")
    parser.add_argument("--perf-stacks", action="store_true",
                        help="with --perf: the stacks of each boost's setter (perf script shows"
                        " the unlocking holder's, naming the lock)")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.in_namespace:
        # Its own network namespace: the fixed ports are free and nothing
        # leaves its loopback.
        os.execvp("unshare", ["unshare", "--net", "--", sys.executable, os.path.abspath(__file__),
                              "--in-namespace"] + sys.argv[1:])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    run(args)


if __name__ == "__main__":
    main()
