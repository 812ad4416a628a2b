#!/usr/bin/env python3
"""Reads the front matter of a workspace's notes with PyYAML and finds repeated ids and slugs, the
peer of bench/lint_report.cpp.

    python3 bench/lint_report_pyyaml.py WORKSPACE
Walks WORKSPACE (links not followed; folders and files whose names begin with "." or "__", and
"dist" and "node_modules", left out), reads every .md note as UTF-8, takes the block between a first
line of "---" and the next "---" line, loads it with yaml.load (libyaml's CSafeLoader when PyYAML has
it), and counts the notes whose trimmed id, or trimmed slug other than "index", an earlier note
already has. Prints {"notes": <int>, "duplicate_ids": <int>, "duplicate_slugs": <int>,
"seconds": <float>}, the time taken from the walk to the counts.
"""

import json
import os
import sys
import time

import yaml

LOADER = getattr(yaml, "CSafeLoader", yaml.SafeLoader)


def ignored(name):
    return name.startswith(".") or (len(name) > 1 and name.startswith("__")) or name in ("dist", "node_modules")


def notes(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not ignored(d)]
        for name in files:
            if name.lower().endswith(".md") and not ignored(name):
                yield os.path.join(folder, name)


def front_matter(text):
    lines = text.split("\n")
    if not lines or lines[0].strip() != "---":
        return None
    for i in range(1, len(lines)):
        if lines[i].strip() == "---":
            return "\n".join(lines[1:i])
    return None


def text_of(value):
    if isinstance(value, bool) or value is None:
        return None
    if isinstance(value, (str, int, float)):
        return str(value).strip()
    return None


def main():
    root = sys.argv[1]
    start = time.perf_counter()
    count = 0
    ids, slugs = set(), set()
    duplicate_ids = duplicate_slugs = 0
    for path in notes(root):
        count += 1
        with open(path, encoding="utf-8") as f:
            block = front_matter(f.read().replace("\r\n", "\n").replace("\r", "\n"))
        if block is None or not block.strip():
            continue
        try:
            meta = yaml.load(block, Loader=LOADER)
        except yaml.YAMLError:
            continue
        if not isinstance(meta, dict):
            continue
        note_id = text_of(meta.get("id"))
        if note_id:
            if note_id in ids:
                duplicate_ids += 1
            ids.add(note_id)
        slug = meta.get("slug")
        if isinstance(slug, str) and slug.strip() and slug.strip() != "index":
            if slug.strip() in slugs:
                duplicate_slugs += 1
            slugs.add(slug.strip())
    seconds = time.perf_counter() - start
    print(json.dumps({"notes": count, "duplicate_ids": duplicate_ids, "duplicate_slugs": duplicate_slugs,
                      "seconds": seconds}))


if __name__ == "__main__":
    main()
