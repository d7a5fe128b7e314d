#!/usr/bin/env python3
"""Members signing in to the site, for the sign-in benchmarks.

  signins.py crowd SITE_PORT COUNT
      COUNT members (member0 ... member<COUNT-1>, password "pw") post the
      sign-in form at once, each on its own connection, and wait up to 60 s.
      Prints "sent COUNT" once every request is out, then one line with the
      outcomes and the slowest answer.

  signins.py churn SITE_PORT CONNECTIONS SECONDS
      CONNECTIONS connections sign in over and over (as churn0 ...) for
      SECONDS, each sending the next sign-in as soon as the last is answered,
      while one member (member0) signs in every 100 ms on a connection of
      its own. Prints the member's outcomes, then the churn's.

An outcome is "signed in" (302 with a session cookie), "busy" (the login
page saying the wiki is busy), "failed: <reason>" (the login page with
another reason), another status, or "no answer".
"""
import asyncio
import collections
import re
import sys
import time

REASON = re.compile(rb'Login failed ([^<"]*)')


def form(name):
    body = b"username=%s&password=pw" % name.encode()
    return (b"POST /user/login HTTP/1.1\r\nHost: bench\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))


def outcome(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    parts = lines[0].split()
    if len(parts) < 2:
        return "no answer"
    status = parts[1].decode()
    cookie = any(line.lower().startswith(b"set-cookie:") for line in lines[1:])
    if status == "302" and cookie:
        return "signed in"
    if status != "200":
        return "status " + status
    reason = REASON.search(body)
    if reason is None:
        return "200 without a reason"
    text = reason.group(1).decode("utf-8", "replace")
    if "the wiki is busy" in text:
        return "busy"
    # Numbers (milliseconds, ports) vary from one answer to the next.
    return "failed: " + re.sub(r"[0-9]+", "N", text)


async def sign_in(port, name, wait, sent=None):
    start = time.monotonic()
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(form(name))
        await writer.drain()
        if sent is not None:
            sent()
        answer = await asyncio.wait_for(reader.read(), wait)
        writer.close()
        return outcome(answer), time.monotonic() - start
    except (asyncio.TimeoutError, OSError):
        return "no answer", time.monotonic() - start


def summary(results):
    counts = collections.Counter(kind for kind, _ in results)
    slowest = max((seconds for _, seconds in results), default=0.0)
    kinds = ", ".join("%s %d" % (kind, n) for kind, n in counts.most_common())
    return "%d answered: %s; slowest %.2f s" % (len(results), kinds, slowest)


async def crowd(port, count):
    out = 0

    def sent():
        nonlocal out
        out += 1
        if out == count:
            print("sent %d" % count, flush=True)

    results = await asyncio.gather(
        *(sign_in(port, "member%d" % i, 60, sent) for i in range(count)))
    print("crowd: " + summary(results), flush=True)


async def churn(port, connections, seconds):
    end = time.monotonic() + seconds
    churned = []
    member = []

    async def one(i):
        while time.monotonic() < end:
            churned.append(await sign_in(port, "churn%d" % i, 30))

    async def the_member():
        next_at = time.monotonic()
        while next_at < end:
            member.append(await sign_in(port, "member0", 30))
            next_at += 0.1
            await asyncio.sleep(max(0.0, next_at - time.monotonic()))

    await asyncio.gather(the_member(), *(one(i) for i in range(connections)))
    print("member: " + summary(member), flush=True)
    print("churn: " + summary(churned), flush=True)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "crowd":
        asyncio.run(crowd(int(sys.argv[2]), int(sys.argv[3])))
    elif len(sys.argv) == 5 and sys.argv[1] == "churn":
        asyncio.run(churn(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
