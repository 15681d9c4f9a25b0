"""The server peer's RTP side (python3 standard library only).

RtpSender sends one multichannel PCM stream: a distinct tone per channel
(channel c at BASE + STEP * c Hz, whole hertz, so one second of every tone
is periodic and precomputed once), or per-channel WAVE files, and an
optional probe channel that carries one short pulse per second (for the
delay measurement). Packets go as UDP datagrams or, for RTP over TCP, as
binary frames (0xFF 0x00 length16LE packet) through a callback. Its sample
clock is the monotonic clock offset by a settable ppm; a late schedule
sends what is due at once (counted as "late"), never skips.

RtpAnalysis (run in a process of its own by ReceiverProcess) takes the
device's packets (UDP datagrams or frames), checks
their sequence, writes every channel to a WAVE file and measures, per
channel and per second: level (dBFS), frequency, SNR against the expected
tone (the sender's tone of that channel; the best-fitting sine at that
frequency is the signal, everything else is noise), silent 1 ms gaps after
the channel has first carried signal, and on the probe channel the delay
from the pulse's send to its return.

The device's stream is PCM16 little-endian at payload type 80 for protocol
version 2 and later (the rate and channel count come from "connect" and
the login's "num-chans"); older versions use the rate/channel table's
number (version 0 its legacy renumbering). A packet holds the frames of
one frame length, over UDP at most 1420 bytes of them (as the device's).
"""
import array
import collections
import fcntl
import itertools
import json
import multiprocessing
import math
import os
import socket
import struct
import sys
import threading
import time
import wave

RTP_HEADER = struct.Struct("!BBHII")
# The device's largest PCM payload in a datagram; over the TCP link a
# packet holds a whole frame length.
MAX_UDP_PAYLOAD = 1420
PT_PCM = 80
# Realtime priority of the peer's threads where the system allows it (the
# sender one above, the analysis process one below): under the device's
# socket and DMA threads.
PEER_PRIORITY = 5
# A packet sent this much after its due time is reported ("rtp-late").
LATE_REPORT_MS = 10.0

# 16-bit PCM payload types of the older plans: rows by channel count,
# columns 16000, 32000, 48000 Hz.
PCM16_TYPES = {
    1: (107, 113, 110), 2: (94, 0, 95), 4: (96, 0, 97), 6: (98, 0, 99),
    8: (117, 118, 119), 16: (105, 112, 109), 17: (106, 111, 108),
    24: (120, 121, 122), 32: (123, 124, 125), 64: (90, 0, 91),
    96: (114, 115, 116), 128: (92, 0, 93),
}
LEGACY = {100: 72, 101: 74, 106: 84, 107: 86, 108: 88}


def payload_type(rate, channels, protocol_version):
    """The payload type the device expects for PCM16 at this rate."""
    if protocol_version >= 2:
        return PT_PCM
    column = {16000: 0, 32000: 1, 48000: 2}.get(rate)
    row = PCM16_TYPES.get(channels)
    if column is None or row is None or row[column] == 0:
        return None
    number = row[column]
    return LEGACY.get(number, number) if protocol_version == 0 else number


def frames_per_packet(rate, channels, frame_ms=1.0, udp=True):
    """Frames of one frame length, over UDP at most what fits a datagram."""
    frames = max(1, int(round(rate * frame_ms / 1000.0)))
    return max(1, min(frames, MAX_UDP_PAYLOAD // (2 * channels))) if udp else frames


def tone_frequencies(channels, base, step):
    return [base + step * c for c in range(channels)]


def read_wave_mono16(path, rate):
    """A mono 16-bit WAVE file's samples (its first channel otherwise)."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError("%s: only 16-bit WAVE files are sent" % path)
        if w.getframerate() != rate:
            raise ValueError("%s: %d Hz, the stream is %d Hz" % (path, w.getframerate(), rate))
        data = array.array("h", w.readframes(w.getnframes()))
        if sys.byteorder == "big":
            data.byteswap()
        channels = w.getnchannels()
        return data[0::channels] if channels > 1 else data


class Signal:
    """What each channel carries, as one interleaved loop of samples."""

    def __init__(self, rate, channels, base_hz, step_hz, level_dbfs, waves, probe):
        self.rate = rate
        self.channels = channels
        self.frequencies = tone_frequencies(channels, base_hz, step_hz)
        self.probe = probe
        self.amplitude = 32767.0 * 10.0 ** (level_dbfs / 20.0)
        sources = {}
        for channel, path in waves.items():
            if 0 <= channel < channels:
                sources[channel] = read_wave_mono16(path, rate)
                self.frequencies[channel] = None
        if probe is not None and 0 <= probe < channels:
            self.frequencies[probe] = None
        length = max([rate] + [len(s) for s in sources.values()])
        self.length = length
        loop = array.array("h", bytes(2 * length * channels))
        for channel in range(channels):
            column = self.column(channel, length, sources.get(channel))
            loop[channel::channels] = column
        if sys.byteorder == "big":
            loop.byteswap()
        raw = loop.tobytes()
        # Twice over, so that any packet is one slice.
        self.loop = raw + raw
        self.frame_bytes = 2 * channels

    def column(self, channel, length, source):
        if source is not None:
            column = array.array("h", source[:length])
            column.frombytes(bytes(2 * (length - len(column))))
            return column
        if channel == self.probe:
            return probe_column(length, self.rate, self.amplitude)
        f = self.frequencies[channel]
        w = 2.0 * math.pi * f / self.rate
        a = self.amplitude
        return array.array("h", (int(round(a * math.sin(w * n))) for n in range(length)))

    def payload(self, frame, frames):
        start = (frame % self.length) * self.frame_bytes
        return self.loop[start:start + frames * self.frame_bytes]


PROBE_MS = 2.0
PROBE_HZ = 1000.0


def probe_column(length, rate, amplitude):
    """One Hann-shaped 1 kHz burst at the start of every second."""
    column = array.array("h", bytes(2 * length))
    burst = int(rate * PROBE_MS / 1000.0)
    for start in range(0, length - burst + 1, rate):
        for n in range(burst):
            window = 0.5 - 0.5 * math.cos(2.0 * math.pi * n / burst)
            column[start + n] = int(round(amplitude * window *
                                          math.sin(2.0 * math.pi * PROBE_HZ * n / rate)))
    return column


class RtpSender(threading.Thread):
    """Sends the signal as RTP on its own thread until stopped.

    `frames()` gives the frames of the next packet (they follow the
    transport); `deliver(bytes)` takes each packet (UDP sendto or a TCP
    frame writer); `on_sent(frame, frames, seconds, due)` hears every sent
    packet's first frame, size, monotonic send time and the time its first
    frame was due on the schedule (for the delay).
    The stream has its own `ssrc` and starts at sequence number `first_seq`,
    timestamp 0 and the signal's start."""

    def __init__(self, signal, frames, pt, ppm, deliver, on_sent=None, ssrc=0x5EE0,
                 first_seq=0, on_late=None):
        super().__init__(daemon=True, name="rtp-sender")
        self.signal = signal
        self.frames = frames
        self.pt = pt
        self.rate = signal.rate * (1.0 + ppm * 1e-6)
        self.deliver = deliver
        self.on_sent = on_sent
        self.on_late = on_late
        self.ssrc = ssrc
        # The sequence number of the next packet (the last one sent is one
        # less once the thread has ended).
        self.seq = first_seq & 0xFFFF
        self.stopping = threading.Event()
        self.sent = 0
        self.late = 0
        self.worst_late_ms = 0.0
        self.errors = 0
        self.started_at = None

    def stop(self):
        self.stopping.set()

    def run(self):
        try:
            # On time even on a busy machine, where the system allows it.
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(PEER_PRIORITY + 1))
            self.realtime = True
        except (AttributeError, OSError):
            self.realtime = False
        frame = 0
        behind = False
        start = time.monotonic()
        self.started_at = start
        while not self.stopping.is_set():
            due = start + frame / self.rate
            wait = due - time.monotonic()
            if wait > 0:
                if self.stopping.wait(wait):
                    break
            elif wait < -0.002:
                self.late += 1
                self.worst_late_ms = max(self.worst_late_ms, -wait * 1000.0)
            frames = self.frames()
            packet = RTP_HEADER.pack(0x80, self.pt, self.seq, frame & 0xFFFFFFFF,
                                     self.ssrc) + self.signal.payload(frame, frames)
            try:
                self.deliver(packet)
            except OSError:
                self.errors += 1
            sent_at = time.monotonic()
            if self.on_sent:
                self.on_sent(frame, frames, sent_at, due)
            # A receiver holding less than this stop underflows through no
            # fault of its own: the first packet after it says when and how long.
            late_ms = (sent_at - due) * 1000.0
            if late_ms >= LATE_REPORT_MS:
                if self.on_late and not behind:
                    self.on_late(due, late_ms)
                behind = True
            else:
                behind = False
            self.sent += 1
            self.seq = (self.seq + 1) & 0xFFFF
            frame += frames


def tcp_frame(packet):
    return b"\xff\x00" + struct.pack("<H", len(packet)) + packet


class ChannelMeter:
    """One channel's running measurements over windows of one second."""

    def __init__(self, rate, frequency, probe):
        self.rate = rate
        self.frequency = frequency
        self.probe = probe
        self.chunk = max(1, rate // 1000)
        self.pending = array.array("h")
        self.window = rate
        self.carried = False
        self.gaps = 0
        self.windows = []
        self.base = None
        if frequency is not None:
            w = 2.0 * math.pi * frequency / rate
            self.cos = array.array("d", (math.cos(w * n) for n in range(self.window)))
            self.sin = array.array("d", (math.sin(w * n) for n in range(self.window)))
        self.phase = None

    def take(self, samples):
        self.pending.extend(samples)
        done = []
        while len(self.pending) >= self.window:
            block = self.pending[:self.window]
            del self.pending[:self.window]
            done.append(self.measure(block))
        return done

    def measure(self, block):
        n = len(block)
        x = array.array("d", block)
        # Sums over tenths of the second: the second's own are their totals.
        parts = []
        step = max(1, n // PARTS)
        for start in range(0, n, step):
            part = x[start:start + step]
            sums = [dot(part, None), dot(part, part), len(part)]
            if self.frequency is not None:
                sums += [dot(part, self.cos[start:start + step]),
                         dot(part, self.sin[start:start + step])]
            parts.append(sums)
        mean = sum(p[0] for p in parts) / n
        energy = sum(p[1] for p in parts) / n - mean * mean
        result = {"dbfs": round(level_db(energy), 2)}
        gaps = self.count_gaps(block, energy)
        result["gaps"] = gaps
        if self.frequency is not None:
            result.update(self.fit(sum(p[3] for p in parts), sum(p[4] for p in parts), n, energy))
            # The cleanest tenth: what the samples are between the moments a
            # busy machine disturbed the stream (a tenth holds whole cycles
            # of tones on multiples of 10 Hz).
            result["snr_best"] = round(max(
                snr_db(p[3], p[4], p[2], p[1] / p[2] - (p[0] / p[2]) ** 2) for p in parts), 2)
        if self.probe:
            peak = max(range(n), key=lambda i: abs(block[i]))
            result["probe_at"] = peak
        self.windows.append(result)
        return result

    def count_gaps(self, block, energy):
        """1 ms chunks without signal once the channel has carried some."""
        if energy < 1.0 and not self.carried:
            return 0
        gaps = 0
        c = self.chunk
        for start in range(0, len(block) - c + 1, c):
            part = block[start:start + c]
            if max(part) - min(part) <= 2:
                if self.carried and not self.probe:
                    gaps += 1
            else:
                self.carried = True
        self.gaps += gaps
        return gaps

    def fit(self, i, q, n, energy):
        """The sine at the expected frequency that fits best (its sums with
        the window's samples i and q), and the rest (whole cycles per
        window: the cosine and sine sum to 0)."""
        phase = math.atan2(i, q)
        hz = self.frequency
        if self.phase is not None:
            # Whole cycles per window: any phase change is a frequency offset.
            turn = (phase - self.phase + math.pi) % (2.0 * math.pi) - math.pi
            hz = self.frequency + turn / (2.0 * math.pi * n / self.rate)
        self.phase = phase
        return {"hz": round(hz, 3), "snr": round(snr_db(i, q, n, energy), 2)}


# The parts of a second that each get an SNR of their own.
PARTS = 10


def snr_db(i, q, n, energy):
    """The SNR of n samples of the given energy whose sums with the
    expected cosine and sine are i and q."""
    signal = 2.0 * (i * i + q * q) / (n * n)
    noise = max(energy - signal, 1e-12)
    return 10.0 * math.log10(signal / noise) if signal > 0 else -100.0


# The sender thread must get the interpreter within a fraction of a
# packet: long C loops here hold it, so sums go in short pieces, each
# followed by a yield.
PIECE = 2000


def dot(x, y):
    """The sum of x (y None) or of x * y, in pieces that let the sender run."""
    total = 0.0
    for start in range(0, len(x), PIECE):
        a = x[start:start + PIECE]
        total += sum(a) if y is None else sum(map(float.__mul__, a, y[start:start + PIECE]))
        time.sleep(0)
    return total


def level_db(energy):
    return 10.0 * math.log10(energy / (32768.0 * 32768.0)) if energy > 0 else -120.0


class RtpAnalysis:
    """What the device sent: order, WAVE files, meters (one thread)."""

    def __init__(self, rate, channels, frequencies, probe, record_dir, report):
        self.rate = rate
        self.channels = channels
        self.probe = probe
        self.report = report
        self.pulses = collections.deque(maxlen=64)
        self.pulses_sent = []
        self.pulses_due = []
        self.meters = [ChannelMeter(rate, frequencies[c] if c < len(frequencies) else None,
                                    c == probe) for c in range(channels)]
        self.writers = []
        if record_dir:
            os.makedirs(record_dir, exist_ok=True)
            for c in range(channels):
                w = wave.open(os.path.join(record_dir, "ch%02d.wav" % c), "wb")
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(rate)
                self.writers.append(w)
        self.packets = 0
        self.tcp = 0
        self.bytes = 0
        self.lost = 0
        self.shed = 0
        self.reordered = 0
        self.streams = 0
        self.foreign = 0
        self.ssrc = None
        self.next_seq = None
        self.next_ts = None
        self.late_count = 0
        self.late_next = None
        self.frames = 0
        self.delays = []
        self.seconds = []

    def close(self):
        for w in self.writers:
            w.close()

    def late_run(self, seq):
        """True at the eighth late packet in a row of one run of sequence
        numbers: a sender built anew within 65536 packets of its start sends
        the sequence numbers and timestamps of its first packets again."""
        self.late_count = self.late_count + 1 if seq == self.late_next else 1
        self.late_next = (seq + 1) & 0xFFFF
        return self.late_count >= 8

    def pulse_sent(self, seconds, due):
        self.pulses.append(seconds)
        self.pulses_sent.append(round(seconds, 6))
        self.pulses_due.append(round(due, 6))

    def take(self, data, arrival, tcp=False, size=None):
        """One packet; `size` is given for a packet the peer left out of the
        analysis (see ReceiverProcess): `data` is then its header alone, and
        the packet counts in the sequence without its samples ("shed")."""
        size = len(data) if size is None else size
        if len(data) < 12 or (data[0] >> 6) != 2:
            self.foreign += 1
            return
        _, pt, seq, ts, ssrc = RTP_HEADER.unpack_from(data)
        frame_bytes = 2 * self.channels
        if (size - 12) % frame_bytes:
            self.foreign += 1
            return
        frames = (size - 12) // frame_bytes
        if ssrc != self.ssrc or self.next_seq is None:
            self.streams += 1
            self.ssrc = ssrc
        elif seq != self.next_seq:
            # Lost and late packets take their frames' timestamps with them;
            # a sender that was built anew under the same SSRC starts both
            # its sequence and its timestamp over, and lost nothing.
            ahead = (seq - self.next_seq) & 0xFFFF
            if ahead < 0x8000 and (ts - self.next_ts) & 0xFFFFFFFF == ahead * frames:
                self.lost += ahead
            elif (ahead >= 0x8000 and (self.next_ts - ts) & 0xFFFFFFFF == (0x10000 - ahead) * frames
                  and not self.late_run(seq)):
                self.reordered += 1
                return
            else:
                self.streams += 1
        self.next_seq = (seq + 1) & 0xFFFF
        self.next_ts = (ts + frames) & 0xFFFFFFFF
        self.packets += 1
        self.tcp += 1 if tcp else 0
        self.bytes += size
        if len(data) < size:
            self.shed += 1
            return
        samples = array.array("h", data[12:])
        if sys.byteorder == "big":
            samples.byteswap()
        first_frame = self.frames
        self.frames += frames
        for c in range(self.channels):
            column = samples[c::self.channels]
            if self.writers:
                out = array.array("h", column)
                if sys.byteorder == "big":
                    out.byteswap()
                self.writers[c].writeframesraw(out.tobytes())
            for result in self.meters[c].take(column):
                if c == self.probe and "probe_at" in result:
                    self.probe_delay(result, first_frame, frames, arrival)
        if self.meters and len(self.meters[0].windows) > len(self.seconds):
            self.second(arrival)

    def probe_delay(self, result, first_frame, frames, arrival):
        """The pulse's return time against its send time: the arrival of
        the packet holding the pulse's peak, less the peak's place in the
        packet, against the send of the pulse's packet."""
        peak_in_window = result["probe_at"]
        meter = self.meters[self.probe]
        window_index = len(meter.windows) - 1
        peak_frame = window_index * self.rate + peak_in_window
        # Where the peak sits relative to this packet's frames.
        behind = (first_frame + frames - 1 - peak_frame) / self.rate
        returned = arrival - max(behind, 0.0)
        earlier = [t for t in self.pulses if t <= returned]
        sent = earlier[-1] if earlier else None
        if sent is not None:
            delay_ms = (returned - sent) * 1000.0
            result["delay_ms"] = round(delay_ms, 3)
            self.delays.append(delay_ms)

    def second(self, arrival):
        index = len(self.seconds)
        line = {"s": index, "t": round(arrival, 3), "packets": self.packets, "tcp": self.tcp,
                "lost": self.lost, "shed": self.shed,
                "streams": self.streams, "channels": []}
        for c, meter in enumerate(self.meters):
            if len(meter.windows) > index:
                entry = {"ch": c}
                entry.update(meter.windows[index])
                line["channels"].append(entry)
        self.seconds.append(line)
        if self.report:
            self.report(line)

    def summary(self):
        channels = []
        for c, meter in enumerate(self.meters):
            tail = meter.windows[1:] if len(meter.windows) > 1 else meter.windows
            entry = {"ch": c, "expected_hz": meter.frequency, "gaps": meter.gaps,
                     "windows": len(meter.windows)}
            snrs = [w["snr"] for w in tail if "snr" in w]
            if snrs:
                entry["snr_min"] = min(snrs)
                entry["snr_median"] = sorted(snrs)[len(snrs) // 2]
            levels = [w["dbfs"] for w in tail]
            if levels:
                entry["dbfs_median"] = sorted(levels)[len(levels) // 2]
            hz = [w["hz"] for w in tail if "hz" in w]
            if hz:
                entry["hz_median"] = sorted(hz)[len(hz) // 2]
            channels.append(entry)
        out = {"rate": self.rate, "channels_count": self.channels, "packets": self.packets,
               "tcp": self.tcp,
               "bytes": self.bytes, "lost": self.lost, "shed": self.shed,
               "reordered": self.reordered,
               "streams": self.streams, "foreign": self.foreign, "channels": channels,
               "seconds": self.seconds}
        if self.pulses_sent:
            out["pulses_sent"] = self.pulses_sent
            out["pulses_due"] = self.pulses_due
        if self.delays:
            d = sorted(self.delays)
            out["delay_ms"] = {"count": len(d), "min": round(d[0], 3),
                               "median": round(d[len(d) // 2], 3),
                               "p90": round(d[int(0.9 * (len(d) - 1))], 3),
                               "max": round(d[-1], 3)}
        return out


class PulseTimes:
    """When each probe pulse left, told to `tell(sent, due)`: the send time
    of the packet that held its peak, and when the peak itself was due on
    the sender's schedule (later by its place in the packet, earlier when
    the packet went late)."""

    def __init__(self, rate, loop_frames, tell):
        self.rate = rate
        self.loop_frames = loop_frames
        self.tell = tell
        self.burst = int(rate * PROBE_MS / 1000.0)
        self.peak = int(rate * PROBE_MS / 2000.0)

    def sent(self, frame, frames, seconds, due):
        # Pulses start at whole seconds of the signal's loop; the last
        # second's does not fit a loop shorter than it.
        at = frame % self.loop_frames
        start = -(-(at - self.peak) // self.rate) * self.rate
        if start + self.burst > self.loop_frames:
            return
        offset = start + self.peak - at
        if 0 <= offset < frames:
            self.tell(seconds, due + offset / self.rate)


class ReceiverProcess:
    """The analysis in a process of its own, so that its work never holds
    up the sender's thread: packets and pulse times go to it through a
    pipe; it prints each second's line and rewrites the report file, and
    answers its summary when stopped.

    Only the event loop's thread hands packets over, and it is the only
    reader of the server link, so it must never wait for the analysis: an
    analysis that falls behind (a busy machine, where the Python analysis
    of 17 channels at 48 kHz needs half a processor) would otherwise fill
    the pipe and stop the link's reading with it, and the device's frames
    would back up on a link nobody reads. The pipe's end is therefore
    non-blocking: what it does not take at once waits here, in order, and
    `loop` writes it as the pipe drains. Past BACKLOG_LIMIT bytes waiting, a
    packet goes over as its header alone: it counts in the sequence and as
    "shed", without its samples. The sender's pulse times only wait in a
    queue, taken along with the next packet, so the sender keeps its pace
    whatever the analysis does."""

    def __init__(self, rate, channels, frequencies, probe, record_dir, report_path, quiet, loop):
        context = multiprocessing.get_context("spawn")
        reader, self.writer = context.Pipe(duplex=False)
        self.results, results_writer = context.Pipe(duplex=False)
        self.fd = self.writer.fileno()
        try:
            # Room for about half a second of packets while it is busy.
            fcntl.fcntl(self.fd, F_SETPIPE_SZ, 1 << 20)
        except OSError:
            pass
        self.process = context.Process(
            target=analysis_main, daemon=True,
            args=(reader, results_writer,
                  (rate, channels, frequencies, probe, record_dir, report_path, quiet)))
        self.process.start()
        reader.close()
        results_writer.close()
        os.set_blocking(self.fd, False)
        self.loop = loop
        self.watching = False  # the loop writes the backlog once the pipe takes more
        self.lock = threading.Lock()
        self.backlog = collections.deque()  # messages framed, oldest first
        self.offset = 0   # what of the oldest one is written
        self.waiting = 0  # bytes in the backlog not yet written
        self.gone = False
        self.pulses = collections.deque(maxlen=64)

    def push(self, data, arrival, tcp=False):
        # A pulse's time goes first: its echo may be in this packet.
        self.send_pulses()
        if self.waiting > BACKLOG_LIMIT and len(data) > RTP_HEADER.size:
            self.send((b"t" if tcp else b"p") + ARRIVAL.pack(arrival) + SIZE.pack(len(data))
                      + data[:RTP_HEADER.size])
        else:
            self.send((b"T" if tcp else b"P") + ARRIVAL.pack(arrival) + data)

    def pulse_sent(self, seconds, due):
        """From the sender's thread: never waits (see the class)."""
        self.pulses.append(PULSE.pack(seconds, due))

    def send_pulses(self):
        while self.pulses:
            try:
                times = self.pulses.popleft()
            except IndexError:
                return
            self.send(b"S" + times)

    def send(self, message):
        with self.lock:
            if self.gone:
                return
            framed = LENGTH.pack(len(message)) + message
            self.backlog.append(framed)
            self.waiting += len(framed)
            if self.watching or self.flush():
                return
            if self.loop is not None:
                self.loop.add_writer(self.fd, self.writable)
                self.watching = True

    def writable(self):
        """The loop's call when the pipe takes more."""
        with self.lock:
            if self.flush() and self.watching:
                self.loop.remove_writer(self.fd)
                self.watching = False

    def flush(self):
        """Writes what waits, as much as the pipe takes; True when all of it
        is written (or the analysis has gone)."""
        while self.backlog:
            pieces = list(itertools.islice(self.backlog, 64))
            if self.offset:
                pieces[0] = memoryview(pieces[0])[self.offset:]
            try:
                n = os.writev(self.fd, pieces)
            except (BlockingIOError, InterruptedError):
                return False
            except OSError:
                self.gone = True
                self.backlog.clear()
                self.waiting = 0
                return True
            self.waiting -= n
            n += self.offset
            while self.backlog and n >= len(self.backlog[0]):
                n -= len(self.backlog.popleft())
            self.offset = n
        return True

    def detach(self):
        """From the loop's thread, before stop(): the loop writes no more."""
        with self.lock:
            if self.watching:
                self.loop.remove_writer(self.fd)
                self.watching = False
            self.loop = None

    def stop(self):
        """Ends the analysis once it has taken everything; its summary (None
        when it gave none). Waits for the analysis: not on the loop's
        thread, and after detach()."""
        self.send_pulses()
        self.send(b"")
        with self.lock:
            os.set_blocking(self.fd, True)
            self.flush()
        summary = None
        try:
            if self.results.poll(30):
                summary = json.loads(self.results.recv_bytes().decode())
        except (EOFError, OSError, ValueError):
            pass
        self.process.join(5)
        self.writer.close()
        return summary


ARRIVAL = struct.Struct("d")
PULSE = struct.Struct("dd")
LENGTH = struct.Struct("<I")
SIZE = struct.Struct("<I")
F_SETPIPE_SZ = 1031
# What may wait for the analysis before packets go over without their
# samples: some 40 s of the device's stream at 48 kHz.
BACKLOG_LIMIT = 64 << 20


def messages(fd):
    """The messages ReceiverProcess.send wrote to the pipe, in order, until
    the pipe's end."""
    pending = bytearray()
    while True:
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            return
        pending += chunk
        start = 0
        while len(pending) - start >= LENGTH.size:
            (size,) = LENGTH.unpack_from(pending, start)
            end = start + LENGTH.size + size
            if len(pending) < end:
                break
            yield bytes(pending[start + LENGTH.size:end])
            start = end
        del pending[:start]


def analysis_main(reader, results, params):
    rate, channels, frequencies, probe, record_dir, report_path, quiet = params
    # Below the peer's reading, where the peer took realtime scheduling: at
    # the event loop's own priority a busy analysis kept the loop, the one
    # reader of the links and the datagrams, off its processor (realtime
    # threads of one priority never preempt one another) and the datagrams
    # overflowed its socket. Still above everything ordinary.
    try:
        if os.sched_getscheduler(0) == os.SCHED_FIFO:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(PEER_PRIORITY - 1))
    except (AttributeError, OSError):
        pass

    def line(second):
        if not quiet:
            sys.stdout.write("rtp " + json.dumps(second, separators=(",", ":")) + "\n")
            sys.stdout.flush()
        write_report(report_path, analysis.summary(), {})

    analysis = RtpAnalysis(rate, channels, frequencies, probe, record_dir, line)
    for message in messages(reader.fileno()):
        if not message:
            break
        kind = message[:1]
        if kind in (b"P", b"T"):
            (arrival,) = ARRIVAL.unpack_from(message, 1)
            analysis.take(message[1 + ARRIVAL.size:], arrival, kind == b"T")
        elif kind in (b"p", b"t"):
            (arrival,) = ARRIVAL.unpack_from(message, 1)
            (size,) = SIZE.unpack_from(message, 1 + ARRIVAL.size)
            analysis.take(message[1 + ARRIVAL.size + SIZE.size:], arrival, kind == b"t", size)
        elif kind == b"S":
            analysis.pulse_sent(*PULSE.unpack_from(message, 1))
    analysis.close()
    results.send_bytes(json.dumps(analysis.summary()).encode())


def write_report(path, summary, extra):
    if not path:
        return
    out = dict(summary)
    out.update(extra)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(out, f, indent=1)
    os.replace(tmp, path)


def udp_socket(host, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 21)
    sock.bind((host, port))
    return sock
