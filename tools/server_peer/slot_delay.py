#!/usr/bin/env python3
"""The delay from the server peer's send to the board's transmit slot.

Reads the simulated board's capture of its sent DMA frames (the WAVE file
of NODE_SIM_TX_CAPTURE, 32 slots of 32 bits) with the take time of every
block beside it (CAPTURE.times: "first-frame monotonic-ns" lines), finds
the server peer's probe pulses in one slot, and pairs each with the send
time of the packet that held the pulse's peak (the peer's --rtp-report
lists them as "pulses_sent", seconds of the same monotonic clock). A
sample counts as sent to the slot when the engine took its block (so the
figures are up to one block, 1 ms, late).

  slot_delay.py CAPTURE REPORT --slot 9 [--json OUT]

Prints the count, minimum, median, 90th and 99th percentile and maximum
in milliseconds, and the delay of each pulse with --all.
"""
import argparse
import array
import bisect
import json
import sys
import wave

SLOTS = 32
BLOCK = 48


def read_times(path):
    frames, ns = [], []
    with open(path, encoding="ascii") as f:
        for line in f:
            words = line.split()
            if len(words) == 2:
                frames.append(int(words[0]))
                ns.append(int(words[1]))
    return frames, ns


def pulse_peaks(capture, slot, threshold):
    """Frame numbers of the pulses' peaks in `slot` (a pulse: samples above
    the threshold, no more than 5 ms apart)."""
    peaks = []
    with wave.open(capture, "rb") as w:
        if w.getnchannels() != SLOTS or w.getsampwidth() != 4:
            raise SystemExit("%s: not a capture of 32 slots of 32 bits" % capture)
        rate = w.getframerate()
        gap = rate // 200
        position = 0
        best = None   # (magnitude, frame) of the pulse being read
        last = None   # frame of its last loud sample
        while True:
            data = w.readframes(rate)
            if not data:
                break
            words = array.array("i", data)
            if sys.byteorder == "big":
                words.byteswap()
            column = words[slot::SLOTS]
            for k, v in enumerate(column):
                magnitude = abs(v)
                if magnitude < threshold:
                    continue
                frame = position + k
                if last is not None and frame - last > gap:
                    peaks.append(best[1])
                    best = None
                if best is None or magnitude > best[0]:
                    best = (magnitude, frame)
                last = frame
            position += len(column)
        if best is not None:
            peaks.append(best[1])
    return peaks, rate


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("capture")
    parser.add_argument("report")
    parser.add_argument("--slot", type=int, required=True)
    parser.add_argument("--threshold", type=float, default=0.02,
                        help="share of full scale that marks a pulse (0.02)")
    parser.add_argument("--json")
    parser.add_argument("--all", action="store_true")
    args = parser.parse_args()
    frames, ns = read_times(args.capture + ".times")
    with open(args.report, encoding="utf-8") as f:
        sent = sorted(json.load(f).get("pulses_sent", []))
    peaks, rate = pulse_peaks(args.capture, args.slot, args.threshold * 2 ** 31)
    delays = []
    for peak in peaks:
        # The block that holds the peak, and when the engine took it.
        i = bisect.bisect_right(frames, peak) - 1
        if i < 0 or peak >= frames[i] + BLOCK:
            continue
        taken = ns[i] / 1e9
        j = bisect.bisect_right(sent, taken) - 1
        if j < 0:
            continue
        delays.append((taken - sent[j]) * 1000.0)
    if not delays:
        raise SystemExit("no pulse found in slot %d" % args.slot)
    d = sorted(delays)

    def at(p):
        return round(d[min(len(d) - 1, int(p * (len(d) - 1) + 0.5))], 3)

    out = {"count": len(d), "min_ms": round(d[0], 3), "median_ms": at(0.5), "p90_ms": at(0.9),
           "p99_ms": at(0.99), "max_ms": round(d[-1], 3)}
    if args.all:
        out["each_ms"] = [round(x, 3) for x in delays]
    print(json.dumps(out))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(out, f, indent=1)


if __name__ == "__main__":
    main()
