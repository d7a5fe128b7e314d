#!/usr/bin/python3
"""A visitor's view of the site while something else loads it.

  probe.py run SITE_PORT SECONDS OUT PATH...
      Every 100 ms, for SECONDS, sends a GET of each PATH on a new
      connection, without waiting for the earlier ones, and waits up to 30 s
      for each answer. Writes "path sent-wall-clock seconds status answered-
      wall-clock" lines to OUT (status "none" when no answer came).

  probe.py summary OUT STOP CONT
      Per path, the answers sent before the wall-clock time STOP, between
      STOP and CONT, and after CONT: how many, their statuses, median and
      slowest; and the first 200 of each path answered after CONT.
"""

import asyncio
import statistics
import sys
import time


async def fetch(port, path, records):
    sent = time.time()
    start = time.monotonic()
    status = "none"
    writer = None
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 30)
        writer.write(f"GET {path} HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n".encode())
        await writer.drain()
        line = await asyncio.wait_for(reader.readline(), 30)
        parts = line.split()
        status = parts[1].decode() if len(parts) > 1 else "empty"
        await asyncio.wait_for(reader.read(), 30)  # the whole answer
    except (asyncio.TimeoutError, OSError):
        pass
    finally:
        if writer is not None:
            writer.close()
    records.append((path, sent, time.monotonic() - start, status, time.time()))


async def run(port, seconds, out, paths):
    records = []
    tasks = []
    start = time.monotonic()
    tick = start
    while tick < start + seconds:
        for path in paths:
            tasks.append(asyncio.create_task(fetch(port, path, records)))
        tick += 0.1
        await asyncio.sleep(max(0.0, tick - time.monotonic()))
    await asyncio.gather(*tasks)
    with open(out, "w") as f:
        for path, sent, took, status, answered in records:
            f.write(f"{path} {sent:.3f} {took:.4f} {status} {answered:.3f}\n")


def summary(out, stop, cont):
    rows = [line.split() for line in open(out)]
    paths = list(dict.fromkeys(r[0] for r in rows))
    for path in paths:
        mine = [(float(r[1]), float(r[2]), r[3], float(r[4])) for r in rows if r[0] == path]
        for phase, keep in (("before", lambda s: s < stop), ("stalled", lambda s: stop <= s < cont),
                            ("after", lambda s: s >= cont)):
            these = [m for m in mine if keep(m[0])]
            if not these:
                continue
            took = [m[1] for m in these]
            counts = {}
            for m in these:
                counts[m[2]] = counts.get(m[2], 0) + 1
            statuses = ",".join(f"{s}:{n}" for s, n in sorted(counts.items()))
            print(f"phase {path} {phase} n={len(these)} statuses={statuses} "
                  f"median_ms={1000 * statistics.median(took):.1f} slowest_ms={1000 * max(took):.1f}")
        ok_after = sorted(m[3] for m in mine if m[2] == "200" and m[3] >= cont)
        first = f"{ok_after[0] - cont:.2f}" if ok_after else "none"
        print(f"recovery {path} first_200_after_cont_s={first}")


def main():
    args = sys.argv[1:]
    if len(args) >= 5 and args[0] == "run":
        asyncio.run(run(int(args[1]), float(args[2]), args[3], args[4:]))
    elif len(args) == 4 and args[0] == "summary":
        summary(args[1], float(args[2]), float(args[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
