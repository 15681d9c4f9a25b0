#!/usr/bin/env python3
"""Golden vectors for the sample conversion rules.

An independent reference: it implements the conversion table from its
definition with numpy (double-precision products, truncation toward zero,
saturation, NaN to 0, arithmetic shifts) and writes, for every (destination,
source) pair and every input set, the CRC-32 of the converted bytes.
The C++ test regenerates the same inputs (the special values are read from
the output file) and compares the CRCs.

Run once after changing the rules:  python3 tests/dsp/make_conversion_golden.py
Needs python3-numpy; the tests themselves only read the committed file.
"""
import os
import struct
import sys
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "data", "conversion_golden.txt")

TYPES = ["u8", "s16", "s24", "s32", "f32", "f64"]
BITS = {"u8": 8, "s16": 16, "s24": 24, "s32": 32}
RANDOM_COUNT = 1_000_000
GAMMA = np.uint64(0x9E3779B97F4A7C15)


def splitmix64(seed, count):
    """count outputs of splitmix64 started at `seed` (vectorised)."""
    with np.errstate(over="ignore"):
        z = np.uint64(seed) + np.arange(1, count + 1, dtype=np.uint64) * GAMMA
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        return z ^ (z >> np.uint64(31))


def unit_doubles(seed, count):
    """Uniform doubles in [-1.25, 1.25): ((x >> 11) * 2^-53) * 2.5 - 1.25."""
    x = splitmix64(seed, count)
    return ((x >> np.uint64(11)).astype(np.float64) * 2.0 ** -53) * 2.5 - 1.25


F32_SPECIALS = [0.0, -0.0, 1.0, -1.0, float("nan"), -float("nan"), float("inf"), -float("inf"),
                0.99999, 2.5, -7.0, 0.5, -0.5, -0.00001, 0.49 / 32768, -0.49 / 32768,
                1.0 - 2.0 ** -24, -1.0 + 2.0 ** -24, 2.0 ** -149, -(2.0 ** -149), 2.0 ** -126 - 2.0 ** -149,
                2.0 ** -126, 3.4028234663852886e38, -3.4028234663852886e38, 1.0 / 128, -1.0 / 128,
                1.0 / 32768, -1.0 / 32768, 1.0 / 8388608, 1.0 / 2147483648, 127.5 / 128, -128.5 / 128,
                32767.5 / 32768, -32768.5 / 32768, 8388607.5 / 8388608, -8388608.5 / 8388608]
F64_SPECIALS = F32_SPECIALS + [2.0 ** -1074, -(2.0 ** -1074), 2.0 ** -1022, 1.7976931348623157e308,
                               -1.7976931348623157e308, 2147483647.0 / 2147483648, 2147483647.5 / 2147483648,
                               -2147483648.5 / 2147483648, 1.0 - 2.0 ** -53, 3.0, 1e39, -1e39,
                               3.4028235677973366e38, 3.4028235677973362e38, 1.401298464324817e-45 / 2,
                               1.401298464324817e-45 * 0.75]
S32_SPECIALS = [-2147483648, 2147483647, -1, 0, 1, 65535, 65536, -65536, 16777216, 16777217, -16777217,
                2147483584, 2147483583, 0x7FFFFF80, 0x7FFFFF7F, 0x12345678, -0x12345678, 255, 256, -256]


def signed_value(t, raw):
    """The signed value s of integer samples as int64."""
    if t == "u8":
        return raw.astype(np.int64) - 128
    if t == "s24":
        u = raw[:, 0].astype(np.int64) | (raw[:, 1].astype(np.int64) << 8) | (raw[:, 2].astype(np.int64) << 16)
        return np.where(u >= 1 << 23, u - (1 << 24), u)
    return raw.astype(np.int64)


def store_int(t, s):
    """Bytes of integer destination samples from signed values in range."""
    if t == "u8":
        return (s + 128).astype(np.uint8).tobytes()
    if t == "s16":
        return s.astype("<i2").tobytes()
    if t == "s32":
        return s.astype("<i4").tobytes()
    u = (s & 0xFFFFFF).astype(np.uint32)
    return np.stack([u & 0xFF, (u >> 8) & 0xFF, u >> 16], axis=1).astype(np.uint8).tobytes()


def convert(dst, src, raw):
    """Bytes of `raw` (numpy array of the source type) converted to `dst`."""
    if dst == src:
        return raw.tobytes()
    if src in BITS and dst in BITS:                     # integer -> integer: shifts on s
        s = signed_value(src, raw)
        d = BITS[dst] - BITS[src]
        s = s << d if d > 0 else s >> (-d)
        return store_int(dst, s)
    if src in BITS:                                     # integer -> float: exact double product
        v = signed_value(src, raw).astype(np.float64) * 2.0 ** -(BITS[src] - 1)
        return v.astype(np.float32 if dst == "f32" else np.float64).tobytes()
    if dst in BITS:                                     # float -> integer: truncate, saturate, NaN -> 0
        n = BITS[dst]
        y = raw.astype(np.float64) * 2.0 ** (n - 1)
        y = np.where(np.isnan(y), 0.0, y)
        s = np.clip(np.trunc(y), -(2 ** (n - 1)), 2 ** (n - 1) - 1).astype(np.int64)
        return store_int(dst, s)
    return raw.astype(np.float32 if dst == "f32" else np.float64).tobytes()   # float <-> double


def input_sets():
    """(source type, set name, numpy array of samples)."""
    yield "u8", "all", np.arange(256, dtype=np.uint8)
    yield "s16", "all", np.arange(-32768, 32768, dtype=np.int64).astype("<i2")
    u = np.arange(1 << 24, dtype=np.uint32)
    yield "s24", "all", np.stack([u & 0xFF, (u >> 8) & 0xFF, u >> 16], axis=1).astype(np.uint8)
    r = (splitmix64(1, RANDOM_COUNT) & np.uint64(0xFFFFFFFF)).astype(np.uint32).view("<i4")
    yield "s32", "rand", np.concatenate([r, np.array(S32_SPECIALS, dtype="<i4")])
    r = (splitmix64(2, RANDOM_COUNT) & np.uint64(0xFFFFFFFF)).astype(np.uint32).view("<f4")
    yield "f32", "rand", np.concatenate([r, np.array(F32_SPECIALS, dtype="<f4")])
    yield "f32", "unit", unit_doubles(4, RANDOM_COUNT).astype("<f4")
    r = splitmix64(3, RANDOM_COUNT).view("<f8")
    yield "f64", "rand", np.concatenate([r, np.array(F64_SPECIALS, dtype="<f8")])
    yield "f64", "unit", unit_doubles(5, RANDOM_COUNT)


def main():
    np.seterr(all="ignore")  # overflow to infinity and NaN inputs are part of the sets
    lines = ["# dst src set count crc32 of the converted bytes; made by make_conversion_golden.py",
             "specials s32 " + " ".join("%08x" % (v & 0xFFFFFFFF) for v in S32_SPECIALS),
             "specials f32 " + " ".join(struct.pack("<f", v)[::-1].hex() for v in F32_SPECIALS),
             "specials f64 " + " ".join(struct.pack("<d", v)[::-1].hex() for v in F64_SPECIALS)]
    for src, name, raw in input_sets():
        for dst in TYPES:
            data = convert(dst, src, raw)
            lines.append("conv %s %s %s %d %08x" % (dst, src, name, len(raw), zlib.crc32(data)))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", OUT, file=sys.stderr)


if __name__ == "__main__":
    main()
