#!/usr/bin/env python3
"""A front-panel board on a pseudo-terminal, for running and testing the device.

The simulator makes a pseudo-terminal (or takes one already open, --line-fds)
and links its device path to --link; the device opens that path as its
panel line. It then behaves as the panel
board: it acknowledges every request frame of the device ([0x55, type]) after
a settable delay and with a settable rate of lost acknowledgements, answers
version requests, rebuilds the 128x64 screen from the screen frames and
writes it as a PNG scaled four times whenever asked, and sends key presses,
GPI and DECT data as commands tell it.

Commands come from --script (one per line) and then from standard input; the
simulator ends at "quit", at SIGTERM/SIGINT and, unless --keep-running, when
standard input ends. Commands:

  key CONTACT [ACTION]      a key: CONTACT up|right|down|left|enter or 0-4, ACTION default 1
  gpi B0 B1 B2 B3           the four inputs (type 32)
  dect HEX...               DECT controller data, 9 bytes (type 18)
  dect-old HEX...           old-protocol DECT data, 7 bytes (type 5)
  send HEX...               any bytes as they are
  wait MS                   pause the commands that follow
  png PATH                  write the screen (also, with --png-on-change PATH, whenever
                            it has changed and the frames have paused for 100 ms)
  set NAME VALUE            ack-delay (ms), ack-loss (0..1), frame-loss (0..1: a frame of
                            the device is lost on the line, neither shown nor acknowledged),
                            read-chunk (bytes, 0 = all), read-interval (ms), baud (0 = no
                            line timing), reading (0 leaves the line unread until it is set
                            to 1 again)
  shown                     print the screen as the panel's bytes
  stats                     print the counters
  quit

What happens is printed on standard output, one line each:

  ready PATH                the line is there
  req TYPE LENGTH CRC HEAD  a request frame from the device (CRC32 of the whole frame in
                            hexadecimal, HEAD its first bytes)
  screen X Y W H            a screen frame was applied
  ack TYPE | lost TYPE      an acknowledgement was sent | was dropped on purpose
  missed TYPE LENGTH        a frame of the device was lost on purpose (frame-loss)
  devack TYPE               the device acknowledged one of ours
  sent TYPE LENGTH          a request of ours went out
  noise COUNT               bytes that started no frame were skipped
  png PATH                  the screen was written
  stats ...                 the counters
  shown HEX                 the screen: 8 pages of 128 bytes, a byte's bit 0 the top row
  error TEXT                a command was refused

With --baud the simulator times the line: a frame's acknowledgement leaves
its delay after the frame's last byte would have crossed a line of that
speed (10 bit times a byte), so the device sees the throughput of the real
line. Only the Python standard library is used.

A frame's acknowledgement is set due before its screen is applied, and the
screen is kept as the panel's own bytes (a screen frame is a few slice
copies), so that the simulator answers at once and spends little of a busy
machine's processors: a device waits only a second for an acknowledgement.
"""

import argparse
import heapq
import os
import random
import select
import signal
import struct
import sys
import time
import tty
import zlib

WIDTH, HEIGHT, SCALE = 128, 64, 4
# Seconds without a screen frame before a changed screen is written.
SHOWN_SETTLE = 0.1
REQUEST, ACK = 0xAA, 0x55

# Payload lengths of the requests the device sends; None: the frame says.
DEVICE_REQUESTS = {1: None, 3: 4, 6: 2, 11: 18, 13: 2, 14: 1, 17: None, 19: 4, 21: 34,
                   32: 4, 33: 4, 48: 8}
CONTACTS = {"up": 0, "right": 1, "down": 2, "left": 3, "enter": 4}


# Two pixels side by side (bit 1 the left one) as one byte of a row scaled
# four times.
SCALED_PAIR = bytes([0x00, 0x0F, 0xF0, 0xFF])


def png_bytes(pages):
    """The screen (the panel's bytes) as a 1-bit grey PNG, each pixel a
    SCALE x SCALE block, lit white."""
    width, height = WIDTH * SCALE, HEIGHT * SCALE
    rows = bytearray()
    for y in range(HEIGHT):
        page = pages[(y // 8) * WIDTH:(y // 8 + 1) * WIDTH]
        bit = y % 8
        row = bytes(SCALED_PAIR[((page[x] >> bit) & 1) << 1 | ((page[x + 1] >> bit) & 1)]
                    for x in range(0, WIDTH, 2))
        for _ in range(SCALE):
            rows += b"\0" + row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


class FrameReader:
    """Cuts the device's frames out of the line, as the panel board does."""

    def __init__(self):
        self.buffer = bytearray()
        self.noise = 0

    def feed(self, data):
        """Yields (frame, index of its last byte in data)."""
        start = len(self.buffer)
        self.buffer += data
        while True:
            skipped = 0
            while self.buffer and self.buffer[0] not in (REQUEST, ACK):
                del self.buffer[0]
                skipped += 1
            if len(self.buffer) >= 2 and self.buffer[0] == REQUEST and \
                    self.buffer[1] not in DEVICE_REQUESTS:
                del self.buffer[:2]
                skipped += 2
            self.noise += skipped
            start -= skipped
            length = self.frame_length()
            if length is None or len(self.buffer) < length:
                return
            frame = bytes(self.buffer[:length])
            del self.buffer[:length]
            yield frame, length - 1 - start
            start -= length

    def frame_length(self):
        if len(self.buffer) < 2:
            return None
        if self.buffer[0] == ACK:
            return 2
        kind = self.buffer[1]
        payload = DEVICE_REQUESTS[kind]
        if payload is not None:
            return 2 + payload
        if kind == 1:
            if len(self.buffer) < 7:
                return None
            return 7 + self.buffer[5] * (self.buffer[6] // 8)
        if len(self.buffer) < 4:
            return None
        return 4 + self.buffer[2] * 256 + self.buffer[3]


class PanelSimulator:
    def __init__(self, options):
        self.options = options
        self.ack_delay = options.ack_delay / 1000.0
        self.ack_loss = options.ack_loss
        self.frame_loss = 0.0
        self.read_chunk = options.read_chunk
        self.read_interval = options.read_interval / 1000.0
        self.baud = options.baud
        self.random = random.Random(options.seed)
        # The screen as the panel keeps it: 8 pages of 8 rows, one byte per
        # column and page, bit 0 the page's top row.
        self.pages = bytearray(WIDTH * HEIGHT // 8)
        self.reader = FrameReader()
        self.outgoing = bytearray()
        self.timers = []  # (time, sequence, bytes, what)
        self.sequence = 0
        self.commands = []
        self.resume_at = 0.0
        self.next_read = 0.0
        self.reading = True
        self.line_free = 0.0
        self.running = True
        self.stdin_open = True
        self.stdin_buffer = b""
        self.counters = dict(frames=0, bytes=0, acks=0, lost=0, screens=0, devacks=0, sent=0,
                             missed=0)
        # --png-on-change: the screen is written once it has changed and no
        # screen frame has come for a moment, so a page drawn in several
        # frames is written once, whole.
        self.shown_path = options.png_on_change
        self.shown_due = None
        # A line handed over open (a test that holds the line's number while
        # its path names it), or one of its own.
        self.master, self.slave = options.line_fds or os.openpty()
        # Raw before the device opens it: no echo, no line editing, all 8 bits.
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)
        self.link = options.link
        if self.link:
            temporary = "%s.%d.tmp" % (self.link, os.getpid())
            if os.path.lexists(temporary):
                os.unlink(temporary)
            os.symlink(self.path, temporary)
            os.replace(temporary, self.link)

    def say(self, *words):
        print(" ".join(str(w) for w in words), flush=True)

    def close(self):
        if self.link and os.path.islink(self.link) and os.readlink(self.link) == self.path:
            os.unlink(self.link)
        os.close(self.master)
        os.close(self.slave)

    # --- the line --------------------------------------------------------
    def later(self, when, data, what):
        self.sequence += 1
        heapq.heappush(self.timers, (when, self.sequence, data, what))

    def read_line(self, now):
        limit = self.read_chunk if self.read_chunk > 0 else 65536
        try:
            data = os.read(self.master, limit)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            return
        if self.read_interval > 0:
            self.next_read = now + self.read_interval
        self.counters["bytes"] += len(data)
        byte_time = 10.0 / self.baud if self.baud else 0.0
        start = max(now, self.line_free)
        self.line_free = start + len(data) * byte_time
        noise_before = self.reader.noise
        for frame, last in self.reader.feed(data):
            done = start + (last + 1) * byte_time
            self.on_frame(frame, done)
        if self.reader.noise != noise_before:
            self.say("noise", self.reader.noise - noise_before)

    def on_frame(self, frame, done):
        kind, ftype = frame[0], frame[1]
        if kind == ACK:
            self.counters["devacks"] += 1
            self.say("devack", ftype)
            return
        if self.frame_loss > 0 and self.random.random() < self.frame_loss:
            self.counters["missed"] += 1
            self.say("missed", ftype, len(frame))
            return
        self.counters["frames"] += 1
        self.say("req", ftype, len(frame), "%08x" % zlib.crc32(frame), frame[:12].hex())
        # The answer first: the screen's bytes can wait, the device cannot.
        if self.ack_loss > 0 and self.random.random() < self.ack_loss:
            self.counters["lost"] += 1
            self.say("lost", ftype)
        else:
            self.later(done + self.ack_delay, bytes([ACK, ftype]), ("ack", ftype))
        if ftype == 14:
            self.later(done + self.ack_delay, self.version_answer(frame[2]), ("sent", 14))
        if ftype == 1:
            self.apply_screen(frame)

    def apply_screen(self, frame):
        x, y, w, h = frame[3], frame[4], frame[5], frame[6]
        data = frame[7:]
        before = bytes(self.pages)
        width = max(0, min(w, WIDTH - x))
        for page in range(h // 8):
            source = data[page * w:page * w + width]
            top = y + page * 8
            if top % 8 == 0:
                if top < HEIGHT:
                    start = (top // 8) * WIDTH + x
                    self.pages[start:start + width] = source
                continue
            # Off the 8-row grid: each column's byte spans two of the panel's pages.
            shift = top % 8
            for column, byte in enumerate(source):
                for index, bits, keep in ((top // 8, byte << shift, 0xFF >> (8 - shift)),
                                          (top // 8 + 1, byte >> (8 - shift), 0xFF << shift)):
                    if index < HEIGHT // 8:
                        at = index * WIDTH + x + column
                        self.pages[at] = (self.pages[at] & keep & 0xFF) | (bits & 0xFF)
        changed = bytes(self.pages) != before
        self.counters["screens"] += 1
        if self.shown_path and (changed or self.shown_due is not None):
            self.shown_due = time.monotonic() + SHOWN_SETTLE
        self.say("screen", x, y, w, h)

    def version_answer(self, ident):
        text = self.options.version if ident == 0 else "%s%d" % (self.options.dect_version,
                                                                  ident & 0x0F)
        raw = text.encode("latin-1", "replace")[:8].ljust(8, b"\0")
        return bytes([REQUEST, 14, ident]) + raw

    def send(self, data, what):
        self.outgoing += data
        kind, value = what
        if kind == "ack":
            self.counters["acks"] += 1
            self.say("ack", value)
        else:
            self.counters["sent"] += 1
            self.say("sent", value, len(data))

    def flush(self):
        if not self.outgoing:
            return
        try:
            written = os.write(self.master, self.outgoing)
        except BlockingIOError:
            return
        del self.outgoing[:written]

    # --- commands --------------------------------------------------------
    def command(self, line):
        words = line.split()
        if not words or words[0].startswith("#"):
            return
        name, args = words[0], words[1:]
        try:
            if name == "key":
                contact = CONTACTS.get(args[0].lower())
                contact = int(args[0], 0) if contact is None else contact
                action = int(args[1], 0) if len(args) > 1 else 1
                self.send(bytes([REQUEST, 2, 0, contact, action]), ("sent", 2))
            elif name == "gpi":
                self.send(bytes([REQUEST, 32] + [int(a, 0) & 1 for a in args[:4]]), ("sent", 32))
            elif name in ("dect", "dect-old"):
                size, ftype = (9, 18) if name == "dect" else (7, 5)
                data = bytes.fromhex("".join(args))[:size].ljust(size, b"\0")
                self.send(bytes([REQUEST, ftype]) + data, ("sent", ftype))
            elif name == "send":
                data = bytes.fromhex("".join(args))
                self.send(data, ("sent", data[1] if len(data) > 1 else 0))
            elif name == "wait":
                self.resume_at = time.monotonic() + int(args[0]) / 1000.0
            elif name == "png":
                self.write_png(args[0])
            elif name == "set":
                self.set(args[0], args[1])
            elif name == "shown":
                self.say("shown", self.pages.hex())
            elif name == "stats":
                self.say("stats", " ".join("%s=%d" % kv for kv in self.counters.items()))
            elif name == "quit":
                self.running = False
            else:
                raise ValueError("unknown command")
        except (ValueError, IndexError, OSError) as error:
            self.say("error", "%s: %s" % (line.strip(), error))

    def write_png(self, path):
        # Renamed into place, so a reader never sees half a picture.
        temporary = "%s.%d.tmp" % (path, os.getpid())
        with open(temporary, "wb") as out:
            out.write(png_bytes(self.pages))
        os.replace(temporary, path)
        self.say("png", path)

    def set(self, name, value):
        if name == "ack-delay":
            self.ack_delay = float(value) / 1000.0
        elif name == "ack-loss":
            self.ack_loss = float(value)
        elif name == "frame-loss":
            self.frame_loss = float(value)
        elif name == "read-chunk":
            self.read_chunk = int(value)
        elif name == "read-interval":
            self.read_interval = float(value) / 1000.0
            # A shorter interval holds from now on, not after the wait a
            # longer one set.
            self.next_read = min(self.next_read, time.monotonic() + self.read_interval)
        elif name == "baud":
            self.baud = int(value)
        elif name == "reading":
            self.reading = int(value) != 0
        else:
            raise ValueError("unknown setting")

    def run_commands(self, now):
        while self.commands and self.running and now >= self.resume_at:
            self.command(self.commands.pop(0))

    def read_stdin(self):
        data = os.read(sys.stdin.fileno(), 4096)
        if not data:
            self.stdin_open = False
            if not self.options.keep_running:
                self.running = False
            return
        self.stdin_buffer += data
        *lines, self.stdin_buffer = self.stdin_buffer.split(b"\n")
        self.commands += [line.decode("utf-8", "replace") for line in lines]

    # --- the loop ---------------------------------------------------------
    def run(self):
        if self.options.script:
            with open(self.options.script, encoding="utf-8") as script:
                self.commands += script.read().splitlines()
        self.say("ready", self.link or self.path)
        while self.running:
            now = time.monotonic()
            while self.timers and self.timers[0][0] <= now:
                _, _, data, what = heapq.heappop(self.timers)
                self.send(data, what)
            self.run_commands(now)
            if self.shown_due is not None and now >= self.shown_due:
                self.shown_due = None
                self.write_png(self.shown_path)
            self.flush()
            if not self.running:
                break
            waits = [self.timers[0][0]] if self.timers else []
            if self.shown_due is not None:
                waits.append(self.shown_due)
            if self.commands and self.resume_at > now:
                waits.append(self.resume_at)
            reading = self.reading and now >= self.next_read
            if self.reading and not reading:
                waits.append(self.next_read)
            timeout = max(0.0, min(waits) - now) if waits else 1.0
            poller = select.poll()
            poller.register(self.master,
                            (select.POLLIN if reading else 0) |
                            (select.POLLOUT if self.outgoing else 0))
            if self.stdin_open:
                poller.register(sys.stdin.fileno(), select.POLLIN)
            for fd, events in poller.poll(timeout * 1000.0):
                if fd == self.master and events & (select.POLLIN | select.POLLHUP | select.POLLERR):
                    if reading:
                        self.read_line(time.monotonic())
                elif fd == sys.stdin.fileno():
                    self.read_stdin()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--link", help="path made a symbolic link to the line's device")
    parser.add_argument("--line-fds", type=int, nargs=2, metavar=("MASTER", "SLAVE"),
                        help="the line: a pseudo-terminal's two ends, open in this process")
    parser.add_argument("--ack-delay", type=float, default=2.0, help="ms before an ack")
    parser.add_argument("--ack-loss", type=float, default=0.0, help="rate of dropped acks")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--baud", type=int, default=0, help="time the line at this speed")
    parser.add_argument("--read-chunk", type=int, default=0, help="bytes per read, 0 = all")
    parser.add_argument("--read-interval", type=float, default=0.0, help="ms between reads")
    parser.add_argument("--version", default="FP 1.0.0", help="the panel's version text")
    parser.add_argument("--dect-version", default="DECT 2.", help="DECT versions, slot appended")
    parser.add_argument("--script", help="commands run first")
    parser.add_argument("--png-on-change", metavar="PATH",
                        help="write the screen to PATH whenever it has changed")
    parser.add_argument("--keep-running", action="store_true",
                        help="do not end when standard input ends")
    options = parser.parse_args()
    simulator = PanelSimulator(options)

    def stop(*_):
        simulator.running = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    # A parent that waits for these signals itself may have passed them on blocked.
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM, signal.SIGINT})
    try:
        simulator.run()
    finally:
        simulator.close()


if __name__ == "__main__":
    main()
