"""Independent references for the geometry tests: numpy's symmetric eigen-solver and colorsys.

usage: ref_geometry.py cov <in.bin> <out.bin>   in: n x 9 doubles; out: per matrix the three
                                                eigenvalues descending, then the unit eigenvector
                                                of the largest
       ref_geometry.py hsv <in.bin> <out.bin>   in: n x 3 uint8 colours; out: n x 3 doubles h, s, v
                                                with h on the 0..6 scale (red 6, grey 0)
"""
import colorsys
import sys

import numpy as np


def cov(src, dst):
    m = np.fromfile(src, dtype=np.float64).reshape(-1, 3, 3)
    out = []
    for a in m:
        w, v = np.linalg.eigh(a)
        order = np.argsort(w)[::-1]
        out.extend(w[order])
        out.extend(v[:, order[0]])
    np.asarray(out, dtype=np.float64).tofile(dst)


def hsv(src, dst):
    c = np.fromfile(src, dtype=np.uint8).reshape(-1, 3)
    out = []
    for r, g, b in c:
        h, s, v = colorsys.rgb_to_hsv(r / 255.0, g / 255.0, b / 255.0)
        h *= 6.0
        if s > 0 and h == 0.0:
            h = 6.0
        out.extend((h, s, v))
    np.asarray(out, dtype=np.float64).tofile(dst)


if __name__ == "__main__":
    {"cov": cov, "hsv": hsv}[sys.argv[1]](sys.argv[2], sys.argv[3])
