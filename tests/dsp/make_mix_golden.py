#!/usr/bin/env python3
"""Golden vectors for gathering, scattering, mixing, cross-fading and gains.

An independent reference written from the rules with plain Python and numpy
scalars: sample conversion from make_conversion_golden.py, double-precision
weighted sums, single-precision arithmetic where the rules ask for it, sums in
the stated channel order, ramps accumulated frame by frame, logarithmic ramps
by exp(ln(end / start) / frames). Each case line gives the family, types,
shape and parameters (gains as hexadecimal floats), the seed of the random
inputs and the CRC-32 of the destination bytes afterwards. The C++ test
rebuilds the inputs from the seed and runs the case at every call form.

Run once after changing the rules:  python3 tests/dsp/make_mix_golden.py
"""
import math
import os
import sys
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_conversion_golden as conv  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "mix_golden.txt")
M64 = (1 << 64) - 1
SIZE = {"u8": 1, "s16": 2, "s24": 3, "s32": 4, "f32": 4, "f64": 8}
DTYPE = {"u8": np.uint8, "s16": "<i2", "s32": "<i4", "f32": "<f4", "f64": "<f8"}
SPECIALS = [0.0, -0.0, 1.0, -1.0, 2.5, -7.0, 1e-40, 0.99999]


class SplitMix:
    def __init__(self, seed):
        self.state = seed & M64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & M64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
        return z ^ (z >> 31)


def random_samples(t, count, seed):
    """Bytes of `count` random samples of type t; floats around full scale
    with a special value now and then (never NaN: its payload is not fixed
    through sums)."""
    rng = SplitMix(seed)
    out = bytearray()
    for _ in range(count):
        x = rng.next()
        if t in ("f32", "f64"):
            v = SPECIALS[x & 7] if (x >> 60) == 0 else ((x >> 11) * 2.0 ** -53) * 2.5 - 1.25
            out += np.array([v], dtype=DTYPE[t]).tobytes()
        else:
            out += (x & ((1 << (8 * SIZE[t])) - 1)).to_bytes(SIZE[t], "little")
    return bytes(out)


def as_array(t, data):
    if t == "s24":
        return np.frombuffer(data, dtype=np.uint8).reshape(-1, 3)
    return np.frombuffer(data, dtype=DTYPE[t])


def convert(dst, src, data):
    """Bytes of the samples in `data` converted from src to dst."""
    if not data:
        return b""
    return conv.convert(dst, src, as_array(src, data))


def samples(t, data):
    """Python values: floats for float types, signed values for integers."""
    a = as_array(t, data)
    if t in ("f32", "f64"):
        return [float(v) for v in a]
    return [int(v) for v in conv.signed_value(t, a)]


def store(t, values):
    """Bytes of values of type t (floats, or integer signed values in range)."""
    if t in ("f32", "f64"):
        return np.array(values, dtype=DTYPE[t]).tobytes()
    return conv.store_int(t, np.array(values, dtype=np.int64).reshape(-1))


def f32(x):
    return float(np.float32(x))


BITS = {"u8": 8, "s16": 16, "s24": 24, "s32": 32}


def value(t, dst, v):
    """The value of a sample (signed value or float) for the weighted sums."""
    if t in BITS:
        return v * 2.0 ** -(BITS[t] - 1)
    if t == "f64" and dst == "f32":
        return f32(v)
    return v


def raw(t, dst, v):
    """The raw value converted to the destination precision."""
    return f32(v) if dst == "f32" else float(v)


def out_round(dst, v):
    return f32(v) if dst == "f32" else v


def selected(channels, mask):
    return [c for c in range(min(channels, 32)) if mask >> c & 1]


# ---- Mixing.

def add(dst, src, d, s, frames, channels, mask, dg, sg):
    dv, sv = samples(dst, d), samples(src, s)
    if mask is None:
        chans, width = list(range(channels)), channels
    else:
        if channels == 0 or channels > 32:
            return d
        chans = selected(channels, mask)
        width = len(chans)
        if width == 0:
            return d
    for f in range(frames):
        for j, c in enumerate(chans):
            i = f * channels + c
            dv[i] = out_round(dst, dv[i] * dg + value(src, dst, sv[f * width + j]) * sg)
    return store(dst, dv)


def xfade(dst, src, d, s, frames, channels, weight, step):
    dv, sv = samples(dst, d), samples(src, s)
    conv_src = samples(dst, convert(dst, src, s))
    w, k, f = weight, 0.0, 0
    while f < frames and not (w <= 0):
        u = 1 - w
        for i in range(f * channels, (f + 1) * channels):
            dv[i] = out_round(dst, dv[i] * w + value(src, dst, sv[i]) * u)
        k += 1
        w = weight - step * k
        f += 1
    for i in range(f * channels, frames * channels):
        dv[i] = conv_src[i]
    return store(dst, dv)


def mean(dst, src, d, s, frames, channels):
    if channels == 0 or frames == 0:
        return d
    if channels == 1:
        return convert(dst, src, s)
    sv = samples(src, s)
    scale = 2.0 ** -(BITS[src] - 1) if src in BITS else 1.0
    if dst == "f32":
        q = np.float32(scale) / np.float32(channels)
        out = []
        for f in range(frames):
            acc = np.float32(sv[f * channels])
            for c in range(1, channels):
                acc = np.float32(acc + np.float32(sv[f * channels + c]))
            out.append(float(np.float32(q * acc)))
    else:
        q = scale / channels
        out = []
        for f in range(frames):
            acc = float(sv[f * channels])
            for c in range(1, channels):
                acc = acc + float(sv[f * channels + c])
            out.append(q * acc)
    return store(dst, out)


def scattered_sum(dst, src, d, buffers, frames, channels):
    if frames == 0 or channels == 0:
        return d
    conv_bufs = [samples(dst, convert(dst, src, b)) for b in buffers]
    out = list(conv_bufs[0])
    for c in range(channels - 1, 0, -1):
        for f in range(frames):
            out[f] = out_round(dst, out[f] + conv_bufs[c][f])
    return store(dst, out)


# ---- Gains.

THRESHOLD = {"f64": 1.387e-17, "f32": 5.96e-8, "s32": 4.656e-10, "s24": 1.192e-7, "s16": 3.051e-5, "u8": 0.007812}


def scale_sample(t, v, g, single):
    """One sample (value as from samples()) times gain g."""
    if t == "f64":
        return v * g
    if t == "f32":
        return float(np.float32(v) * np.float32(g))
    y = float(np.float32(v) * np.float32(g)) if single else v * g
    if math.isnan(y):
        return 0
    lo, hi = -(1 << (BITS[t] - 1)), (1 << (BITS[t] - 1)) - 1
    if y > hi:
        return hi
    if y < lo:
        return lo
    return math.trunc(y)


def single_precision(t, ramp):
    return t == "f32" or (t in ("s16", "u8") and ramp != "lin")


def gain_full(channels, mask):
    return mask == (0xFFFFFFFF if channels >= 32 else (1 << channels) - 1)


def silence(t, v, idx):
    for i in idx:
        v[i] = 0.0 if t in ("f32", "f64") else 0  # the signed value 0 is the byte 128


def gains(family, t, d, frames, channels, mask, g1, g2):
    v = samples(t, d)
    th = THRESHOLD[t]
    masked = family.endswith("mask")
    ramp = family[:-4] if masked else family
    if frames == 0 or channels == 0 or (masked and mask == 0):
        return d
    if ramp == "log" and (g1 <= th or g2 <= th):
        return d
    if masked and not gain_full(channels, mask):
        chans = selected(channels, mask)
    else:
        chans = list(range(channels))
    idx = [f * channels + c for f in range(frames) for c in chans]
    if ramp == "gain":
        constant, g = True, g1
    else:
        constant, g = abs(g1 - g2) < th, g1
    if constant:
        if abs(g) < th:
            silence(t, v, idx)
        else:
            for i in idx:
                v[i] = scale_sample(t, v[i], g, single_precision(t, "gain"))
        return store(t, v)
    step = (g2 - g1) / frames
    factor = math.exp(math.log(g2 / g1) / frames) if ramp == "log" else None
    for f in range(frames):
        for c in chans:
            i = f * channels + c
            v[i] = scale_sample(t, v[i], g, single_precision(t, ramp))
        g = g * factor if ramp == "log" else g + step
    return store(t, v)


# ---- Gather and scatter.

def gather(family, dst, src, d, buffers, frames, channels, mask, dst_offset, src_offset):
    """d: the one buffer; buffers: channel buffers (dense for Ins)."""
    size = SIZE[dst]
    out = bytearray(d)
    assert len(out) >= size * (dst_offset + channels * frames if "planar" in family else (dst_offset + frames) * channels)
    planar = "planar" in family
    if family.endswith("ins"):
        if frames == 0 or channels == 0 or channels > 32:
            return bytes(out)
        pairs = list(enumerate(selected(channels, mask)))
        dst_offset = src_offset = 0
    else:
        if frames == 0 or channels == 0:
            return bytes(out)
        pairs = [(c, c) for c in range(channels)]
    for j, c in pairs:
        run = convert(dst, src, buffers[j][src_offset * SIZE[src]:(src_offset + frames) * SIZE[src]])
        for k in range(frames):
            i = dst_offset + c * frames + k if planar else (dst_offset + k) * channels + c
            out[i * size:(i + 1) * size] = run[k * size:(k + 1) * size]
    return bytes(out)


def scatter(family, dst, src, buffers, s, frames, channels, mask, dst_offset, src_offset):
    """Returns the channel buffers after the scatter."""
    size = SIZE[src]
    out = [bytearray(b) for b in buffers]
    planar = "planar" in family
    if family.endswith("sel"):
        if frames == 0 or channels == 0 or channels > 32:
            return [bytes(b) for b in out]
        pairs = list(enumerate(selected(channels, mask)))
        dst_offset = src_offset = 0
    else:
        if frames == 0 or channels == 0:
            return [bytes(b) for b in out]
        pairs = [(c, c) for c in range(channels)]
    dsize = SIZE[dst]
    for j, c in pairs:
        run = bytearray()
        for k in range(frames):
            i = src_offset + c * frames + k if planar else (src_offset + k) * channels + c
            run += s[i * size:(i + 1) * size]
        out[j][dst_offset * dsize:(dst_offset + frames) * dsize] = convert(dst, src, bytes(run))
    return [bytes(b) for b in out]


# ---- Cases.

TYPES = ["f64", "f32", "s32", "s24", "s16", "u8"]


def mask_count(channels, mask):
    return len(selected(channels, mask)) if 0 < channels <= 32 else 0


def cases():
    seed = 1000
    for dst in ("f32", "f64"):
        for src in TYPES:
            for frames, channels, mask, g1, g2 in [(7, 3, None, 1.0, 0.5), (16, 2, None, 0.75, -1.25),
                                                   (5, 4, 0x5, 1.0, 0.5), (9, 4, 0xB, 0.5, 2.0),
                                                   (6, 4, 0xF, 0.25, 1.0), (4, 4, 0x30, 1.0, 1.0),
                                                   (4, 33, 0xFFFFFFFF, 1.0, 1.0), (3, 32, 0x80000001, 1.0, -0.5)]:
                seed += 1
                yield ("addmask" if mask is not None else "add", dst, src, frames, channels, mask or 0, 0, 0, g1, g2,
                       seed)
            for frames, channels, w, step in [(6, 1, 1.0, 0.25), (4, 1, 1.0, 0.3), (9, 3, 0.8, 0.15),
                                              (5, 2, 0.0, 0.1), (5, 2, -0.5, 0.1), (7, 2, 0.4, 0.0),
                                              (12, 5, 1.0, 1.0 / 12)]:
                seed += 1
                yield ("xfade", dst, src, frames, channels, 0, 0, 0, w, step, seed)
            for frames, channels in [(8, 1), (8, 2), (11, 3), (5, 17)]:
                seed += 1
                yield ("mean", dst, src, frames, channels, 0, 0, 0, 0.0, 0.0, seed)
                seed += 1
                yield ("sum", dst, src, frames, channels, 0, 0, 0, 0.0, 0.0, seed)
    for t in TYPES:
        th = THRESHOLD[t]
        for g in [0.5, -1.0, 2.0, 1.0, 0.0078121, 0.00781, th, th * 0.999, 0.0, 3.051e-5, -0.3, 1e-20, 65536.0]:
            for frames, channels, mask in [(6, 3, 0), (5, 2, 0b01), (4, 2, 0b111), (3, 40, 0xFFFFFFFF),
                                           (3, 40, 0x0F0F0F0F), (4, 33, 0x1FFFFFFFF & 0xFFFFFFFF)]:
                seed += 1
                family = "gain" if mask == 0 else "gainmask"
                yield (family, t, t, frames, channels, mask, 0, 0, g, 0.0, seed)
        for g1, g2 in [(0.0, 1.0), (1.0, 0.0), (0.25, 4.0), (1.0, 4.0), (-1.0, 1.0), (0.5, 0.5), (1.0, 1.0 + th / 2),
                       (th / 4, th / 3), (2.0, -3.0), (1e-3, 0.9)]:
            for ramp in ("lin", "log"):
                for frames, channels, mask in [(4, 1, 0), (9, 3, 0), (7, 2, 0b01), (5, 3, 0b111), (6, 4, 0b1111),
                                               (3, 34, 0xFFFFFFFF), (4, 34, 0x00FF00FF)]:
                    seed += 1
                    family = ramp if mask == 0 else ramp + "mask"
                    yield (family, t, t, frames, channels, mask, 0, 0, g1, g2, seed)
    for dst in TYPES:
        for src in TYPES:
            for planar in (False, True):
                kind = "planar" if planar else "interleave"
                for frames, channels, doff, soff in [(3, 4, 10, 5), (5, 1, 2, 5), (4, 3, 0, 0), (2, 40, 3, 1),
                                                     (0, 3, 1, 1), (6, 0, 0, 0)]:
                    seed += 1
                    yield ("gather_" + kind, dst, src, frames, channels, 0, doff, soff, 0.0, 0.0, seed)
                    seed += 1
                    yield ("scatter_" + kind, dst, src, frames, channels, 0, doff, soff, 0.0, 0.0, seed)
                for frames, channels, mask in [(4, 4, 0x5), (3, 4, 0x6), (5, 3, 0x8), (4, 1, 0x3), (4, 1, 0x2),
                                               (3, 32, 0xA5A5A5A5), (3, 33, 0xFFFFFFFF), (4, 5, 0x1F)]:
                    seed += 1
                    yield ("gather_" + kind + "_ins", dst, src, frames, channels, mask, 0, 0, 0.0, 0.0, seed)
                    seed += 1
                    yield ("scatter_" + kind + "_sel", dst, src, frames, channels, mask, 0, 0, 0.0, 0.0, seed)


def run(case):
    family, dst, src, frames, channels, mask, doff, soff, g1, g2, seed = case
    if family in ("add", "addmask", "xfade", "mean", "sum") or family.startswith("gain") or \
            family.startswith("lin") or family.startswith("log"):
        if family in ("mean", "sum"):
            d = random_samples(dst, frames, seed)
        else:
            d = random_samples(dst, frames * channels, seed)
        if family == "addmask":
            s = random_samples(src, frames * mask_count(channels, mask), seed + 1)
            return add(dst, src, d, s, frames, channels, mask, g1, g2)
        if family == "add":
            return add(dst, src, d, random_samples(src, frames * channels, seed + 1), frames, channels, None, g1, g2)
        if family == "xfade":
            return xfade(dst, src, d, random_samples(src, frames * channels, seed + 1), frames, channels, g1, g2)
        if family == "mean":
            return mean(dst, src, d, random_samples(src, frames * channels, seed + 1), frames, channels)
        if family == "sum":
            bufs = [random_samples(src, frames, seed + 1 + c) for c in range(channels)]
            return scattered_sum(dst, src, d, bufs, frames, channels)
        return gains(family, dst, d, frames, channels, mask, g1, g2)
    masked = family.endswith("_ins") or family.endswith("_sel")
    count = mask_count(channels, mask) if masked and channels != 1 else (mask & 1 if masked else channels)
    planar = "planar" in family
    offset = doff if family.startswith("gather") else soff
    # The one buffer: a planar offset counts samples, an interleaved one frames.
    one_size = offset + frames * channels if planar else (offset + frames) * channels
    if family.startswith("gather"):
        d = random_samples(dst, one_size, seed)
        bufs = [random_samples(src, soff + frames, seed + 1 + c) for c in range(count)]
        return gather(family, dst, src, d, bufs, frames, channels, mask, doff, soff)
    s = random_samples(src, one_size, seed)
    bufs = [random_samples(dst, doff + frames, seed + 1 + c) for c in range(count)]
    return b"".join(scatter(family, dst, src, bufs, s, frames, channels, mask, doff, soff))


def main():
    np.seterr(all="ignore")
    lines = ["# family dst src frames channels mask dstOffset srcOffset p1 p2 seed crc32; made by make_mix_golden.py"]
    for case in cases():
        family, dst, src, frames, channels, mask, doff, soff, g1, g2, seed = case
        crc = zlib.crc32(run(case))
        lines.append("%s %s %s %d %d %08x %d %d %s %s %d %08x" % (family, dst, src, frames, channels, mask, doff,
                                                                  soff, float(g1).hex(), float(g2).hex(), seed, crc))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %d cases to %s" % (len(lines) - 1, OUT), file=sys.stderr)


if __name__ == "__main__":
    main()
