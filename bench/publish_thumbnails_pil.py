#!/usr/bin/python3
"""Pillow's thumbnails for bench/publish_thumbnails.cpp.

    publish_thumbnails_pil.py LIST OUT_DIR WIDTH MODE
opens every path of the file LIST (one a line), shrinks it and saves it as a JPEG of quality 75
into OUT_DIR, one image after another in this one process; prints "seconds=<float>" followed by
one "width height" line per output, in list order. MODE "defaults": Image.thumbnail((WIDTH,
WIDTH * 100)) with Pillow's defaults (draft decoding at the smallest scale that keeps twice the
box, reducing gap 2, bicubic). MODE "covering": the work of quillo's back end, draft decoding at
the smallest scale that still covers the box, then area averaging (the box filter) to the size
Image.thumbnail gives.
"""

import os
import sys
import time

from PIL import Image


def covering_thumbnail(image, width):
    height = max(1, round(image.height * width / image.width))
    image.draft("RGB", (width, height))
    return image.convert("RGB").resize((width, height), Image.BOX)


def main(list_path, out_dir, width, mode):
    with open(list_path) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    os.makedirs(out_dir, exist_ok=True)
    sizes = []
    start = time.perf_counter()
    for path in paths:
        with Image.open(path) as image:
            if mode == "defaults":
                image.thumbnail((width, width * 100))
                small = image
            else:
                small = covering_thumbnail(image, width)
            stem = os.path.splitext(os.path.basename(path))[0]
            small.save(os.path.join(out_dir, f"{stem}-{width}x.jpg"), "JPEG", quality=75)
            sizes.append(small.size)
    seconds = time.perf_counter() - start
    lines = [f"seconds={seconds:.9f}"] + [f"{w} {h}" for w, h in sizes]
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4])
