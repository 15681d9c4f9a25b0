#!/usr/bin/env python3
"""Expected results of the audio and video position arithmetic, computed with
exact rational numbers.

Reads one case per line from standard input:
    c1 r1 c2 r2 ms step f1 n1 d1 f2 n2 d2
an audio position a = c1 samples at r1 Hz, another b = c2 at r2 Hz, a time
ms (also read as microseconds), a quantisation step, and two video positions
v1 = f1 frames of n1/d1 seconds and v2 = f2 frames of n2/d2 seconds (every
rate and term non-zero). Writes one line of integers per case, in the order
of FIELDS; the test computes the same line with the positions under test.
"""
import sys
from fractions import Fraction
from math import ceil, floor

MIN64 = -(1 << 63)
MAX64 = (1 << 63) - 1

FIELDS = """a==b a<b a>b a.ms a.us setms.ok setms setus.ok setus fromms
set.ok set a+=b a-=b a+b.ok a+b a-b.ok a-b quantify
setv.ok setv a+=v a-=v a+v.ok a+v a-v.ok a-v a==v a<v a>v
v==w v<w v>w v.seta.ok v.seta v+=a v-=a v+a.ok v+a v-a.ok v-a
v.setw.ok v.setw v+=w v-=w v+w.ok v+w v-w.ok v-w v.ms v.us v.setms.ok v.setms""".split()


def fits(x):
    return MIN64 <= x <= MAX64


def sat(x):
    return max(MIN64, min(MAX64, x))


def resample(count, unit_from, unit_to, up):
    """count units of unit_from in units of unit_to, rounded up or down;
    None when the result does not fit 64 bits."""
    value = Fraction(count) * unit_from / unit_to
    result = ceil(value) if up else floor(value)
    return result if fits(result) else None


def compare(x, y):
    return int(x == y), int(x < y), int(x > y)


def case(c1, r1, c2, r2, ms, step, f1, n1, d1, f2, n2, d2):
    ua, ub = Fraction(1, r1), Fraction(1, r2)
    uv, uw = Fraction(n1, d1), Fraction(n2, d2)
    milli, micro = Fraction(1, 1000), Fraction(1, 1000000)
    out = []
    # Audio with audio.
    out += compare(c1 * ua, c2 * ub)
    for unit in (milli, micro):
        r = resample(c1, ua, unit, True)
        out.append(0 if r is None else r)
    for unit in (milli, micro):
        r = resample(ms, unit, ua, False)
        out += [0, c1] if r is None else [1, r]
    r = resample(ms, milli, ua, False)
    out.append(0 if r is None else r)
    down = resample(c2, ub, ua, False)
    up = resample(c2, ub, ua, True)
    out += [0, c1] if down is None else [1, down]
    out.append(c1 if c2 == 0 or down is None else sat(c1 + down))
    out.append(c1 if c2 == 0 or up is None else sat(c1 - up))
    out += [0, 0] if down is None else [1, sat(c1 + down)]
    out += [0, 0] if down is None else [1, sat(c1 - down)]
    rest = abs(c1) % step
    out.append(c1 - rest if c1 >= 0 else c1 + rest)
    # Audio with video.
    down = resample(f1, uv, ua, False)
    up = resample(f1, uv, ua, True)
    out += [0, c1] if down is None else [1, down]
    out.append(c1 if f1 == 0 or down is None else sat(c1 + down))
    out.append(c1 if f1 == 0 or up is None else sat(c1 - up))
    out += [0, 0] if down is None else [1, sat(c1 + down)]
    out += [0, 0] if down is None else [1, sat(c1 - down)]
    out += compare(c1 * ua, f1 * uv)
    # Video with video and audio.
    out += compare(f1 * uv, f2 * uw)
    down = resample(c1, ua, uv, False)
    out += [0, f1] if down is None else [1, down]
    out.append(f1 if c1 == 0 or down is None else sat(f1 + down))
    out.append(f1 if c1 == 0 or down is None else sat(f1 - down))
    out += [0, 0] if down is None else [1, sat(f1 + down)]
    out += [0, 0] if down is None else [1, sat(f1 - down)]
    same = uv == uw
    down = f2 if same else resample(f2, uw, uv, False)
    up = f2 if same else resample(f2, uw, uv, True)
    out += [0, f1] if down is None else [1, down]
    out.append(f1 if f2 == 0 or down is None else sat(f1 + down))
    out.append(f1 if f2 == 0 or up is None else sat(f1 - up))
    out += [0, 0] if down is None else [1, sat(f1 + down)]
    out += [0, 0] if up is None else [1, sat(f1 - up)]
    for unit in (milli, micro):
        r = resample(f1, uv, unit, True)
        out.append(0 if r is None else r)
    r = resample(ms, milli, uv, False)
    out += [0, f1] if r is None else [1, r]
    assert len(out) == len(FIELDS)
    return out


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--fields":
        print(" ".join(FIELDS))
        return
    lines = []
    for line in sys.stdin:
        if line.strip():
            lines.append(" ".join(map(str, case(*map(int, line.split())))))
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
