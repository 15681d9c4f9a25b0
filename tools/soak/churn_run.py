#!/usr/bin/env python3
"""Reconnect churn: the device against a server peer that ends every link.

The device (a built node_main in --folder) runs on the simulated board with
the stored server list pointing at the server peer on all four of its
connections (server A and B, each over two loopback networks). The peer
ends every link a random --lifetime MIN,MAX seconds after accepting it (5
to 7 by default), so the device reopens each link as soon as the old one
has gone, while the other links are up, for --seconds (900) or until the
peer has accepted --links links. Every
--sample seconds from the device's first login on, its resident memory
and descriptors are read from /proc.

At the end it reads the peer's record of every unit the device sent, link
by link, and reports: the links, those whose first unit is not "login",
the "connections_state" reports that name the very link they came on as
down, and the resident memory and descriptors over the run (first, last,
least, most, and the most of the first and of the second half). The
report goes to --out/report.json and is printed; the exit status is 0 when
no link misses its login first, no report names its own link as down,
the device ended by SIGTERM with status 0, and its memory and descriptors
stayed flat (the second half's most within --rss-slack KiB and
--fd-slack descriptors of the first half's).
Only the standard library is needed.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PEER = os.path.join(ROOT, "tools", "server_peer", "server_peer.py")
sys.path.insert(0, os.path.dirname(PEER))
from device_folder import free_port, prepare_device_folder  # noqa: E402

# The peer's listeners in order, and the key of "connections_state" that
# names the link each one serves (device_folder.py's server list).
LISTENERS = ["127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"]
STATE_KEYS = ["ConnectionStateA1", "ConnectionStateB1", "ConnectionStateA2", "ConnectionStateB2"]


def read_proc(pid):
    """Resident KiB and open descriptors of the process."""
    with open("/proc/%d/status" % pid) as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    return int(status["VmRSS"].split()[0]), len(os.listdir("/proc/%d/fd" % pid))


def links_of(record):
    """The units of every link, in order, by the peer's number of the link."""
    links = {}
    with open(record, encoding="utf-8") as f:
        for line in f:
            try:
                entry = json.loads(line)
            except ValueError:
                continue
            msg = entry.get("msg")
            if not isinstance(msg, dict):
                continue  # a binary frame
            link = links.setdefault(entry["link"], {"listener": entry["listener"], "units": []})
            link["units"].append(msg)
    return list(links.values())


def logged_in(record):
    """Whether the peer's record holds a login."""
    try:
        with open(record, encoding="utf-8") as f:
            return any('"login"' in line for line in f)
    except OSError:
        return False


def accepted(peer_log):
    """The links the peer has accepted so far."""
    with open(peer_log, encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if line.startswith("accept "))


def judge_links(links):
    not_login_first, own_down, reports = [], [], 0
    for link in links:
        names = [unit.get("msg") for unit in link["units"]]
        if names[0] != "login":
            not_login_first.append({"listener": link["listener"], "units": names[:5]})
        key = STATE_KEYS[link["listener"]]
        for unit in link["units"]:
            if unit.get("msg") != "connections_state":
                continue
            reports += 1
            if unit.get(key) != 1:
                own_down.append({"listener": link["listener"], "report": unit})
    return not_login_first, own_down, reports


def spread(values):
    half = len(values) // 2
    return {"first": values[0] if values else None, "last": values[-1] if values else None,
            "min": min(values, default=None), "max": max(values, default=None),
            "first_half_max": max(values[:half], default=None),
            "second_half_max": max(values[half:], default=None)}


def run(args):
    folder = os.path.abspath(args.folder)
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    port = free_port()
    prepare_device_folder(folder, port, free_port(), ["ServerMessageController"])
    record = os.path.join(out, "units.jsonl")
    if os.path.exists(record):
        os.remove(record)
    words = [sys.executable, PEER, "--no-commands", "--duration", str(args.seconds + 120),
             "--link-lifetime", args.lifetime, "--record", record]
    for host in LISTENERS:
        words += ["--listen", "%s:%d" % (host, port)]
    peer_log_path = os.path.join(out, "peer.log")
    with open(peer_log_path, "w") as peer_log:
        peer = subprocess.Popen(words, stdin=subprocess.DEVNULL, stdout=peer_log,
                                stderr=subprocess.STDOUT)
    device = None
    try:
        time.sleep(1.0)
        with open(os.path.join(out, "node_main.out"), "w") as device_out:
            device = subprocess.Popen([os.path.join(folder, "node_main")], cwd=folder,
                                      stdout=device_out, stderr=subprocess.STDOUT)
        print("churn: device %d, peer on %s port %d, links end %s s after accept, %g s; "
              "results in %s" % (device.pid, ",".join(LISTENERS), port, args.lifetime,
                                 args.seconds, out), flush=True)
        # The figures start once the device is up: its first login has
        # reached the peer (before that the process is still loading).
        up_by = time.monotonic() + 60
        while not logged_in(record) and device.poll() is None and time.monotonic() < up_by:
            time.sleep(0.2)
        samples = []
        start = time.monotonic()
        next_sample = start
        next_print = start + 60
        while (time.monotonic() - start < args.seconds and device.poll() is None
               and not (args.links and accepted(peer_log_path) >= args.links)):
            if time.monotonic() >= next_sample:
                next_sample += args.sample
                try:
                    samples.append((round(time.monotonic() - start, 1),) + read_proc(device.pid))
                except (OSError, KeyError, ValueError):
                    pass
            if time.monotonic() >= next_print and samples:
                print("churn: %5.0f s  rss %d KiB  fds %d" % samples[-1], flush=True)
                next_print += 60
            time.sleep(min(args.sample, 0.5))
        ended_by_itself = device.poll() is not None
        signalled = time.monotonic()
        run_s = signalled - start
        if not ended_by_itself:
            device.send_signal(signal.SIGTERM)
        try:
            code = device.wait(30)
        except subprocess.TimeoutExpired:
            device.kill()
            code = device.wait()
        stop_s = time.monotonic() - signalled
    finally:
        if device is not None and device.poll() is None:
            device.kill()
        peer.terminate()
        peer.wait(10)
    with open(os.path.join(out, "node_main.out")) as f:
        said_bye = "Bye" in f.read()
    links = links_of(record)
    not_login_first, own_down, reports = judge_links(links)
    rss = [s[1] for s in samples]
    fds = [s[2] for s in samples]
    report = {
        "seconds": round(run_s, 1), "lifetime_s": args.lifetime,
        "load_average": os.getloadavg(),
        "links": len(links),
        "links_first_unit_not_login": len(not_login_first),
        "connection_state_reports": reports,
        "reports_naming_own_link_down": len(own_down),
        "rss_kib": spread(rss), "fds": spread(fds),
        "ended_by_itself": ended_by_itself, "exit_code": code, "bye": said_bye,
        "sigterm_to_exit_s": round(stop_s, 2),
        "not_login_first_detail": not_login_first[:20], "own_down_detail": own_down[:20],
    }
    with open(os.path.join(out, "samples.tsv"), "w") as f:
        f.write("seconds\trss_kib\tfds\n")
        for s in samples:
            f.write("%.1f\t%d\t%d\n" % s)
    with open(os.path.join(out, "report.json"), "w") as f:
        json.dump(report, f, indent=1)
    problems = []
    if not_login_first:
        problems.append("links whose first unit is not login")
    if own_down:
        problems.append("reports naming their own link down")
    if ended_by_itself or code != 0 or not said_bye:
        problems.append("the device did not end cleanly on SIGTERM")
    r, d = report["rss_kib"], report["fds"]
    if rss and r["second_half_max"] - r["first_half_max"] > args.rss_slack:
        problems.append("resident memory grew")
    if fds and d["second_half_max"] - d["first_half_max"] > args.fd_slack:
        problems.append("descriptors grew")
    report["verdict"] = "ok" if not problems else "; ".join(problems)
    print("churn: %d links in %g s (load %.1f %.1f %.1f); first unit not login: %d; "
          "connection-state reports %d, naming their own link down %d"
          % ((len(links), report["seconds"]) + tuple(report["load_average"])
             + (len(not_login_first), reports, len(own_down))))
    print("  resident KiB: first %s, last %s, min %s, max %s (max of 1st half %s, 2nd half %s)"
          % (r["first"], r["last"], r["min"], r["max"], r["first_half_max"],
             r["second_half_max"]))
    print("  descriptors: first %s, last %s, min %s, max %s (max of 1st half %s, 2nd half %s)"
          % (d["first"], d["last"], d["min"], d["max"], d["first_half_max"],
             d["second_half_max"]))
    print("  SIGTERM to exit %.2f s, exit status %s, Bye %s; verdict: %s"
          % (stop_s, code, "yes" if said_bye else "no", report["verdict"]), flush=True)
    return 0 if not problems else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", required=True, help="the device's folder (node_main in it)")
    parser.add_argument("--out", required=True)
    parser.add_argument("--seconds", type=float, default=900)
    parser.add_argument("--lifetime", default="5,7", help="MIN,MAX seconds of each link")
    parser.add_argument("--links", type=int, default=0,
                        help="end the run once the peer has accepted that many links")
    parser.add_argument("--sample", type=float, default=5)
    parser.add_argument("--rss-slack", type=int, default=2048, help="KiB")
    parser.add_argument("--fd-slack", type=int, default=2)
    sys.exit(run(parser.parse_args()))


if __name__ == "__main__":
    main()
