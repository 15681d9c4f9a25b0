#!/usr/bin/env python3
"""The delay from the server peer's send to the board's transmit slot.

Reads the simulated board's capture of its sent DMA frames (the WAVE file
of NODE_SIM_TX_CAPTURE, 32 slots of 32 bits) with the times of every block
beside it (CAPTURE.times: "first-frame taken-ns written-ns" lines, monotonic
ns; older captures lack the last column), finds the server peer's probe
pulses in one slot, and pairs each with the send time of the packet that
held the pulse's peak (the peer's --rtp-report lists them as
"pulses_sent", seconds of the same monotonic clock). Two delays per pulse:
  "written": until the device handed the block holding the peak back to the
             board after writing it into its transmit slot (the mixer's
             cycle has ended; 0 in the capture: not written since the
             engine's last take, the pulse is left out of this figure);
  "taken":   until the board's engine took that block out of its ring (the
             transmit ring's depth later).
Either counts a whole block at once, so a sample may be up to one block
(1 ms) less late than its figure says. When the report also lists
"pulses_due" (when each peak was due on the peer's schedule), both delays
are given from that time too ("written_due", "taken_due": the peer's late
sends left out, the peak's place in its packet counted in), and "peer" is
each peak's send less its due time (the packet's lateness less the peak's
place in it).

  slot_delay.py CAPTURE REPORT --slot 9 [--json OUT] [--all]

Prints, per figure, the count, minimum, 5th percentile, median, 95th
percentile, 99th percentile and maximum in milliseconds, the medians of the
first and the last tenth of the pulses (a delay that grows shows there),
and the ring's share (taken less written); the delay of each pulse with
--all.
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
    """First frame, take time and write time (None: unknown) per block."""
    frames, taken, written = [], [], []
    with open(path, encoding="ascii") as f:
        for line in f:
            words = line.split()
            if len(words) in (2, 3):
                frames.append(int(words[0]))
                taken.append(int(words[1]))
                at = int(words[2]) if len(words) == 3 else 0
                written.append(at if at > 0 else None)
    return frames, taken, written


def at_share(ordered, p):
    return round(ordered[min(len(ordered) - 1, int(p * (len(ordered) - 1) + 0.5))], 3)


def distribution(delays):
    """The figures of a list of delays (ms) in pulse order."""
    if not delays:
        return {"count": 0}
    d = sorted(delays)
    tenth = max(1, len(delays) // 10)
    return {"count": len(d), "min_ms": round(d[0], 3), "p5_ms": at_share(d, 0.05),
            "median_ms": at_share(d, 0.5), "p95_ms": at_share(d, 0.95),
            "p99_ms": at_share(d, 0.99), "max_ms": round(d[-1], 3),
            "first_tenth_median_ms": at_share(sorted(delays[:tenth]), 0.5),
            "last_tenth_median_ms": at_share(sorted(delays[-tenth:]), 0.5)}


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
    frames, taken_ns, written_ns = read_times(args.capture + ".times")
    with open(args.report, encoding="utf-8") as f:
        report = json.load(f)
    pairs = sorted(zip(report.get("pulses_sent", []),
                       report.get("pulses_due") or report.get("pulses_sent", [])))
    sent = [p[0] for p in pairs]
    due = [p[1] for p in pairs]
    with_due = bool(report.get("pulses_due"))
    peaks, rate = pulse_peaks(args.capture, args.slot, args.threshold * 2 ** 31)
    taken, written, ring, taken_due, written_due, peer = [], [], [], [], [], []
    for peak in peaks:
        # The block that holds the peak, and when the engine took it.
        i = bisect.bisect_right(frames, peak) - 1
        if i < 0 or peak >= frames[i] + BLOCK:
            continue
        out_at = taken_ns[i] / 1e9
        j = bisect.bisect_right(sent, out_at) - 1
        if j < 0:
            continue
        taken.append((out_at - sent[j]) * 1000.0)
        taken_due.append((out_at - due[j]) * 1000.0)
        peer.append((sent[j] - due[j]) * 1000.0)
        if written_ns[i] is not None and written_ns[i] / 1e9 >= sent[j]:
            written.append((written_ns[i] / 1e9 - sent[j]) * 1000.0)
            written_due.append((written_ns[i] / 1e9 - due[j]) * 1000.0)
            ring.append((taken_ns[i] - written_ns[i]) / 1e6)
    if not taken:
        raise SystemExit("no pulse found in slot %d" % args.slot)
    out = {"taken": distribution(taken), "written": distribution(written),
           "ring": distribution(ring)}
    if with_due:
        out.update({"taken_due": distribution(taken_due), "written_due": distribution(written_due),
                    "peer": distribution(peer)})
    if args.all:
        out["taken"]["each_ms"] = [round(x, 3) for x in taken]
        out["written"]["each_ms"] = [round(x, 3) for x in written]
    print(json.dumps(out))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(out, f, indent=1)


if __name__ == "__main__":
    main()
