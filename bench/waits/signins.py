#!/usr/bin/python3
"""Members signing in to the site, for the wait benchmarks. Every sign-in is
a POST /user/login with a user name and the stand-in wiki's password; it
succeeded when the answer is a 302 that sets the "sessid" cookie. A failed
one shows the login page again with its message, which is read from the page.

  signins.py burst SITE_PORT COUNT TIMEOUT
      COUNT members (member-00001 ...) sign in at once: all connections are
      opened first (for 3 s at most), then every request is sent together;
      each waits up to TIMEOUT seconds for its answer.

  signins.py churn SITE_PORT CONNECTIONS SECONDS TIMEOUT
      CONNECTIONS kept-alive connections sign in over and over (one name
      each) for SECONDS while one member signs in every 100 ms on a new
      connection, as a browser that posts the form. The member ("member")
      should be known to the site already: two first sign-ins of one name
      at once race to insert its row.

  signins.py hang SITE_PORT COUNT HOLD TIMEOUT
      Keeps COUNT sign-ins outstanding for HOLD seconds: a sign-in that got
      its answer is sent again at once on a new connection. Prints "sent" once
      the first COUNT are out.

Each prints what it saw, then one line "summary key=value ..." for scripts.
"""

import asyncio
import html
import re
import statistics
import sys
import time

PASSWORD = "secret"
ERROR = re.compile(rb'<span class="alert-detail">(.*?)</span>', re.S)


class Outcome:
    def __init__(self, status, cookie, message, seconds):
        self.status = status      # "302", "200", ..., or "none" without an answer
        self.cookie = cookie      # the session cookie was set
        self.message = message    # the login page's message, "" when none
        self.seconds = seconds

    @property
    def ok(self):
        return self.status == "302" and self.cookie


def form(name):
    body = f"username={name}&password={PASSWORD}".encode()
    return body


def request(body, keep):
    return (b"POST /user/login HTTP/1.1\r\nHost: bench\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: %d\r\n%s\r\n%s"
            % (len(body), b"" if keep else b"Connection: close\r\n", body))


async def read_answer(reader):
    """Status, whether sessid was set, the page's message, and whether the
    connection may be used again."""
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split()
    status = parts[1] if len(parts) > 1 else "empty"
    length, chunked, cookie, close = None, False, False, False
    for line in lines[1:]:
        name, _, value = line.partition(":")
        name, value = name.strip().lower(), value.strip()
        if name == "content-length":
            length = int(value)
        elif name == "transfer-encoding" and "chunked" in value.lower():
            chunked = True
        elif name == "set-cookie" and value.startswith("sessid="):
            cookie = True
        elif name == "connection" and value.lower() == "close":
            close = True
    if chunked:
        body = b""
        while True:
            size = int((await reader.readuntil(b"\r\n")).split(b";")[0], 16)
            body += await reader.readexactly(size + 2)
            if size == 0:
                break
    elif length is not None:
        body = await reader.readexactly(length)
    else:
        body, close = await reader.read(), True
    found = ERROR.search(body)
    message = html.unescape(found.group(1).decode("utf-8", "replace")).strip() if found else ""
    return status, cookie, message, not close


async def one_signin(port, name, timeout, go=None):
    """One sign-in on a new connection; with `go` (an event and a list that
    counts the connections opened), sent once the event is set."""
    start = time.monotonic()
    writer = None
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), timeout)
        if go is not None:
            go[1].append(name)
            await go[0].wait()
            start = time.monotonic()
        writer.write(request(form(name), keep=False))
        await writer.drain()
        status, cookie, message, _ = await asyncio.wait_for(read_answer(reader), timeout)
        return Outcome(status, cookie, message, time.monotonic() - start)
    except (asyncio.TimeoutError, asyncio.IncompleteReadError, OSError, ValueError) as e:
        return Outcome("none", False, type(e).__name__, time.monotonic() - start)
    finally:
        if writer is not None:
            writer.close()


def spread(values):
    if not values:
        return "n/a"
    values = sorted(values)
    p99 = values[min(len(values) - 1, int(len(values) * 0.99))]
    return (f"min {values[0]:.2f} s, median {statistics.median(values):.2f} s, "
            f"p99 {p99:.2f} s, max {values[-1]:.2f} s")


def messages(outcomes, limit=4):
    counts = {}
    for o in outcomes:
        if not o.ok:
            key = f"{o.status} {o.message}".strip()
            counts[key] = counts.get(key, 0) + 1
    common = sorted(counts.items(), key=lambda kv: -kv[1])[:limit]
    return "; ".join(f"{n} x {text[:110]}" for text, n in common) or "none"


def statuses(outcomes):
    counts = {}
    for o in outcomes:
        counts[o.status] = counts.get(o.status, 0) + 1
    return ",".join(f"{s}:{n}" for s, n in sorted(counts.items()))


async def burst(port, count, timeout):
    go = (asyncio.Event(), [])
    tasks = [asyncio.create_task(one_signin(port, f"member-{i:05d}", timeout, go)) for i in range(1, count + 1)]
    # Every connection open (or failed) before any request goes, but within
    # 3 s, before the site's read timeout closes the first ones; those still
    # connecting then send as soon as they are connected.
    start = time.monotonic()
    while len(go[1]) + sum(1 for t in tasks if t.done()) < count and time.monotonic() < start + 3:
        await asyncio.sleep(0.05)
    go[0].set()
    print(f"sent {count}, {len(go[1])} connections open after {time.monotonic() - start:.2f} s", flush=True)
    outcomes = await asyncio.gather(*tasks)
    ok = [o for o in outcomes if o.ok]
    print(f"{len(ok)} of {count} signed in (302 with a session cookie); statuses {statuses(outcomes)}")
    print(f"times of the successful: {spread([o.seconds for o in ok])}")
    print(f"failures: {messages(outcomes)}")
    print(f"summary sent={count} ok={len(ok)} slowest={max(o.seconds for o in outcomes):.2f}", flush=True)


async def churn_connection(port, name, end, timeout, tally):
    reader = writer = None
    while time.monotonic() < end:
        try:
            if writer is None:
                reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), timeout)
            writer.write(request(form(name), keep=True))
            await writer.drain()
            status, cookie, _, again = await asyncio.wait_for(read_answer(reader), timeout)
            tally[status == "302" and cookie] += 1
            if not again:
                writer.close()
                writer = None
        except (asyncio.TimeoutError, asyncio.IncompleteReadError, OSError, ValueError):
            tally[False] += 1
            if writer is not None:
                writer.close()
            writer = None
    if writer is not None:
        writer.close()


async def churn(port, connections, seconds, timeout):
    start = time.monotonic()
    end = start + seconds
    tally = {True: 0, False: 0}
    crowd = [asyncio.create_task(churn_connection(port, f"churn-{i:03d}", end, timeout, tally))
             for i in range(connections)]
    member = []
    tick = start
    while tick < end:
        member.append(asyncio.create_task(one_signin(port, "member", timeout)))
        tick += 0.1
        await asyncio.sleep(max(0.0, tick - time.monotonic()))
    outcomes = await asyncio.gather(*member)
    await asyncio.gather(*crowd)
    elapsed = time.monotonic() - start
    ok = [o for o in outcomes if o.ok]
    crowd_total = tally[True] + tally[False]
    print(f"the member: {len(ok)} of {len(outcomes)} sign-ins succeeded; statuses {statuses(outcomes)}; "
          f"times {spread([o.seconds for o in outcomes])}")
    print(f"the member's failures: {messages(outcomes)}")
    print(f"the {connections} connections: {crowd_total} sign-ins ({crowd_total / elapsed:.0f}/s), "
          f"{tally[True]} succeeded")
    print(f"summary member={len(outcomes)} member_ok={len(ok)} crowd={crowd_total} crowd_ok={tally[True]} "
          f"crowd_rate={crowd_total / elapsed:.0f}", flush=True)


async def hang(port, count, hold, timeout):
    end = time.monotonic() + hold
    outcomes = []

    async def keep_one(i):
        while True:
            outcomes.append(await one_signin(port, f"hang-{i:05d}", timeout))
            if time.monotonic() >= end:
                return

    tasks = []
    for i in range(count):
        tasks.append(asyncio.create_task(keep_one(i)))
        await asyncio.sleep(0)
    await asyncio.sleep(0.5)
    print("sent", count, flush=True)
    await asyncio.gather(*tasks)
    failed = [o for o in outcomes if o.status == "200" and o.message.startswith("Login failed")]
    busy = [o for o in failed if "busy" in o.message]
    waited = [o for o in failed if "busy" not in o.message]
    print(f"{len(outcomes)} sign-ins answered or given up; statuses {statuses(outcomes)}")
    print(f"{len(failed)} answered \"Login failed ...\": {len(busy)} at once as busy, {len(waited)} after waiting")
    print(f"times of those that waited: {spread([o.seconds for o in waited])}")
    print(f"times of all: {spread([o.seconds for o in outcomes])}")
    print(f"messages: {messages(outcomes)}")
    times = sorted(o.seconds for o in waited) or [0.0]
    print(f"summary answers={len(outcomes)} login_failed={len(failed)} busy={len(busy)} waited={len(waited)} "
          f"fastest={times[0]:.2f} median={statistics.median(times):.2f} slowest={times[-1]:.2f}", flush=True)


def main():
    args = sys.argv[1:]
    if len(args) == 4 and args[0] == "burst":
        asyncio.run(burst(int(args[1]), int(args[2]), float(args[3])))
    elif len(args) == 5 and args[0] == "churn":
        asyncio.run(churn(int(args[1]), int(args[2]), float(args[3]), float(args[4])))
    elif len(args) == 5 and args[0] == "hang":
        asyncio.run(hang(int(args[1]), int(args[2]), float(args[3]), float(args[4])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
