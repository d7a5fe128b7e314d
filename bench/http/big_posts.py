#!/usr/bin/env python3
"""big_posts.py PORT COUNT MIB HOLD_SECONDS

Opens COUNT kept-alive connections to the site, sends on each one POST of a
MIB MiB form body to a path no route takes, reads the answer, then keeps the
connections open and idle. Prints "held N" once every answer is in, and
closes everything after HOLD_SECONDS.
"""
import asyncio
import sys


async def one(port, body):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(
        b"POST /nothing/here/ HTTP/1.1\r\nHost: bench\r\n"
        b"Content-Type: application/x-www-form-urlencoded\r\n"
        b"Content-Length: %d\r\n\r\n" % len(body)
    )
    writer.write(body)
    await writer.drain()
    length = 0
    while True:
        line = await reader.readline()
        if line in (b"\r\n", b""):
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    await reader.readexactly(length)
    return writer


async def main(port, count, mib, hold):
    body = b"username=" + b"a" * (mib * 1024 * 1024 - 9)
    writers = await asyncio.gather(*(one(port, body) for _ in range(count)))
    print("held", len(writers), flush=True)
    await asyncio.sleep(hold)
    for w in writers:
        w.close()


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])))
