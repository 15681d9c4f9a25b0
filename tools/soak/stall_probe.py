#!/usr/bin/env python3
"""Tells when this machine stops running a processor's threads.

One process per processor it is given, each pinned to its processor at
realtime priority (SCHED_FIFO 50 where allowed), sleeps 1 ms at a time and
prints each wake-up that came more than --threshold ms late:

  stall CPU START_MONOTONIC_S MS

A late wake-up at that priority means nothing on that processor ran: on a
virtual machine, a stop of the virtual processor by its host. Such stops
stall whatever thread of the device or of its peers was on the processor,
so a long run can tell the dropouts they cause from those of its own.
Runs until it is ended (SIGTERM, SIGINT or standard input closed).
  stall_probe.py [--threshold MS] [--cpus 0,1,...]
"""
import argparse
import os
import signal
import sys
import time


def probe(cpu, threshold_s):
    os.sched_setaffinity(0, {cpu})
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(50))
    except (PermissionError, OSError):
        print("note %d no realtime priority: stalls of other threads count too" % cpu, flush=True)
    while True:
        before = time.monotonic()
        time.sleep(0.001)
        late = time.monotonic() - before
        if late > threshold_s:
            print("stall %d %.6f %.1f" % (cpu, before, late * 1000.0), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threshold", type=float, default=15.0, help="ms late to report")
    parser.add_argument("--cpus", help="processors to watch (default: all this process may use)")
    args = parser.parse_args()
    cpus = (sorted(int(c) for c in args.cpus.split(",")) if args.cpus
            else sorted(os.sched_getaffinity(0)))
    children = []
    for cpu in cpus:
        pid = os.fork()
        if pid == 0:
            signal.signal(signal.SIGTERM, signal.SIG_DFL)
            try:
                probe(cpu, args.threshold / 1000.0)
            finally:
                os._exit(0)
        children.append(pid)

    def end(*_):
        for pid in children:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for pid in children:
            os.waitpid(pid, 0)
        sys.exit(0)

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    sys.stdin.read()  # the caller's end closes it
    end()


if __name__ == "__main__":
    main()
