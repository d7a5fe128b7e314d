#!/usr/bin/python3
"""Threads and RSS of a process through a benchmark.

  sample.py watch PID OUT
      Appends "wall-clock-seconds threads rss-KiB" to OUT every 100 ms from
      /proc/PID/status until the process is gone or this is killed.

  sample.py most OUT FROM TO
      The most threads and the largest RSS sampled between the wall-clock
      times FROM and TO: "THREADS RSS-MiB".
"""

import sys
import time


def reading(pid):
    threads = rss = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("Threads:"):
                threads = int(line.split()[1])
            elif line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return threads, rss


def watch(pid, out):
    with open(out, "a", buffering=1) as f:
        while True:
            try:
                threads, rss = reading(pid)
            except (FileNotFoundError, ProcessLookupError):
                return
            f.write(f"{time.time():.3f} {threads} {rss}\n")
            time.sleep(0.1)


def most(out, start, end):
    threads = rss = 0
    with open(out) as f:
        for line in f:
            t, n, kib = line.split()
            if start <= float(t) <= end:
                threads = max(threads, int(n))
                rss = max(rss, int(kib))
    print(threads, f"{rss / 1024:.1f}")


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "watch":
        watch(int(args[1]), args[2])
    elif len(args) == 4 and args[0] == "most":
        most(args[1], float(args[2]), float(args[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
