#!/usr/bin/env python3
"""Loads and compiles every template of a folder with Jinja2 for a while and prints its rate.

    python3 bench/tpls_load_jinja2.py FOLDER SECONDS OUT.html
each round makes a fresh environment over the folder and compiles all of its templates; writes
"page_000.html" rendered with title "T" and items ["a", "b"] to OUT.html and prints
"templates=<int> loads_per_second=<float>".
"""

import os
import sys
import time

import jinja2


def names(root):
    found = []
    for folder, _dirs, files in os.walk(root):
        for name in files:
            found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return sorted(found)


def load(root):
    """A fresh environment with every template of the folder compiled; the folder is walked each time,
    as the engine walks it on each load."""
    env = jinja2.Environment(loader=jinja2.FileSystemLoader(root), keep_trailing_newline=True, cache_size=1000)
    for name in names(root):
        env.get_template(name)
    return env


def main():
    root, seconds, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    templates = names(root)
    env = load(root)
    with open(out, "w", encoding="utf-8") as f:
        f.write(env.get_template("page_000.html").render(title="T", items=["a", "b"]))
    count, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        load(root)
        count += 1
    elapsed = time.perf_counter() - start
    print("templates=%d loads_per_second=%f" % (len(templates), count / elapsed))


main()
