#!/usr/bin/env python3
"""Makes the panel's two font sheets from Debian's bitmap fonts.

    tools/make_font_sheets.py [--out resources] [--fonts /usr/share/fonts/X11/misc]

The sheets are one-bit BMP files with one row of 256 glyph cells, one per
Windows-1251 byte code, the glyph at the left of its cell, lit on black:

    font-normal.bmp  2048 x 8   6 x 8 glyphs in 8-pixel cells: misc-fixed 5x8
                                (xfonts-base, public domain), one column of
                                spacing on the right
    font-big.bmp     4096 x 16  12 x 16 glyphs in 16-pixel cells: Terminus
                                8x16 (xfonts-terminus, SIL OFL 1.1), centred
                                in the 12 columns

The codes the device draws are 32 to 127, 167, 168, 184, 185 and 192 to 255
(Windows-1251 for printable ASCII and the Russian alphabet); every other
cell, and a code whose character the font lacks, holds the glyph of "?" (63).
The 5x8 font draws Ё like Е; its sheet gives it the dots of ё.
The output is the same for the same fonts, so a test can compare the
committed sheets with a fresh run. Python standard library only.
"""

import argparse
import gzip
import os
import struct
import sys

# PCF table types and format bits.
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8
PCF_GLYPH_PAD_MASK = 3
PCF_BYTE_MASK = 1 << 2  # most significant byte first
PCF_BIT_MASK = 1 << 3  # most significant bit first
PCF_SCAN_UNIT_MASK = 3 << 4
PCF_COMPRESSED_METRICS = 0x100

QUESTION = 63


class PcfFont:
    """The glyphs of a PCF font by code point: lists of rows of 0/1 columns
    placed in the font's cell (baseline at ascent)."""

    def __init__(self, path):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x01fcp":
            raise ValueError(f"{path}: not a PCF font")
        (count,) = struct.unpack_from("<I", self.data, 4)
        self.tables = {}
        for n in range(count):
            kind, fmt, size, offset = struct.unpack_from("<IIII", self.data, 8 + 16 * n)
            self.tables[kind] = (fmt, size, offset)
        self._read_accelerators()
        self.metrics = self._read_metrics()
        self.bitmaps = self._read_bitmaps()
        self.encoding = self._read_encodings()

    def _table(self, kind):
        fmt, _, offset = self.tables[kind]
        (stored,) = struct.unpack_from("<I", self.data, offset)
        if stored != fmt:
            raise ValueError("PCF table format mismatch")
        order = ">" if fmt & PCF_BYTE_MASK else "<"
        return fmt, order, offset + 4

    def _read_accelerators(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        _, order, at = self._table(kind)
        self.ascent, self.descent = struct.unpack_from(order + "ii", self.data, at + 8)

    def _read_metrics(self):
        fmt, order, at = self._table(PCF_METRICS)
        metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (count,) = struct.unpack_from(order + "H", self.data, at)
            at += 2
            for n in range(count):
                lsb, rsb, width, asc, desc = (b - 0x80 for b in self.data[at + 5 * n:at + 5 * n + 5])
                metrics.append((lsb, rsb, width, asc, desc))
        else:
            (count,) = struct.unpack_from(order + "I", self.data, at)
            at += 4
            for n in range(count):
                metrics.append(struct.unpack_from(order + "hhhhh", self.data, at + 12 * n))
        return metrics

    def _read_bitmaps(self):
        fmt, order, at = self._table(PCF_BITMAPS)
        (count,) = struct.unpack_from(order + "I", self.data, at)
        offsets = struct.unpack_from(order + "%dI" % count, self.data, at + 4)
        at += 4 + 4 * count
        sizes = struct.unpack_from(order + "4I", self.data, at)
        at += 16
        pad = 1 << (fmt & PCF_GLYPH_PAD_MASK)
        unit = 1 << ((fmt & PCF_SCAN_UNIT_MASK) >> 4)
        blob = self.data[at:at + sizes[fmt & PCF_GLYPH_PAD_MASK]]
        msb_bits = bool(fmt & PCF_BIT_MASK)
        msb_bytes = bool(fmt & PCF_BYTE_MASK)
        glyphs = []
        for n in range(count):
            lsb, rsb, _, asc, desc = self.metrics[n]
            width, height = rsb - lsb, asc + desc
            stride = ((width + 7) // 8 + pad - 1) // pad * pad
            rows = []
            for r in range(height):
                raw = bytearray(blob[offsets[n] + r * stride:offsets[n] + (r + 1) * stride])
                if msb_bits != msb_bytes and unit > 1:
                    for u in range(0, len(raw), unit):
                        raw[u:u + unit] = raw[u:u + unit][::-1]
                bits = []
                for c in range(width):
                    byte = raw[c // 8]
                    bit = (byte >> (7 - c % 8)) if msb_bits else (byte >> (c % 8))
                    bits.append(bit & 1)
                rows.append(bits)
            glyphs.append(rows)
        return glyphs

    def _read_encodings(self):
        _, order, at = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, _ = struct.unpack_from(order + "5h", self.data, at)
        at += 10
        per_row = max2 - min2 + 1
        count = per_row * (max1 - min1 + 1)
        indices = struct.unpack_from(order + "%dH" % count, self.data, at)
        encoding = {}
        for n, index in enumerate(indices):
            if index != 0xFFFF:
                encoding[((min1 + n // per_row) << 8) | (min2 + n % per_row)] = index
        return encoding

    def cell(self, code_point, width, height, left):
        """The glyph as `height` rows of `width` columns, its origin at column
        `left` and its baseline at the font's ascent; None when missing."""
        index = self.encoding.get(code_point)
        if index is None:
            return None
        lsb, _, _, asc, _ = self.metrics[index]
        out = [[0] * width for _ in range(height)]
        for r, bits in enumerate(self.bitmaps[index]):
            y = self.ascent - asc + r
            for c, bit in enumerate(bits):
                x = left + lsb + c
                if bit and 0 <= y < height and 0 <= x < width:
                    out[y][x] = 1
        return out


def windows_1251(code):
    """The character of a byte code the device draws, or None."""
    if 32 <= code <= 127:
        return code
    if code >= 192:
        return 0x410 + code - 192
    return {167: 0xA7, 168: 0x401, 184: 0x451, 185: 0x2116}.get(code)


def with_diaeresis(glyph, plain):
    """Ё drawn as Е with two dots in the top row, where a font too small for
    them draws the plain letter (misc-fixed 5x8 does; its ё has the dots)."""
    if glyph != plain or any(glyph[0]):
        return glyph
    dotted = [row[:] for row in glyph]
    columns = [x for x in range(len(glyph[1])) if any(row[x] for row in glyph)]
    if len(columns) >= 3:
        dotted[0][columns[0]] = dotted[0][columns[-1] - 1] = 1
    return dotted


def sheet(font, char_width, char_height, cell_width, left):
    """Rows of 0/1 pixels of a whole sheet."""
    rows = [[0] * (256 * cell_width) for _ in range(char_height)]
    fallback = font.cell(QUESTION, char_width, char_height, left)
    for code in range(256):
        char = windows_1251(code)
        glyph = font.cell(char, char_width, char_height, left) if char is not None else None
        if char == 0x401 and glyph is not None:
            glyph = with_diaeresis(glyph, font.cell(0x415, char_width, char_height, left))
        glyph = glyph or fallback
        for y in range(char_height):
            rows[y][code * cell_width:code * cell_width + char_width] = glyph[y]
    return rows


def bmp_1bit(rows):
    """A one-bit BMP: table black then white, rows bottom-up, 4-byte padded."""
    width, height = len(rows[0]), len(rows)
    stride = (width + 31) // 32 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, bit in enumerate(row):
            if bit:
                line[x // 8] |= 0x80 >> (x % 8)
        pixels += line
    offset = 14 + 40 + 8
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 3780, 3780, 0, 0)
    table = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    return header + info + table + bytes(pixels)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "resources"))
    parser.add_argument("--fonts", default="/usr/share/fonts/X11/misc")
    args = parser.parse_args()
    sources = {
        "font-normal.bmp": ("5x8.pcf.gz", 6, 8, 8, 0),
        "font-big.bmp": ("ter-u16n_unicode.pcf.gz", 12, 16, 16, 2),
    }
    os.makedirs(args.out, exist_ok=True)
    for name, (source, char_width, char_height, cell_width, left) in sources.items():
        path = os.path.join(args.fonts, source)
        if not os.path.exists(path):
            sys.exit(f"{path} is missing (Debian packages xfonts-base and xfonts-terminus)")
        rows = sheet(PcfFont(path), char_width, char_height, cell_width, left)
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(bmp_1bit(rows))


if __name__ == "__main__":
    main()
