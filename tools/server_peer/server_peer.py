#!/usr/bin/env python3
"""A test intercom server speaking the device's JSON protocol.

Listens on every --listen ADDR:PORT (plain, or TLS with --cert and --key)
and serves each connection by a scenario:
  - every unit the device sends is written to --record as one JSON line
    {"t": seconds, "listener": n, "peer": "addr:port", "link": k, "msg":
    {...}} (a binary frame as {"frame": "<hex>"}; k numbers the connections
    in the order of their accept, since the device's port of a connection
    may come again) and echoed on stdout as
    "recv <listener> <compact JSON>";
  - "login" is answered with the scenario's "connect" (its "msg_id" fresh);
  - the scenario's "after_connect" units follow, each after its "delay_ms"
    (the link is read all the while; they stop at the link's end);
  - --hostile sends the malformed units below after the connect, then a
    "get_metrics";
  - --keep-alive sends an "idle" unit every second on every connection, as a
    server does (the device drops a server it has not heard from for 10 s).
  - --link-lifetime MIN,MAX ends every connection a random MIN to MAX
    seconds after its accept, as a server that keeps dropping the device
    does (the device opens the link again at once when its last attempt
    was 5 s or more ago).
Commands on stdin, one per line: "send <listener> <JSON>" (one unit to the
newest connection of that listener), "hostile <listener>" (the malformed
units below but the oversized one, then a "get_metrics"), "huge <listener>"
(the oversized unit alone), "close <listener>", "quit".
Stdout also gets "ready", "accept <listener> <addr>:<port> <seconds>",
"eof <listener> <seconds>" and, once the unit of a "send" command is
written, "sent <listener> <seconds>" with the moment it was handed to the
connection (seconds of the monotonic clock, the clock of the --record
lines' "t"). A command for a listener whose newest link is gone (closed,
closing, or ended or reset before its units went out) gets
"refused <command> <listener>: no open link" instead, and the peer goes on
serving. Ends after --duration seconds, on "quit" or when stdin
closes (with --no-commands stdin is not read: it serves until the time is
up).

Scenario file (JSON object): {"connect": {...body of "connect"...},
"after_connect": [{"delay_ms": 0, "msg": {...}}, ...], "rtp-waves": {"0":
"file.wav", ...}} (WAVE paths relative to the scenario's folder).

RTP (--rtp; see rtp_peer.py for what is measured): once "connect" is sent
the peer streams to the login's "rtp-addr":"rtp-port" at the format the
units it sent announce ("sampling-rate", "streaming-protocol" RtpOverUdp or
RtpOverTcp, PCM16 only) with the login's "num-chans" channels and payload
type by its "protocol-version"; over TCP the packets go as binary frames
on the newest connection the device logged in on. The stream ends with the
connection the device logged in on, as a server's ends with the session;
the next "connect" starts a new stream (the next SSRC, sequence numbers
half their space away from the last stream's, its own clock from 0). It
receives the device's RTP on UDP at the "rtp-port" of "connect" on every
--listen address, and as binary frames on every connection. Options:
  --rtp                  stream and measure
  --rtp-tone BASE,STEP   channel c's tone at BASE + STEP * c Hz (300,250)
  --rtp-level DBFS       the tones' level (-12)
  --rtp-wave C=PATH      channel C plays a 16-bit WAVE file at the stream's
                         rate (looped) instead of its tone; repeatable
  --rtp-probe C          channel C carries a 2 ms 1 kHz pulse each second,
                         and its return gives the delay (the device must echo
                         it: a loopback on the simulated board)
  --rtp-ppm PPM          the peer's sample clock off the monotonic clock
  --rtp-frame-ms MS      frame length of a packet (1; capped at a datagram)
  --rtp-record DIR       every received channel to DIR/chNN.wav
  --rtp-report FILE      a JSON report, rewritten each second and at the end
  --rtp-quiet            no "rtp" line each second
Stdout then also gets "rtp-start <transport> <rate> <channels> <frames>
<pt> <seconds>" at each (re)start of the stream, "rtp-stop <seconds>" at
each end (with its session, or before a new format), "rtp-late <due>
<ms>" when the sender falls 10 ms or more behind its schedule (the due time
of the first late packet, on the monotonic clock), "gc <generation> <ms>"
when the interpreter's cycle collector held the peer 5 ms or more, "rtp-transport
<transport> <seconds>" at each announced unit that keeps its format, and
each second "rtp <JSON>" with per channel level ("dbfs"), frequency ("hz"),
"snr" ("snr_best": of the second's cleanest tenth), "gaps"
and the probe's "delay_ms", and the packets (of them over TCP: "tcp"),
"lost", "shed" and "streams" (starts of a new SSRC, or of a sender that
began its sequence numbers and timestamps anew) so far. The analysis runs
in a process of its own and never holds up the reading of the link: when
it falls behind (a busy machine), its lines come late; once some 40 s of
the stream wait for it, packets are counted without their samples
("shed"; rtp_peer.ReceiverProcess).
Python keeps 1000 packets a second here (its sending thread asks for
realtime scheduling where the system allows); at 48 kHz with 17 channels a
1 ms frame does not fit the device's datagram, so UDP packets hold 41
frames (about 1170 a second), as the device's own do.
"""
import argparse
import asyncio
import gc
import json
import os
import random
import socket
import ssl
import sys
import threading
import time

import rtp_peer

DEFAULT_CONNECT = {
    "rtp-port": 5004, "sampling-rate": 48000, "redund-role": 0,
    "device-name": "Demo device", "UseScreensaver": True,
    "ScreensaverText": "Velmora demo",
}


def now():
    return time.monotonic()


def unit(msg, msg_id):
    """One protocol unit: compact JSON, a 0 byte, no attachment."""
    body = dict(msg)
    body.setdefault("msg_id", msg_id)
    return json.dumps(body, separators=(",", ":"), ensure_ascii=False).encode() + b"\0"


def huge_unit():
    """A text past the size any server message has: the device drops the link."""
    return unit({"msg": "setup", "device-name": "x" * (1 << 20)}, 9008)


def hostile_units(with_huge=True):
    """Inputs a broken or malicious server may send; the device must stay."""
    yield b'{"msg":"setup"}\0'                                  # no msg_id
    yield unit({"msg": "intercom-gui-action", "ConnectionId": 7}, 9001)
    yield unit({"msg": "sip-error"}, 9002)
    yield unit({"msg": "conversations-list", "conversations": [{"partner": 5}]}, 9003)
    yield unit({"msg": "setup", "max-chans": 2147483647}, 9004)
    yield unit({"msg": "setup", "max-chans": -1}, 9005)
    yield unit({"msg": "connect", "rtp-port": 70000}, 9006)
    yield b'[1,2,3]\0'                                            # not an object
    yield b'{"msg":"setup","msg_id":9007,"device-name":"\xff\xfe"}\0'  # bad UTF-8
    if with_huge:
        yield huge_unit()
    yield unit({"msg": "no-such-message-name"}, 9009)


class Peer:
    def __init__(self, args):
        self.args = args
        self.record = open(args.record, "a", encoding="utf-8") if args.record else None
        self.scenario = {"connect": DEFAULT_CONNECT, "after_connect": []}
        if args.scenario:
            with open(args.scenario, encoding="utf-8") as f:
                self.scenario.update(json.load(f))
        self.writers = {}  # listener -> newest writer
        self.next_id = 1
        self.links = 0       # connections accepted so far
        self.print_lock = threading.Lock()
        self.login = None
        self.login_writer = None
        self.stream = {}     # what the sent units announced
        self.rtp = None      # (sender or None between sessions, receiver process)
        self.rtp_key = None
        self.new_sender = None  # makes the sender of the stream's next session
        self.ended_senders = []  # of every format, oldest first
        self.format_senders = 0  # how many of them went before this format
        self.rtp_sockets = []
        self.transport = "udp"
        self.udp_out = None
        self.held = None     # frames read while the analysis is being (re)made

    def report(self, *words):
        with self.print_lock:
            sys.stdout.write(" ".join(str(w) for w in words) + "\n")
            sys.stdout.flush()

    def fresh_id(self):
        self.next_id += 1
        return self.next_id

    def keep(self, listener, peer, link, entry):
        if self.record:
            line = {"t": round(now(), 6), "listener": listener, "peer": peer, "link": link}
            line.update(entry)
            self.record.write(json.dumps(line, ensure_ascii=False) + "\n")
            self.record.flush()

    async def serve(self, listener, reader, writer):
        addr = writer.get_extra_info("peername")
        peer = "%s:%d" % (addr[0], addr[1])
        link = self.links
        self.links += 1
        self.writers[listener] = writer
        self.report("accept", listener, peer, "%.3f" % now())
        pending = bytearray()
        ended = asyncio.Event()
        answers = []  # the login's answer on this link, beside its reading
        keeper = asyncio.ensure_future(self.keep_alive(writer)) if self.args.keep_alive else None
        if self.args.link_lifetime:
            shortest, longest = (float(v) for v in self.args.link_lifetime.split(","))
            asyncio.get_running_loop().call_later(random.uniform(shortest, longest),
                                                  writer.close)
        try:
            while True:
                chunk = await reader.read(65536)
                if not chunk:
                    break
                pending += chunk
                self.take_units(listener, peer, link, pending, writer, ended, answers)
        except (ConnectionError, ssl.SSLError, asyncio.CancelledError):
            pass
        finally:
            ended.set()
            if keeper:
                keeper.cancel()
            self.report("eof", listener, "%.3f" % now())
            if self.writers.get(listener) is writer:
                del self.writers[listener]
            writer.close()
            # The answer's changes of the stream are over before the
            # session's stream ends (it stops at its next step).
            if answers:
                try:
                    await asyncio.wait(answers)
                except asyncio.CancelledError:
                    pass  # the peer is ending
            if writer is self.login_writer:
                self.login_writer = None
                await self.end_session_stream()

    async def keep_alive(self, writer):
        """An "idle" unit every second, as a server sends: the device drops a
        server it has not heard from for 10 s."""
        while True:
            await asyncio.sleep(1.0)
            if writer.is_closing():
                return
            writer.write(unit({"msg": "idle"}, self.fresh_id()))

    def take_units(self, listener, peer, link, pending, writer, ended, answers):
        while pending:
            if pending[0] == 0xFF:
                if len(pending) < 4:
                    return
                size = pending[2] | (pending[3] << 8)
                if len(pending) < 4 + size:
                    return
                frame = bytes(pending[4:4 + size])
                del pending[:4 + size]
                if self.rtp:
                    self.rtp[1].push(frame, now(), tcp=True)
                elif self.held is not None:
                    self.held.append((frame, now()))
                else:
                    self.keep(listener, peer, link, {"frame": frame.hex()})
                continue
            end = pending.find(0)
            if end < 0:
                return
            text = bytes(pending[:end]).decode("utf-8", "replace")
            try:
                msg = json.loads(text)
            except ValueError:
                msg = {"unparsed": text}
            att = msg.get("att", 0) if isinstance(msg, dict) else 0
            if len(pending) < end + 1 + att:
                return
            del pending[:end + 1 + att]
            self.keep(listener, peer, link, {"msg": msg})
            self.report("recv", listener, json.dumps(msg, separators=(",", ":")))
            if isinstance(msg, dict) and msg.get("msg") == "login":
                self.login = msg
                self.login_writer = writer
                connect = {"msg": "connect"}
                connect.update(self.scenario["connect"])
                self.report("send", "connect", json.dumps(connect, separators=(",", ":")))
                writer.write(unit(connect, self.fresh_id()))
                # What follows waits (for the link to take the units, for
                # the scenario's delays) while the device streams from the
                # "connect" on: the link is read meanwhile.
                answers.append(asyncio.ensure_future(self.answer_login(writer, connect, ended)))

    async def answer_login(self, writer, connect, ended):
        """The rest of the login's answer, until the link's end (`ended`)."""
        try:
            await writer.drain()
            await self.announced(connect)
            if self.args.hostile and not ended.is_set():
                for bad in hostile_units():
                    writer.write(bad)
                writer.write(unit({"msg": "get_metrics"}, self.fresh_id()))
                await writer.drain()
            for step in self.scenario.get("after_connect", []):
                try:
                    await asyncio.wait_for(ended.wait(), step.get("delay_ms", 0) / 1000.0)
                except asyncio.TimeoutError:
                    pass
                if ended.is_set() or writer.is_closing():
                    return
                self.report("send", step["msg"].get("msg", ""))
                writer.write(unit(step["msg"], self.fresh_id()))
                await writer.drain()
                await self.announced(step["msg"])
        except (ConnectionError, ssl.SSLError):
            pass  # the link has ended: serve() says so

    async def commands(self):
        loop = asyncio.get_running_loop()
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line or line.strip() == "quit":
                return
            words = line.strip().split(" ", 2)
            if len(words) < 2 or words[0] not in ("send", "hostile", "huge", "close"):
                continue
            writer = self.writers.get(int(words[1]))
            if writer is None or writer.is_closing():
                self.refuse(words[0], words[1])
                continue
            try:
                if words[0] == "send" and len(words) == 3:
                    msg = json.loads(words[2])
                    sent = now()
                    writer.write(unit(msg, self.fresh_id()))
                    await writer.drain()
                    self.report("sent", words[1], "%.6f" % sent)
                    await self.announced(msg)
                elif words[0] == "hostile":
                    for bad in hostile_units(with_huge=False):
                        writer.write(bad)
                    writer.write(unit({"msg": "get_metrics"}, self.fresh_id()))
                    await writer.drain()
                elif words[0] == "huge":
                    writer.write(huge_unit())
                    await writer.drain()
                elif words[0] == "close":
                    writer.close()
            except (ConnectionError, ssl.SSLError):
                # The link ended (reset, or closed) while the units went out.
                self.refuse(words[0], words[1])

    def refuse(self, command, listener):
        """A command for a listener without an open link: the peer goes on."""
        self.report("refused", command, listener + ":", "no open link")


    # RTP: the stream follows what the sent units announce.
    async def announced(self, msg):
        if not self.args.rtp or not isinstance(msg, dict):
            return
        for key in ("rtp-port", "sampling-rate", "streaming-protocol", "rtp-audio-codec-type"):
            if key in msg:
                self.stream[key] = msg[key]
        if "rtp-port" not in self.stream or self.login is None:
            return
        rate = int(self.stream.get("sampling-rate") or 48000)
        channels = int(self.login.get("num-chans") or 1)
        version = int(self.login.get("protocol-version") or 0)
        codec = self.stream.get("rtp-audio-codec-type", "PCM16Fixed")
        port = int(self.stream["rtp-port"])
        self.transport = "tcp" if self.stream.get("streaming-protocol") == "RtpOverTcp" else "udp"
        key = (rate, channels, version, codec, port)
        if key == self.rtp_key:
            if self.rtp[0] is None:
                self.start_sender()
            else:
                self.report("rtp-transport", self.transport, "%.3f" % now())
            return
        if codec != "PCM16Fixed":
            self.report("rtp-unsupported", codec)
            return
        pt = rtp_peer.payload_type(rate, channels, version)
        if pt is None:
            self.report("rtp-unsupported", rate, channels, version)
            return
        # The link is read on while the old analysis ends and the new one
        # starts: what comes meanwhile goes to the new one, as it would
        # have had it waited in the link.
        self.held = []
        try:
            await self.stop_rtp()
            self.rtp_key = key
            await self.start_rtp(rate, channels, pt, port)
        finally:
            held, self.held = self.held, None
            for frame, arrival in held if self.rtp else []:
                self.rtp[1].push(frame, arrival, tcp=True)

    async def start_rtp(self, rate, channels, pt, port):
        a = self.args
        base, step = (float(v) for v in a.rtp_tone.split(","))
        waves = dict(self.scenario_waves)
        for item in a.rtp_wave or []:
            c, path = item.split("=", 1)
            waves[int(c)] = path
        signal = rtp_peer.Signal(rate, channels, base, step, a.rtp_level, waves, a.rtp_probe)
        sizes = {udp: rtp_peer.frames_per_packet(rate, channels, a.rtp_frame_ms, udp)
                 for udp in (True, False)}
        loop = asyncio.get_running_loop()
        receiver = rtp_peer.ReceiverProcess(
            rate, channels, signal.frequencies, a.rtp_probe, a.rtp_record, a.rtp_report,
            a.rtp_quiet, loop)
        pulses = rtp_peer.PulseTimes(rate, signal.length, receiver.pulse_sent)
        for listen in a.listen:
            host = listen.rsplit(":", 1)[0]
            sock = rtp_peer.udp_socket(host, port)
            transport, _ = await loop.create_datagram_endpoint(
                lambda: Datagrams(receiver), sock=sock)
            self.rtp_sockets.append(transport)
        self.udp_out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp_out.setblocking(False)
        target = (self.login.get("rtp-addr") or "127.0.0.1", int(self.login.get("rtp-port") or 0))

        def deliver(packet):
            if self.transport == "tcp":
                writer = self.login_writer
                if writer is not None:
                    loop.call_soon_threadsafe(tcp_write, writer, rtp_peer.tcp_frame(packet))
            else:
                self.udp_out.sendto(packet, target)

        def new_sender(first_seq, ssrc):
            sender = rtp_peer.RtpSender(signal, lambda: sizes[self.transport == "udp"], pt,
                                        a.rtp_ppm, deliver,
                                        pulses.sent if a.rtp_probe is not None else None,
                                        ssrc=ssrc, first_seq=first_seq,
                                        on_late=lambda due, ms: self.report(
                                            "rtp-late", "%.3f" % due, "%.1f" % ms))
            self.report("rtp-start", self.transport, rate, channels,
                        sizes[self.transport == "udp"], pt, "%.3f" % now())
            return sender

        self.new_sender = new_sender
        self.rtp = (None, receiver)
        self.start_sender()

    def start_sender(self):
        """The stream of a session: a new RTP stream each time. After an
        earlier one it has the next source identifier and sequence numbers
        half their space away from where the last stream stopped, so that no
        receiver takes its packets for late or lost ones of the old stream."""
        last = self.ended_senders[-1] if self.ended_senders else None
        first_seq = 0 if last is None else last.seq + 0x8000
        ssrc = 0x5EE0 + len(self.ended_senders)
        sender = self.new_sender(first_seq, ssrc)
        self.rtp = (sender, self.rtp[1])
        sender.start()

    async def end_session_stream(self):
        """The connection the device logged in on has ended: a server stops
        sending to a device it has no session with, until the next "connect"
        (the device's own stream is still received and measured)."""
        if not self.rtp or self.rtp[0] is None:
            return
        sender = self.rtp[0]
        self.rtp = (None, self.rtp[1])
        sender.stop()
        await asyncio.get_running_loop().run_in_executor(None, sender.join)
        self.ended_senders.append(sender)
        self.report("rtp-stop", "%.3f" % now())

    async def stop_rtp(self):
        if not self.rtp:
            return
        await self.end_session_stream()
        receiver = self.rtp[1]
        senders = self.ended_senders[self.format_senders:]
        self.format_senders = len(self.ended_senders)
        self.rtp = None
        self.rtp_key = None
        loop = asyncio.get_running_loop()
        for transport in self.rtp_sockets:
            transport.close()
        self.rtp_sockets = []
        receiver.detach()
        summary = await loop.run_in_executor(None, receiver.stop)
        rtp_peer.write_report(self.args.rtp_report, summary or {},
                              {"sent": sum(s.sent for s in senders),
                               "late": sum(s.late for s in senders),
                               "worst_late_ms": round(max([s.worst_late_ms for s in senders],
                                                          default=0.0), 3),
                               "realtime": all(getattr(s, "realtime", False) for s in senders),
                               "send_errors": sum(s.errors for s in senders),
                               "sender_streams": len(senders)})

    @property
    def scenario_waves(self):
        folder = os.path.dirname(os.path.abspath(self.args.scenario)) if self.args.scenario else "."
        return {int(c): os.path.join(folder, path)
                for c, path in self.scenario.get("rtp-waves", {}).items()}


def tcp_write(writer, data):
    if not writer.is_closing():
        writer.write(data)


class Datagrams(asyncio.DatagramProtocol):
    def __init__(self, receiver):
        self.receiver = receiver

    def datagram_received(self, data, addr):
        self.receiver.push(data, now())


def watch_collections(peer):
    """The interpreter's cycle collector holds every thread of the peer while
    it runs, the RTP sender's too. What the start-up made is set apart from
    its passes (they then only look at what came later), and a pass of 5 ms
    or more is reported ("gc <generation> <ms>")."""
    gc.freeze()
    started = []

    def timed(phase, info):
        if phase == "start":
            started[:] = [time.monotonic()]
        elif started:
            ms = (time.monotonic() - started.pop()) * 1000.0
            if ms >= 5.0:
                peer.report("gc", info.get("generation"), "%.1f" % ms)
    gc.callbacks.append(timed)


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", action="append", required=True, help="ADDR:PORT")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--scenario")
    parser.add_argument("--record")
    parser.add_argument("--hostile", action="store_true")
    parser.add_argument("--duration", type=float, default=60.0)
    parser.add_argument("--no-commands", action="store_true")
    parser.add_argument("--keep-alive", action="store_true")
    parser.add_argument("--link-lifetime", help="MIN,MAX seconds after accept")
    parser.add_argument("--rtp", action="store_true")
    parser.add_argument("--rtp-tone", default="300,250")
    parser.add_argument("--rtp-level", type=float, default=-12.0)
    parser.add_argument("--rtp-wave", action="append")
    parser.add_argument("--rtp-probe", type=int)
    parser.add_argument("--rtp-ppm", type=float, default=0.0)
    parser.add_argument("--rtp-frame-ms", type=float, default=1.0)
    parser.add_argument("--rtp-record")
    parser.add_argument("--rtp-report")
    parser.add_argument("--rtp-quiet", action="store_true")
    args = parser.parse_args()
    if args.rtp:
        # The RTP sender's thread waits for the interpreter at most this long.
        sys.setswitchinterval(0.0002)
        # Every thread of the peer (they inherit it) keeps its pace and its
        # arrival times on a busy machine, where the system allows: below
        # the device's own realtime threads, above everything else.
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(rtp_peer.PEER_PRIORITY))
        except (AttributeError, OSError):
            pass
    peer = Peer(args)
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    servers = []
    for index, listen in enumerate(args.listen):
        host, port = listen.rsplit(":", 1)
        servers.append(await asyncio.start_server(
            lambda r, w, i=index: peer.serve(i, r, w), host, int(port),
            ssl=context, reuse_address=True))
    if args.rtp:
        watch_collections(peer)
    peer.report("ready")
    try:
        waiting = asyncio.sleep(args.duration) if args.no_commands else peer.commands()
        await asyncio.wait_for(waiting, timeout=args.duration)
    except asyncio.TimeoutError:
        pass
    await peer.stop_rtp()
    for server in servers:
        server.close()


if __name__ == "__main__":
    asyncio.run(main())
