#!/usr/bin/env python3
"""Clients that ask and never read.

  unread_clients.py PORT COUNT REQUESTS PATH

Opens COUNT connections to 127.0.0.1:PORT, sends REQUESTS pipelined GETs of
PATH on each, reads nothing, prints "held COUNT" and keeps the connections
until its standard input closes. The server can put only as much of each
answer on the wire as the two socket buffers take; the rest waits in the
server until the write deadline cuts the connection.
"""
import resource
import socket
import sys


def main():
    port, count, requests, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode() * requests
    held = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(request)
        held.append(s)
    print(f"held {len(held)}", flush=True)
    sys.stdin.read()
    for s in held:
        s.close()


if __name__ == "__main__":
    main()
