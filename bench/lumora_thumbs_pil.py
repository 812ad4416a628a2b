#!/usr/bin/python3
"""Photo-like JPEG fixtures and Pillow's thumbnails for bench/lumora_thumbs.cpp.

    lumora_thumbs_pil.py make DIR COUNT WIDTH HEIGHT
writes COUNT JPEGs (quality 85) of WIDTH x HEIGHT into DIR: smooth colour fields with grain, each
image its own.
    lumora_thumbs_pil.py thumbs LIST OUT_DIR SIDES PROCESSES
makes, for every path of the file LIST (one a line), one WebP of quality 80 per side of SIDES
(comma-separated) with resize(..., LANCZOS), the longer side scaled to the side, never enlarged,
halves rounded away from zero, in PROCESSES worker processes (started before the clock); prints
"seconds=<float>" followed by one "width height" line per output, in list and side order.
"""

import math
import multiprocessing
import os
import random
import sys
import time

from PIL import Image, ImageFilter


def make_one(job):
    path, seed, width, height = job
    if os.path.exists(path):
        return
    rng = random.Random(seed)
    # A few colour blobs blurred into fields, with sensor-like grain over them.
    small = Image.new("RGB", (16, 12))
    small.putdata([tuple(rng.randrange(256) for _ in range(3)) for _ in range(16 * 12)])
    field = small.resize((width, height), Image.BICUBIC)
    grain = Image.effect_noise((width, height), 24).convert("RGB")
    photo = Image.blend(field, grain, 0.12).filter(ImageFilter.SMOOTH)
    photo.save(path + ".part", "JPEG", quality=85)
    os.rename(path + ".part", path)


def make(folder, count, width, height):
    os.makedirs(folder, exist_ok=True)
    jobs = [(os.path.join(folder, f"photo{i:04d}.jpg"), 90 + i, width, height) for i in range(count)]
    with multiprocessing.Pool(os.cpu_count()) as pool:
        pool.map(make_one, jobs, chunksize=1)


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
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    else:
        thumbs(sys.argv[2], sys.argv[3], [int(s) for s in sys.argv[4].split(",")], int(sys.argv[5]))
