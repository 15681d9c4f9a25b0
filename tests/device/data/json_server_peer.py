#!/usr/bin/env python3
"""Fake intercom servers for the JSON client tests.

Listens on every --listen ADDR:PORT (listener 0, 1, ... in that order), one
connection at a time per listener, and reports on stdout, one line each:
  ready
  accept <listener> <peer address> <peer port> <seconds>
  recv <listener> <compact JSON text>        (every unit the device sends)
  frame <listener> <hex bytes>               (every binary frame it sends)
  eof <listener> <seconds>
Commands on stdin, one per line:
  send <listener> <JSON text>   sends it as one unit (text, 0 byte)
  frame <listener> <hex bytes>  sends them as one binary frame
  close <listener>              closes the listener's connection
  stop <listener>               closes the connection and stops listening
  listen <listener>             listens again
Seconds are of the monotonic clock. Ends when stdin closes.
Every connection hears an "idle" unit every --keep-alive seconds (default 2,
0: never), as from a server: the device drops a server it has not heard from
for 10 s, which a test on a busy machine can take between its own sends. The
idle units' ids count down from 3999999999, clear of the tests' own.
"""
import json
import os
import selectors
import socket
import sys
import time

sel = selectors.DefaultSelector()
addresses = []
listeners = {}   # index -> listening socket
connections = {}  # index -> [socket, received bytes, time of the last unit sent]
keep_alive = 2.0
idle_id = 4000000000


def report(*words):
    sys.stdout.write(' '.join(str(w) for w in words) + '\n')
    sys.stdout.flush()


def listen(index):
    host, port = addresses[index]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port))
    server.listen(4)
    server.setblocking(False)
    listeners[index] = server
    sel.register(server, selectors.EVENT_READ, ('listener', index))


def drop(index):
    entry = connections.pop(index, None)
    if entry:
        sel.unregister(entry[0])
        entry[0].close()
        report('eof', index, '%.3f' % time.monotonic())


def handle(kind, index, sock):
    if kind == 'listener':
        try:
            conn, (host, port) = sock.accept()
        except BlockingIOError:
            return False
        conn.setblocking(True)
        drop(index)
        connections[index] = [conn, bytearray(), time.monotonic()]
        sel.register(conn, selectors.EVENT_READ, ('connection', index))
        report('accept', index, host, port, '%.3f' % time.monotonic())
        return True
    entry = connections.get(index)
    if entry is None or entry[0] is not sock:
        return
    try:
        data = sock.recv(65536)
    except OSError:
        data = b''
    if not data:
        drop(index)
        return
    buf = entry[1]
    buf.extend(data)
    while buf:
        if buf[0] == 0xFF:
            if len(buf) < 4 or len(buf) < 4 + (buf[2] | buf[3] << 8):
                break
            length = buf[2] | buf[3] << 8
            report('frame', index, bytes(buf[4:4 + length]).hex())
            del buf[:4 + length]
            continue
        if b'\0' not in buf:
            break
        end = buf.index(b'\0')
        text = bytes(buf[:end]).decode('utf-8', 'replace')
        att = 0
        try:
            att = int(json.loads(text).get('att', 0))
        except ValueError:
            pass
        if len(buf) < end + 1 + att:
            break
        del buf[:end + 1 + att]
        report('recv', index, text)


def command(line):
    words = line.split(' ', 2)
    index = int(words[1])
    # The device may already count a connection that waits in the backlog:
    # a command is for the newest connection of its listener.
    server = listeners.get(index)
    while server is not None and handle('listener', index, server):
        pass
    if words[0] == 'send' and index in connections:
        connections[index][0].sendall(words[2].encode() + b'\0')
        connections[index][2] = time.monotonic()
    elif words[0] == 'frame' and index in connections:
        body = bytes.fromhex(words[2])
        connections[index][0].sendall(bytes([0xFF, 0, len(body) & 0xFF, len(body) >> 8]) + body)
        connections[index][2] = time.monotonic()
    elif words[0] == 'close':
        drop(index)
    elif words[0] == 'stop':
        drop(index)
        server = listeners.pop(index, None)
        if server:
            sel.unregister(server)
            server.close()
    elif words[0] == 'listen' and index not in listeners:
        listen(index)


def keep_alive_all():
    global idle_id
    now = time.monotonic()
    for entry in list(connections.values()):
        if now - entry[2] < keep_alive:
            continue
        idle_id -= 1
        try:
            entry[0].sendall(json.dumps({'msg': 'idle', 'msg_id': idle_id}).encode() + b'\0')
        except OSError:
            pass  # its end is read by the loop
        entry[2] = now


for i, arg in enumerate(sys.argv[1:]):
    if arg == '--listen':
        host, port = sys.argv[i + 2].rsplit(':', 1)
        addresses.append((host, int(port)))
    elif arg == '--keep-alive':
        keep_alive = float(sys.argv[i + 2])
for index in range(len(addresses)):
    listen(index)
sel.register(sys.stdin.fileno(), selectors.EVENT_READ, ('stdin', None))
pending = bytearray()
report('ready')
while True:
    ready = sel.select(timeout=0.5 if keep_alive > 0 else None)
    if keep_alive > 0:
        keep_alive_all()
    for key, _ in ready:
        kind, index = key.data
        if kind == 'stdin':
            chunk = os.read(sys.stdin.fileno(), 1 << 20)
            if not chunk:
                sys.exit(0)
            pending.extend(chunk)
            while b'\n' in pending:
                end = pending.index(b'\n')
                line = bytes(pending[:end]).decode()
                del pending[:end + 1]
                if line.strip():
                    command(line)
        else:
            handle(kind, index, key.fileobj)
