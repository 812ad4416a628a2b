#!/usr/bin/python3
"""Image fixtures and Pillow's header-only sizes for bench/media_file_cache.cpp.

    media_image_sizes_pil.py make DIR COUNT
writes COUNT images of the formats both readers know into DIR, cycling through the formats.
    media_image_sizes_pil.py sizes LIST
opens every path of the file LIST (one a line) with Image.open(p).size, which reads headers only,
and prints "seconds=<float>" followed by one "width height" line per path.
"""

import os
import random
import sys
import time

from PIL import Image

FORMATS = [
    ("png", {}), ("jpg", {"quality": 85}), ("gif", {}), ("webp", {"quality": 80}),
    ("lossless.webp", {"lossless": True}), ("tif", {}), ("bmp", {}), ("ico", {}),
    ("tga", {}), ("dds", {}), ("ppm", {}), ("pgm", {}), ("pbm", {}),
]
MODES = {"pgm": "L", "pbm": "1", "gif": "P", "dds": "RGBA"}


def make(folder, count):
    rng = random.Random(30)
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        ext, options = FORMATS[i % len(FORMATS)]
        smallest = 16 if ext == "ico" else 1  # an icon holds pictures of 16 pixels and more
        width, height = rng.randint(smallest, 400), rng.randint(smallest, 400)
        image = Image.frombytes("RGB", (width, height), rng.randbytes(width * height * 3))
        mode = MODES.get(ext.split(".")[-1])
        if mode:
            image = image.convert(mode)
        image.save(os.path.join(folder, f"img{i:04d}.{ext}"), **options)


def sizes(list_path):
    with open(list_path) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    with Image.open(paths[0]) as image:  # loads the format plugins before the clock starts
        image.size
    start = time.perf_counter()
    out = []
    for p in paths:
        with Image.open(p) as image:
            out.append(image.size)
    seconds = time.perf_counter() - start
    lines = [f"seconds={seconds:.9f}"] + [f"{w} {h}" for w, h in out]
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        sizes(sys.argv[2])
