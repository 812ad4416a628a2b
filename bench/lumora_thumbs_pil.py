#!/usr/bin/python3
"""Pillow's thumbnails for bench/lumora_thumbs.cpp.

    lumora_thumbs_pil.py LIST OUT_DIR SIDES PROCESSES
makes, for every path of the file LIST (one a line), one WebP of quality 80 per side of SIDES
(comma-separated) with resize(..., LANCZOS), the longer side scaled to the side, never enlarged,
halves rounded away from zero, in PROCESSES worker processes (started before the clock); prints
"seconds=<float>" followed by one "width height" line per output, in list and side order.
"""

import math
import multiprocessing
import os
import sys
import time

from PIL import Image


def target(w, h, side):
    if w <= side and h <= side:
        return w, h
    def scaled(longer, shorter):
        return max(1, int(math.floor(shorter * (side / longer) + 0.5)))
    return (scaled(h, w), side) if w < h else (side, scaled(w, h))


def thumbs_of(job):
    path, out_dir, sides = job
    sizes = []
    with Image.open(path) as image:
        image = image.convert("RGB")
        stem = os.path.splitext(os.path.basename(path))[0]
        for side in sides:
            size = target(image.width, image.height, side)
            small = image if size == image.size else image.resize(size, Image.LANCZOS)
            small.save(os.path.join(out_dir, f"{stem}-{side}.webp"), quality=80)
            sizes.append(size)
    return sizes


def thumbs(list_path, out_dir, sides, processes):
    with open(list_path) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    os.makedirs(out_dir, exist_ok=True)
    with multiprocessing.Pool(processes) as pool:
        pool.map(int, range(processes))  # every worker started before the clock
        start = time.perf_counter()
        results = pool.map(thumbs_of, [(p, out_dir, sides) for p in paths], chunksize=1)
        seconds = time.perf_counter() - start
    lines = [f"seconds={seconds:.9f}"] + [f"{w} {h}" for sizes in results for w, h in sizes]
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    thumbs(sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3].split(",")], int(sys.argv[4]))
