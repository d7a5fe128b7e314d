#!/usr/bin/env python3
"""Hostile peers for the sign-in storm benchmark.

  signin_storm.py silent-wiki PORT
      Listens on 127.0.0.1:PORT, accepts every connection and never answers:
      a wiki that hangs. Prints "ready" once listening; runs until killed.

  signin_storm.py storm SITE_PORT COUNT WAIT_SECONDS HOLD_SECONDS
      Keeps COUNT sign-ins outstanding for HOLD_SECONDS: COUNT connections,
      each sending one POST /user/login and waiting up to WAIT_SECONDS for
      the answer; a connection that got its answer sends the next sign-in at
      once, on a new connection, so refused sign-ins do not thin the storm.
      Prints "sent COUNT" once the first COUNT requests are out, then at the
      end one line: how many were answered, by status, and the slowest
      answer.
"""
import asyncio
import sys
import time


async def silent_wiki(port):
    held = []

    async def hold(reader, writer):
        held.append(writer)  # never read, never answer

    server = await asyncio.start_server(hold, "127.0.0.1", port, backlog=4096)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


async def one_signin(port, body, answers, wait):
    start = time.monotonic()
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(
            b"POST /user/login HTTP/1.1\r\nHost: bench\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body)
        )
        await writer.drain()
        line = await asyncio.wait_for(reader.readline(), wait)
        parts = line.split()
        status = parts[1].decode() if len(parts) > 1 else "empty"
        answers.append((status, time.monotonic() - start))
        writer.close()
    except (asyncio.TimeoutError, OSError):
        answers.append(("none", time.monotonic() - start))


async def signins_until(port, body, answers, wait, end):
    while True:
        await one_signin(port, body, answers, wait)
        if time.monotonic() >= end:
            return


async def storm(port, count, wait, hold):
    body = b"username=storm&password=storm"
    answers = []
    tasks = []
    end = time.monotonic() + hold
    for _ in range(count):
        tasks.append(asyncio.create_task(signins_until(port, body, answers, wait, end)))
        await asyncio.sleep(0)
    await asyncio.sleep(0.5)
    print("sent", count, flush=True)
    await asyncio.gather(*tasks)
    by_status = {}
    for status, _ in answers:
        by_status[status] = by_status.get(status, 0) + 1
    answered = sum(n for s, n in by_status.items() if s not in ("none", "empty"))
    slowest = max((t for s, t in answers if s not in ("none", "empty")), default=0.0)
    summary = ", ".join(f"{s}: {n}" for s, n in sorted(by_status.items()))
    print(f"answered {answered} of {len(answers)} ({summary}); slowest answer {slowest:.1f} s", flush=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "silent-wiki":
        asyncio.run(silent_wiki(int(sys.argv[2])))
    elif len(sys.argv) == 6 and sys.argv[1] == "storm":
        asyncio.run(storm(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
