#!/usr/bin/python3
"""Pillow's thumbnails for bench/publish_thumbnails.cpp.

    publish_thumbnails_pil.py LIST OUT_DIR WIDTH
opens every path of the file LIST (one a line), shrinks it with Image.thumbnail((WIDTH, WIDTH *
100)) (Pillow's defaults: draft decoding by the JPEG codec, reducing gap 2, bicubic) and saves it
as a JPEG of quality 75 into OUT_DIR, one image after another in this one process; prints
"seconds=<float>" followed by one "width height" line per output, in list order.
"""

import os
import sys
import time

from PIL import Image


def main(list_path, out_dir, width):
    with open(list_path) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    os.makedirs(out_dir, exist_ok=True)
    sizes = []
    start = time.perf_counter()
    for path in paths:
        with Image.open(path) as image:
            image.thumbnail((width, width * 100))
            stem = os.path.splitext(os.path.basename(path))[0]
            image.save(os.path.join(out_dir, f"{stem}-{width}x.jpg"), "JPEG", quality=75)
            sizes.append(image.size)
    seconds = time.perf_counter() - start
    lines = [f"seconds={seconds:.9f}"] + [f"{w} {h}" for w, h in sizes]
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
