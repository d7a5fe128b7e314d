#!/usr/bin/python3
"""Renders the page-list template with Jinja2 (autoescape on) over the data
in DATA.json and prints: nanoseconds per render (median) and output bytes.

usage: /usr/bin/python3 jinja_page_list.py TEMPLATE_DIR DATA.json RUNS
"""
import json
import statistics
import sys
import time
from datetime import datetime

import jinja2


def date_filter(value, layout):
    # The same work as the engine's date function: parse RFC 3339, format.
    return datetime.fromisoformat(value.replace("Z", "+00:00")).strftime(layout)


def main():
    template_dir, data_path, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    env = jinja2.Environment(loader=jinja2.FileSystemLoader(template_dir), autoescape=True)
    env.filters["date"] = date_filter
    template = env.get_template("page_list.jinja")
    with open(data_path, encoding="utf-8") as f:
        data = json.load(f)
    out = template.render(data)
    times = []
    for _ in range(runs):
        start = time.perf_counter_ns()
        out = template.render(data)
        times.append(time.perf_counter_ns() - start)
    print(int(statistics.median(times)), len(out.encode("utf-8")))


if __name__ == "__main__":
    main()
