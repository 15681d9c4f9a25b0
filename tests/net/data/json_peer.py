#!/usr/bin/env python3
"""A JSON-messaging peer for the loopback tests.

serve: answers requests ("ok"; "error" for "fail"; nothing for "quiet"),
       echoes binary frames, and logs every unit it reads.
mute:  reads and logs, never sends anything.
stall: (with --cert and --key over TLS) completes the handshake, then never
       reads again, with a small receive buffer.
fuzz:  sends random and mutated unit streams, then closes; with --reach, only
       valid units and then one that passes a limit of the reader: a text
       longer than --text-cap, a text of more than --values values, an
       attachment above --att-cap.
The log has one line per unit: "J <name> <seconds>" or "B <length> <header hex>",
and "EOF <seconds>" when the connection ends.
"""
import argparse
import json
import random
import socket
import ssl
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument('--port', type=int, required=True)
parser.add_argument('--log', required=True)
parser.add_argument('--mode', default='serve')
parser.add_argument('--idle', type=float, default=0.0)
parser.add_argument('--seed', type=int, default=1)
parser.add_argument('--reach', default='')
parser.add_argument('--text-cap', type=int, default=1 << 20)
parser.add_argument('--values', type=int, default=128 * 1024)
parser.add_argument('--att-cap', type=int, default=64 << 20)
parser.add_argument('--cert')
parser.add_argument('--key')
args = parser.parse_args()

server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if args.mode == 'stall':
    server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
server.bind(('127.0.0.1', args.port))
server.listen(1)
conn, _ = server.accept()
log = open(args.log, 'w', buffering=1)
send_lock = threading.Lock()
next_id = [1000]
start = time.monotonic()


def now():
    return '%.3f' % (time.monotonic() - start)


def send(data):
    with send_lock:
        try:
            conn.sendall(data)
        except OSError:
            pass


def unit(obj, att=b''):
    if att:
        obj['att'] = len(att)
    next_id[0] += 1
    obj.setdefault('msg_id', next_id[0])
    return json.dumps(obj, separators=(',', ':')).encode() + b'\0' + att


def frame(body, second=0):
    return bytes([0xFF, second, len(body) & 0xFF, len(body) >> 8]) + body


def recv_exact(buf, count):
    while len(buf) < count:
        chunk = conn.recv(65536)
        if not chunk:
            raise EOFError
        buf.extend(chunk)


def reader(answer):
    buf = bytearray()
    try:
        while True:
            recv_exact(buf, 1)
            if buf[0] == 0xFF:
                recv_exact(buf, 4)
                length = buf[2] | (buf[3] << 8)
                recv_exact(buf, 4 + length)
                header, body = bytes(buf[:4]), bytes(buf[4:4 + length])
                del buf[:4 + length]
                log.write('B %d %s\n' % (length, header.hex()))
                if answer:
                    send(frame(body))
                continue
            while b'\0' not in buf:
                recv_exact(buf, len(buf) + 1)
            end = buf.index(b'\0')
            obj = json.loads(bytes(buf[:end]).decode())
            att = int(obj.get('att', 0))
            recv_exact(buf, end + 1 + att)
            del buf[:end + 1 + att]
            name = obj.get('msg')
            log.write('J %s %s\n' % (name, now()))
            if answer and obj.get('req') == 1 and name != 'quiet':
                if name == 'fail':
                    send(unit({'msg': 'error', 'ack_msg_id': obj['msg_id'], 'code': 1,
                               'txt': 'failed on request'}))
                else:
                    send(unit({'msg': 'ok', 'ack_msg_id': obj['msg_id']}))
    except (EOFError, OSError):
        log.write('EOF %s\n' % now())


def keep_alive():
    while True:
        time.sleep(args.idle)
        send(unit({'msg': 'idle'}))


def reach(limit):
    for _ in range(10):
        send(unit({'msg': 'hello'}, b'ok'))
    if limit == 'text':
        send(b'{"msg":"' + b'x' * (args.text_cap + 1000) + b'"}\0')
    elif limit == 'values':
        # As many as the text limit lets through: far more than --values.
        count = max(args.values + 1000, (args.text_cap - 100) // 2)
        send(b'{"msg":"hello","v":[' + b'1,' * count + b'1]}\0')
    else:
        send(b'{"msg":"hello","att":%d}\0' % (args.att_cap + 1) + b'a' * 65536)
    time.sleep(0.5)
    conn.close()


def fuzz():
    rng = random.Random(args.seed)
    valid = [unit({'msg': 'hello'}), unit({'msg': 'hello'}, b'xyz'), frame(b'\x01\x02\x03'),
             unit({'msg': 'idle'}), frame(b''), unit({'msg': 'error', 'code': 1, 'txt': 'x'})]
    deadline = time.monotonic() + 1.5
    while time.monotonic() < deadline:
        kind = rng.randrange(6)
        if kind == 0:
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 300)))
        elif kind == 1:
            data = bytearray(b''.join(rng.choice(valid) for _ in range(8)))
            for _ in range(rng.randrange(1, 6)):
                data[rng.randrange(len(data))] = rng.randrange(256)
            data = bytes(data)
        elif kind == 2:
            data = b'{"msg":"hello","msg_id":1,"att":%d}\0' % rng.choice([-1, 2**31, 2**40, 10**12])
        elif kind == 3:
            data = b'{"msg":"' + b'x' * rng.randrange(1000, 100000)
        elif kind == 4:
            data = frame(bytes(rng.randrange(256) for _ in range(rng.randrange(0, 2000))),
                         rng.randrange(256))
        else:
            data = b''.join(rng.choice(valid) for _ in range(20))
        send(data)
    conn.close()


if args.mode == 'stall':
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        conn = context.wrap_socket(conn, server_side=True)
    log.write('HANDSHAKE %s\n' % now())
    while True:
        time.sleep(3600)
elif args.mode == 'fuzz':
    threading.Thread(target=reader, args=(False,), daemon=True).start()
    if args.reach:
        reach(args.reach)
    else:
        fuzz()
else:
    if args.idle > 0:
        threading.Thread(target=keep_alive, daemon=True).start()
    reader(args.mode == 'serve')
