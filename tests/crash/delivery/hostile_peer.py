#!/usr/bin/python3
"""A hostile peer of the delivery tests on 127.0.0.1 at a free port, printed on stdout.

Every connection gets the behaviour named on the command line:
  smtp-trickle   "220-" and then one byte every 0.2 s, never a complete reply
  smtp-flood     bytes without a line end, as fast as they are taken
  smtp-nul       a refusal whose text holds NUL bytes, then the connection ends
  smtp-slow-reader  answers every command, then takes the message's data at 10 KB a second
  http-trickle   reads the request, answers 200 with a large length, then one byte every 0.2 s
  http-endless   reads the request, answers 200 and then sends bytes without end
  http-silent    reads the request and never answers
  dns-flood      (UDP) answers every query with large datagrams of another query's id, without end
"""
import socket
import sys
import threading
import time


def read_request(conn):
    """Reads the headers and the body the Content-Length announces."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return
        body += chunk


def serve(conn, mode):
    try:
        if mode == "smtp-trickle":
            conn.sendall(b"220-")
            while True:
                time.sleep(0.2)
                conn.sendall(b"x")
        elif mode == "smtp-flood":
            block = b"2" * 65536
            while True:
                conn.sendall(block)
        elif mode == "smtp-nul":
            conn.sendall(b"554 fora\x00de\x00servico\r\n")
            time.sleep(0.5)
            conn.sendall(b"220 " + b"y" * 2000 + b"\r\n")
            time.sleep(30)
        elif mode == "smtp-slow-reader":
            conn.sendall(b"220 ready\r\n")
            pending = b""
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                pending += chunk
                while b"\r\n" in pending:
                    line, _, pending = pending.partition(b"\r\n")
                    if line.upper() == b"DATA":
                        conn.sendall(b"354 go on\r\n")
                        while conn.recv(1024):
                            time.sleep(0.1)
                        return
                    conn.sendall(b"250 ok\r\n")
        elif mode == "http-trickle":
            read_request(conn)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000000\r\n\r\n")
            while True:
                time.sleep(0.2)
                conn.sendall(b"<")
        elif mode == "http-endless":
            read_request(conn)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n")
            block = b"<p>" * 21846
            while True:
                conn.sendall(block)
        elif mode == "http-silent":
            read_request(conn)
            time.sleep(3600)
    except OSError:
        pass
    finally:
        conn.close()


def dns_flood():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    print(server.getsockname()[1], flush=True)
    while True:
        query, peer = server.recvfrom(65536)
        # Another id, a reply's flags, then filler up to the largest datagram.
        wrong = bytes([query[0] ^ 0xFF, query[1]]) + b"\x81\x80" + b"\x00" * (65000)
        deadline = time.monotonic() + 20
        server.setblocking(False)
        while time.monotonic() < deadline:
            try:
                server.sendto(wrong, peer)
            except BlockingIOError:
                time.sleep(0.0005)
            except OSError:
                break
        server.setblocking(True)


def main():
    mode = sys.argv[1]
    if mode == "dns-flood":
        dns_flood()
        return
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()
