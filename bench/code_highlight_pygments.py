#!/usr/bin/env python3
"""Highlights a file with Pygments' HTML formatter for a while and prints its rate.

    python3 bench/code_highlight_pygments.py FILE LEXER SECONDS OUT.html
writes one highlighted copy to OUT.html and prints "lines_per_second=<float> bytes=<int>".
"""

import sys
import time

from pygments import highlight
from pygments.formatters import HtmlFormatter
from pygments.lexers import get_lexer_by_name


def main():
    code = open(sys.argv[1], encoding="utf-8").read()
    lexer = get_lexer_by_name(sys.argv[2])
    seconds = float(sys.argv[3])
    formatter = HtmlFormatter()
    out = highlight(code, lexer, formatter)
    with open(sys.argv[4], "w", encoding="utf-8") as f:
        f.write(out)
    lines = code.count("\n")
    count, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        highlight(code, lexer, formatter)
        count += 1
    elapsed = time.perf_counter() - start
    print("lines_per_second=%f bytes=%d" % (count * lines / elapsed, len(out.encode())))


main()
