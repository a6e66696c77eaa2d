"""Trilinear samples of a volume with scipy.ndimage.map_coordinates (order 1, no prefilter).

usage: ref_stack_sampling.py DTYPE WIDTH HEIGHT DEPTH VOLUME POINTS OUT
VOLUME holds WIDTH*HEIGHT*DEPTH values of DTYPE (x fastest), POINTS float64 x, y, z triples;
OUT receives one float64 sample per point.
"""
import sys

import numpy as np
from scipy import ndimage


def main():
    dtype, w, h, d, volume, points, out = sys.argv[1:8]
    w, h, d = int(w), int(h), int(d)
    vol = np.fromfile(volume, dtype=np.dtype(dtype)).reshape(d, h, w).astype(np.float64)
    pts = np.fromfile(points, dtype=np.float64).reshape(-1, 3)
    coords = np.stack([pts[:, 2], pts[:, 1], pts[:, 0]])
    samples = ndimage.map_coordinates(vol, coords, order=1, prefilter=False, output=np.float64)
    samples.astype(np.float64).tofile(out)


if __name__ == "__main__":
    main()
