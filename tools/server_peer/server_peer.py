#!/usr/bin/env python3
"""A test intercom server speaking the device's JSON protocol.

Listens on every --listen ADDR:PORT (plain, or TLS with --cert and --key)
and serves each connection by a scenario:
  - every unit the device sends is written to --record as one JSON line
    {"t": seconds, "listener": n, "peer": "addr:port", "msg": {...}}
    (a binary frame as {"frame": "<hex>"}) and echoed on stdout as
    "recv <listener> <compact JSON>";
  - "login" is answered with the scenario's "connect" (its "msg_id" fresh);
  - the scenario's "after_connect" units follow, each after its "delay_ms";
  - --hostile sends the malformed units below after the connect, then a
    "get_metrics".
Commands on stdin, one per line: "send <listener> <JSON>" (one unit to the
newest connection of that listener), "hostile <listener>" (the malformed
units below but the oversized one, then a "get_metrics"), "huge <listener>"
(the oversized unit alone), "close <listener>", "quit".
Stdout also gets "ready", "accept <listener> <addr>:<port> <seconds>" and
"eof <listener> <seconds>" (seconds of the monotonic clock). Ends after
--duration seconds, on "quit" or when stdin closes (with --no-commands
stdin is not read: it serves until the time is up).

Scenario file (JSON object): {"connect": {...body of "connect"...},
"after_connect": [{"delay_ms": 0, "msg": {...}}, ...]}.
"""
import argparse
import asyncio
import json
import ssl
import sys
import time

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

    def report(self, *words):
        sys.stdout.write(" ".join(str(w) for w in words) + "\n")
        sys.stdout.flush()

    def fresh_id(self):
        self.next_id += 1
        return self.next_id

    def keep(self, listener, peer, entry):
        if self.record:
            line = {"t": round(now(), 6), "listener": listener, "peer": peer}
            line.update(entry)
            self.record.write(json.dumps(line, ensure_ascii=False) + "\n")
            self.record.flush()

    async def serve(self, listener, reader, writer):
        addr = writer.get_extra_info("peername")
        peer = "%s:%d" % (addr[0], addr[1])
        self.writers[listener] = writer
        self.report("accept", listener, peer, "%.3f" % now())
        pending = bytearray()
        try:
            while True:
                chunk = await reader.read(65536)
                if not chunk:
                    break
                pending += chunk
                await self.take_units(listener, peer, pending, writer)
        except (ConnectionError, ssl.SSLError):
            pass
        finally:
            self.report("eof", listener, "%.3f" % now())
            if self.writers.get(listener) is writer:
                del self.writers[listener]
            writer.close()

    async def take_units(self, listener, peer, pending, writer):
        while pending:
            if pending[0] == 0xFF:
                if len(pending) < 4:
                    return
                size = pending[2] | (pending[3] << 8)
                if len(pending) < 4 + size:
                    return
                self.keep(listener, peer, {"frame": bytes(pending[4:4 + size]).hex()})
                del pending[:4 + size]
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
            self.keep(listener, peer, {"msg": msg})
            self.report("recv", listener, json.dumps(msg, separators=(",", ":")))
            if isinstance(msg, dict) and msg.get("msg") == "login":
                await self.answer_login(writer)

    async def answer_login(self, writer):
        connect = {"msg": "connect"}
        connect.update(self.scenario["connect"])
        self.report("send", "connect", json.dumps(connect, separators=(",", ":")))
        writer.write(unit(connect, self.fresh_id()))
        await writer.drain()
        if self.args.hostile:
            for bad in hostile_units():
                writer.write(bad)
            writer.write(unit({"msg": "get_metrics"}, self.fresh_id()))
            await writer.drain()
        for step in self.scenario.get("after_connect", []):
            await asyncio.sleep(step.get("delay_ms", 0) / 1000.0)
            self.report("send", step["msg"].get("msg", ""))
            writer.write(unit(step["msg"], self.fresh_id()))
            await writer.drain()

    async def commands(self):
        loop = asyncio.get_running_loop()
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line or line.strip() == "quit":
                return
            words = line.strip().split(" ", 2)
            if len(words) < 2:
                continue
            writer = self.writers.get(int(words[1]))
            if writer is None:
                continue
            if words[0] == "send" and len(words) == 3:
                writer.write(unit(json.loads(words[2]), self.fresh_id()))
                await writer.drain()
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
    args = parser.parse_args()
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
    peer.report("ready")
    try:
        waiting = asyncio.sleep(args.duration) if args.no_commands else peer.commands()
        await asyncio.wait_for(waiting, timeout=args.duration)
    except asyncio.TimeoutError:
        pass
    for server in servers:
        server.close()


if __name__ == "__main__":
    asyncio.run(main())
