#!/usr/bin/python3
"""numpy and scipy references for the typed-array box sums, statistics and 1-D filters.

Usage: ref_tarray_stats.py MODE ARGS... Inputs are raw little-endian float64 files written by
ref_tarray_stats.cpp; the result goes to out.bin as raw float64.
  boxsum IN WIDTH HEIGHT BWIDTH BHEIGHT  full-frame box sums, then box means
  stats X Y                              mean, var, cov, corrcoef of X and Y, then the NaN-skipping
                                         correlation with means over the full length
  filters IN WINDOW                      median and moving average (interior of the signal)
"""
import sys

import numpy as np
from scipy import ndimage, signal


def boxsum(path, width, height, bwidth, bheight):
    image = np.fromfile(path, dtype="<f8").reshape(height, width)
    box = np.ones((bheight, bwidth))
    sums = signal.convolve2d(image, box, mode="full")
    counts = signal.convolve2d(np.ones_like(image), box, mode="full")
    return np.concatenate([sums.ravel(), (sums / counts).ravel()])


def stats(xpath, ypath):
    x = np.fromfile(xpath, dtype="<f8")
    y = np.fromfile(ypath, dtype="<f8")
    clean = ~np.isnan(x) & ~np.isnan(y)
    xc, yc = x[clean], y[clean]
    m1 = np.nansum(x) / len(x)
    m2 = np.nansum(y) / len(y)
    a, b = xc - m1, yc - m2
    r_n = np.sum(a * b) / np.sqrt(np.sum(a * a) * np.sum(b * b))
    return np.array([np.mean(xc), np.var(xc, ddof=1), np.cov(xc, yc)[0, 1],
                     np.corrcoef(xc, yc)[0, 1], r_n])


def filters(path, window):
    d = np.fromfile(path, dtype="<f8")
    return np.concatenate([ndimage.median_filter(d, size=window, mode="nearest"),
                           ndimage.uniform_filter1d(d, size=window, mode="nearest")])


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "boxsum":
        out = boxsum(args[0], *map(int, args[1:]))
    elif mode == "stats":
        out = stats(*args)
    elif mode == "filters":
        out = filters(args[0], int(args[1]))
    else:
        sys.exit(f"unknown mode {mode}")
    out.astype("<f8").tofile("out.bin")


if __name__ == "__main__":
    main()
