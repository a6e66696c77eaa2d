"""Discs on a canvas from numpy: the pixels (x, y) with (x - cx)^2 + (y - cy)^2 <= r^2.

usage: ref_draw_lib.py WIDTH HEIGHT DISCS OUTPUT
DISCS holds int32 triples cx, cy, r. OUTPUT receives, per disc, WIDTH*HEIGHT uint8 values (x
fastest): 1 inside the disc, 0 elsewhere (no pixel for a negative radius).
"""
import sys

import numpy as np


def main():
    w, h = int(sys.argv[1]), int(sys.argv[2])
    discs = np.fromfile(sys.argv[3], dtype=np.int32).reshape(-1, 3)
    y, x = np.mgrid[0:h, 0:w].astype(np.int64)
    out = []
    for cx, cy, r in discs.astype(np.int64):
        inside = (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        out.append((inside & (r >= 0)).astype(np.uint8))
    np.stack(out).tofile(sys.argv[4])


if __name__ == "__main__":
    main()
