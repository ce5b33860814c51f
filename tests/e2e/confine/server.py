#!/usr/bin/env python3
"""A loopback HTTP server that records every request that reaches it.

usage: server.py PORT_FILE LOG_FILE SECONDS
Listens on 127.0.0.1 on a free port (written to PORT_FILE), appends one line
per request (method and path; WebSocket upgrades and bare connections too)
to LOG_FILE, and stops by itself after SECONDS.
"""
import socket
import sys
import threading
import time

port_file, log_file, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
lock = threading.Lock()


def record(line):
    with lock, open(log_file, "a") as log:
        log.write(line + "\n")


def serve(connection):
    try:
        connection.settimeout(5)
        data = connection.recv(65536)
        first = data.split(b"\r\n", 1)[0] if data else b"(connection without a request)"
        first = first.decode("ascii") if first.isascii() and first.isalnum() is False and b"\x00" not in first and first[:1].isalpha() else "(%d bytes that are not HTTP, e.g. a TLS handshake)" % len(data)
        record(first)
        body = b"leaked"
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
                           b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
    except OSError:
        pass
    finally:
        connection.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
listener.settimeout(0.5)
with open(port_file + ".tmp", "w") as out:
    out.write(str(listener.getsockname()[1]))
import os
os.rename(port_file + ".tmp", port_file)
open(log_file, "a").close()
end = time.monotonic() + seconds
while time.monotonic() < end:
    try:
        connection, _ = listener.accept()
    except socket.timeout:
        continue
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
listener.close()
