#!/usr/bin/env python3
"""Loads one template file with Jinja2 and prints the memory and the time that took.

    python3 bench/vexa_parse_jinja2.py FILE
prints "peak_kb=<int> growth_kb=<int> seconds=<float> values=<int> text_bytes=<int>": the peak
resident set of the process, how much of it the loading added, the wall time of loading (parse
and compile), and the number of printed expressions and the bytes of plain text in the parsed
template (to check against bench/vexa_parse.cpp).
"""

import sys
import time

import jinja2
from jinja2 import nodes


def status_kb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        text = source.read()
    env = jinja2.Environment(keep_trailing_newline=True)
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    before = status_kb("VmRSS")
    start = time.perf_counter()
    env.from_string(text)
    seconds = time.perf_counter() - start
    peak = status_kb("VmHWM")
    tree = env.parse(text)
    values = 0
    text_bytes = 0
    for output in tree.find_all(nodes.Output):
        for node in output.nodes:
            if isinstance(node, nodes.TemplateData):
                text_bytes += len(node.data.encode())
            else:
                values += 1
    print("peak_kb=%d growth_kb=%d seconds=%f values=%d text_bytes=%d"
          % (peak, peak - before, seconds, values, text_bytes))


if __name__ == "__main__":
    main()
