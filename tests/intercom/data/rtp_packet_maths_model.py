#!/usr/bin/env python3
"""Reference model of the RTP stream's packet-size maths.

Reads one case a line from standard input:
  type rate channels frame version pipe kind p1 p2 p3
(frame -1: no RTP frame length; kind: none, opus, cpcm, g726 for the codec
parameters the format carries; opus: p1 frame-size code, p2 largest encoded
length; cpcm: p1 sample codec type, p2 frame length in ms, p3 largest
encoded length) and writes for each the largest PCM sample count of a UDP
packet, the packet's sample count and the largest block in bytes, '-' for
no value. Arithmetic is unsigned 32-bit where the transport's is; a block
is never 0.
"""
import sys

M32 = 0xFFFFFFFF
UDP_PCM_BYTES = 1420
FALLBACK_BLOCK = 1460
OPUS, COMPRESSED_PCM, G726 = 27, 28, 29
# Opus frame-size codes and their durations in microseconds.
OPUS_FRAME_US = {5001: 2500, 5002: 5000, 5003: 10000, 5004: 20000, 5005: 40000,
                 5006: 60000, 5007: 80000, 5008: 100000, 5009: 120000}


def bytes_per_sample(codec):
    # 8-bit, then 16-, 24-, 32-bit integer, 32- and 64-bit float, four
    # layouts each (8-bit has two).
    if 1 <= codec <= 2:
        return 1
    if 3 <= codec <= 6:
        return 2
    if 7 <= codec <= 10:
        return 3
    if 11 <= codec <= 18:
        return 4
    if 19 <= codec <= 22:
        return 8
    return 0


def is_pcm(codec):
    return 1 <= codec <= 22


def is_compressed(codec):
    return 23 <= codec <= 30


def max_pcm_samples(c):
    if is_compressed(c['type']):
        return None
    frame_bytes = bytes_per_sample(c['type']) * c['channels']
    if frame_bytes == 0:
        return None
    return UDP_PCM_BYTES // frame_bytes


def packet_samples(c):
    rate_khz = c['rate'] // 1000
    if c['type'] == OPUS and c['kind'] == 'opus' and c['p1'] in OPUS_FRAME_US:
        return ((OPUS_FRAME_US[c['p1']] * rate_khz) & M32) // 1000
    if c['type'] == COMPRESSED_PCM and c['kind'] == 'cpcm':
        return (c['p2'] * rate_khz) & M32
    if c['frame'] < 0:
        return None
    return ((c['frame'] * c['rate']) & M32) // 1000


def positive_or(size, fallback):
    # A block of no bytes, or of more than 32 bits hold, cannot be used.
    return fallback if size == 0 or size > M32 else size


def max_block(c):
    if c['version'] <= 2:
        return UDP_PCM_BYTES
    if is_pcm(c['type']):
        if not c['pipe'] or c['frame'] < 0:
            return UDP_PCM_BYTES
        frames = ((c['frame'] * c['rate']) & M32) // 1000
        return positive_or(bytes_per_sample(c['type']) * c['channels'] * frames, UDP_PCM_BYTES)
    if c['type'] == COMPRESSED_PCM:
        if c['kind'] != 'cpcm':
            return FALLBACK_BLOCK
        frames = ((c['p2'] * c['rate']) & M32) // 1000
        n = bytes_per_sample(c['p1']) * c['channels'] * frames + 2
        return positive_or(min(n, c['p3'] if c['pipe'] else UDP_PCM_BYTES), FALLBACK_BLOCK)
    if c['type'] == G726:
        return UDP_PCM_BYTES
    if c['type'] == OPUS:
        return positive_or(c['p2'], FALLBACK_BLOCK) if c['kind'] == 'opus' else FALLBACK_BLOCK
    return FALLBACK_BLOCK


def show(value):
    return '-' if value is None else str(value)


def main():
    out = []
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        c = {'type': int(f[0]), 'rate': int(f[1]), 'channels': int(f[2]), 'frame': int(f[3]),
             'version': int(f[4]), 'pipe': f[5] == '1', 'kind': f[6],
             'p1': int(f[7]), 'p2': int(f[8]), 'p3': int(f[9])}
        out.append(' '.join(show(v) for v in (max_pcm_samples(c), packet_samples(c),
                                               max_block(c))))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
