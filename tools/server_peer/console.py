#!/usr/bin/env python3
"""What a user follows of a running device, from the server peer's lines.

Reads the server peer's standard output (its "accept", "recv", "send",
"eof", "refused", "rtp-start", "rtp-transport", "rtp-stop" and per-second
"rtp" lines) on standard input and prints one short line per event: the
connection, the login, the "connect" sent (with the gains it sets), a
command refused for want of an open link, the stream's start, its moves
between UDP and TCP and its end, the audio the device sends (each
channel's level, frequency and gaps, once a second), and with --panel-log
the panel simulator's screen file whenever it has been rewritten (at most
once every --panel-every seconds). Everything the peer printed goes to
--log as it came; --ready-file is made once the peer has said "ready".
Only the Python standard library is used.
"""
import argparse
import json
import os
import sys
import threading
import time

import rtp_peer


def say(*words):
    sys.stdout.write(" ".join(str(w) for w in words) + "\n")
    sys.stdout.flush()


def describe_unit(listener, body):
    """A received unit in a few words, or None for the routine ones."""
    name = body.get("msg", "?")
    if name == "login":
        return ('device logged in on listener %s: %s "%s", %s channels, RTP at %s:%s, '
                "protocol %s" % (listener, body.get("peer-type", "?"), body.get("peer-id", "?"),
                                 body.get("num-chans", "?"), body.get("rtp-addr", "?"),
                                 body.get("rtp-port", "?"), body.get("protocol-version", "?")))
    if name == "setup":
        # Reported at every change of its state; worth a line when it
        # carries errors.
        errors = (body.get("errors") or "").strip()
        return "device setup: errors: " + errors.replace("\n", "; ") if errors else None
    if name == "metrics":
        families = body.get("Metrics") or []
        return "device metrics: %d families" % len(families)
    if name == "connections_state":
        return None
    if name == "idle":
        return None
    if name == "error":
        return "device error %s: %s" % (body.get("code", "?"), body.get("txt", ""))
    return "device sent " + name


def describe_connect(body):
    channels = body.get("max-chans")
    names = [body.get("chan-name-%d" % c) for c in range(channels or 0)]
    names = [n for n in names if n]
    text = "server sent connect: %s Hz" % body.get("sampling-rate", "?")
    if channels is not None:
        text += ", %s channels" % channels
    if names:
        text += " (%s)" % ", ".join(names)
    gains = describe_gains(body, channels or 0)
    if gains:
        text += ", " + gains
    if body.get("rtp-port"):
        text += ", device's audio to port %s" % body["rtp-port"]
    return text


def describe_gains(body, channels):
    """The gains other than 0 dB that "connect" gives its channels: the
    audio lines show those channels that much louder or quieter. Channels
    are counted from 1, as on the panel and in the audio line."""
    parts = []
    for c in range(channels):
        for key, word in (("gain-in-%d", "input"), ("gain-out-%d", "output")):
            gain = body.get(key % c)
            if isinstance(gain, (int, float)) and not isinstance(gain, bool) and gain != 0:
                name = body.get("chan-name-%d" % c)
                parts.append("channel %d%s %s gain %+g dB" %
                             (c + 1, " (%s)" % name if name else "", word, gain))
    return ", ".join(parts)


def describe_stream(transport, rate, channels, frames, pt):
    """The stream's start; a UDP packet shorter than 1 ms is the datagram's
    limit at work (the device and the peer cut PCM packets there alike)."""
    text = ("server: audio stream started over %s: %s Hz, %s channels, %s frames a packet"
            % (transport, rate, channels, frames))
    try:
        ms = int(rate) // 1000
        if transport == "udp" and int(frames) < ms and int(frames) == rtp_peer.frames_per_packet(
                int(rate), int(channels)):
            text += " (as many as fit %d bytes; 1 ms would be %d)" % (rtp_peer.MAX_UDP_PAYLOAD, ms)
    except (ValueError, ZeroDivisionError):
        pass
    return text + ", payload type %s" % pt


def describe_audio(report):
    """One line a second: each channel's level as the device sent it back,
    the worst SNR against the tones, the gaps and the packets lost."""
    chans = report.get("channels", [])
    levels = " ".join("%.0f" % ch.get("dbfs", -120) for ch in chans)
    snrs = [ch["snr"] for ch in chans if "snr" in ch and ch.get("dbfs", -120) > -90]
    gaps = max((ch.get("gaps", 0) for ch in chans), default=0)
    text = "audio second %s: %d channels back, dBFS %s" % (report.get("s", "?"), len(chans), levels)
    if snrs:
        text += "; SNR >= %.0f dB" % min(snrs)
    probe = [ch["delay_ms"] for ch in chans if ch.get("delay_ms") is not None]
    if probe:
        text += "; echo delay %.1f ms" % probe[0]
    return text + "; gaps %d; lost %s" % (gaps, report.get("lost", 0))


def follow_panel(path, every, stop):
    """Reports the panel's screen file when the simulator has rewritten it."""
    shown = 0
    written = 0
    last = 0.0
    offset = 0
    while not stop.is_set():
        try:
            with open(path, "rb") as f:
                f.seek(offset)
                data = f.read()
            end = data.rfind(b"\n") + 1
            offset += end
            for line in data[:end].decode("utf-8", "replace").splitlines():
                if line.startswith("png "):
                    written += 1
                    screen = line[4:]
        except OSError:
            pass
        now = time.monotonic()
        if written > shown and now - last >= every:
            say("panel: screen written to %s (%d times so far)" % (screen, written))
            shown = written
            last = now
        stop.wait(0.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", help="where the peer's own lines go")
    parser.add_argument("--ready-file", help="made when the peer is ready")
    parser.add_argument("--panel-log", help="the panel simulator's output file")
    parser.add_argument("--panel-every", type=float, default=10.0)
    parser.add_argument("--audio-every", type=int, default=1,
                        help="print every Nth second's audio line")
    args = parser.parse_args()
    log = open(args.log, "a", encoding="utf-8") if args.log else None
    stop = threading.Event()
    if args.panel_log:
        threading.Thread(target=follow_panel, args=(args.panel_log, args.panel_every, stop),
                         daemon=True).start()
    transport = None
    for line in sys.stdin:
        line = line.rstrip("\n")
        if log:
            log.write(line + "\n")
            log.flush()
        word, _, rest = line.partition(" ")
        try:
            if word == "ready":
                say("server: listening")
                if args.ready_file:
                    open(args.ready_file, "w").close()
            elif word == "accept":
                listener, address = rest.split()[:2]
                say("server: device connected to listener %s from %s" % (listener, address))
            elif word == "eof":
                say("server: connection on listener %s ended" % rest.split()[0])
            elif word == "refused":
                # A command (typed into server.commands) for a link that is gone.
                say("server: refused " + rest)
            elif word == "recv":
                listener, _, text = rest.partition(" ")
                body = json.loads(text)
                if isinstance(body, dict):
                    described = describe_unit(listener, body)
                    if described:
                        say("server: " + described)
            elif word == "send" and rest.startswith("connect "):
                say(describe_connect(json.loads(rest[len("connect "):])))
            elif word == "rtp-start":
                transport = rest.split()[0]
                say(describe_stream(*rest.split()[:5]))
            elif word == "rtp-transport":
                # A unit that moved the running stream to the other transport.
                if rest.split()[0] != transport:
                    transport = rest.split()[0]
                    say("server: audio stream now over %s" % transport)
            elif word == "rtp-stop":
                transport = None
                say("server: audio stream to the device ended with its connection")
            elif word == "rtp":
                report = json.loads(rest)
                if int(report.get("s", 0)) % args.audio_every == 0:
                    say(describe_audio(report))
        except (ValueError, TypeError, IndexError):
            continue
    stop.set()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
