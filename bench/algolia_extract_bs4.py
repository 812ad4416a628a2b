#!/usr/bin/env python3
"""Extracts search records from exported pages with BeautifulSoup, as bench/algolia_extract.cpp does.

    python3 bench/algolia_extract_bs4.py LIST.txt
LIST.txt holds one page file per line. Each page is read, parsed with BeautifulSoup's html.parser,
its title taken with select_one("title") and its body elements with select(".markdown-body"), their
text with get_text(), and the text cut into records of at most 1000 characters by the same rules.
Prints {"pages_per_second": <float>, "pages": <int>, "records": <int>, "digest": <hex>}; the digest
is the SHA-256 of the pages' own SHA-256 digests (title, then each record's content, each ended by
a NUL byte) in list order.
"""

import hashlib
import json
import sys
import time

from bs4 import BeautifulSoup, Tag

LIMIT = 1000


def records(body_elements):
    texts = [b.get_text() for b in body_elements]
    total = sum(len(t) for t in texts)
    if total < LIMIT:
        return ["".join(texts)]
    out = []
    buf = []
    count = 0

    def flush(piece=""):
        nonlocal buf, count
        if buf:
            out.append("".join(buf))
            buf = []
        count = 0
        if piece:
            out.append(piece)

    for element, text in zip(body_elements, texts):
        if count + len(text) < LIMIT:
            buf.append(text)
            count += len(text)
            continue
        flush()
        if len(text) < LIMIT:
            buf.append(text)
            count = len(text)
            continue
        for child in element.children:
            if not isinstance(child, Tag):
                continue
            u = child.get_text()
            if len(u) <= LIMIT:
                if count + len(u) > LIMIT:
                    flush()
                buf.append(u)
                count += len(u)
            else:
                for start in range(0, len(u), LIMIT):
                    flush(u[start:start + LIMIT])
    flush()
    return out


def extract(path):
    with open(path, encoding="utf-8") as f:
        soup = BeautifulSoup(f.read(), "html.parser")
    title = soup.select_one("title")
    return (title.get_text() if title else ""), records(soup.select(".markdown-body"))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    start = time.perf_counter()
    pages = [extract(p) for p in paths]
    elapsed = time.perf_counter() - start
    outer = hashlib.sha256()
    count = 0
    for title, contents in pages:
        inner = hashlib.sha256()
        inner.update(title.encode() + b"\0")
        for content in contents:
            inner.update(content.encode() + b"\0")
        count += len(contents)
        outer.update(inner.hexdigest().encode())
    print(json.dumps({"pages_per_second": len(pages) / elapsed, "pages": len(pages), "records": count,
                      "digest": outer.hexdigest()}))


if __name__ == "__main__":
    main()
