"""References for the stack filters, statistics and thresholds, from numpy and scikit-image.

usage: ref_filter.py COMMAND DTYPE WIDTH HEIGHT DEPTH VOLUME OUT [ARG]
VOLUME holds WIDTH*HEIGHT*DEPTH values of DTYPE (x fastest). Commands:
  locmax CONN   regional maxima, skimage.morphology.local_maxima(allow_borders=True) & (v > 0):
                CONN 6, 18, 26 are connectivity 1, 2, 3; 4 and 8 the in-plane footprints.
                OUT receives one uint8 per voxel.
  isodata       skimage.filters.threshold_isodata over the unit-bin histogram; OUT one int64.
  triangle      skimage.filters.threshold_triangle (256 bins), then the triangle of the unit-bin
                histogram transcribed here (peak first on ties, foot the last smallest non-zero
                count after it, smallest k + (count - foot) * span / height over non-empty bins);
                OUT two float64.
  stats         OUT float64: sum, mean, var, then int64 pairs (value, count) of the histogram
                from the least to the largest value, preceded by their number.
  fore W2 H2 D2 VOLUME2
                masks v != 0 and of the second volume (same DTYPE): OUT int64 counts of pairs with
                both and then either non-zero on the full correlation grid, from
                scipy.signal.correlate(mask2, mask1, "full").
  quantile Q..  OUT int64: numpy.sort(v)[int(q * N)] for each q.
"""
import sys

import numpy as np
from scipy.signal import correlate
from skimage.filters import threshold_isodata, threshold_triangle
from skimage.morphology import local_maxima


def unit_triangle(v):
    a = v.astype(np.int64).ravel()
    lo = a.min()
    h = np.bincount(a - lo).astype(np.float64)
    peak = int(np.argmax(h))
    after = np.nonzero(h[peak + 1:])[0] + peak + 1
    if after.size == 0:
        return float(lo - 1)
    smallest = h[after].min()
    foot = int(after[h[after] == smallest][-1])
    if h[foot] == h[peak]:
        return float(lo + peak)
    span = float(foot - peak)
    k = np.arange(foot - peak + 1, dtype=np.float64)
    seg = h[peak:foot + 1]
    score = k + (seg - h[foot]) * span / (h[peak] - h[foot])
    score[seg == 0] = np.inf
    return float(lo + peak + int(np.argmin(score)))


def main():
    cmd, dtype, w, h, d, volume, out = sys.argv[1:8]
    extra = sys.argv[8:]
    w, h, d = int(w), int(h), int(d)
    v = np.fromfile(volume, dtype=np.dtype(dtype)).reshape(d, h, w)
    if cmd == "locmax":
        conn = int(extra[0])
        if conn in (4, 8):
            plane = np.ones((3, 3), dtype=bool) if conn == 8 else np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], dtype=bool)
            footprint = np.zeros((3, 3, 3), dtype=bool)
            footprint[1] = plane
            m = local_maxima(v, footprint=footprint, allow_borders=True)
        else:
            m = local_maxima(v, connectivity={6: 1, 18: 2, 26: 3}[conn], allow_borders=True)
        (m & (v > 0)).astype(np.uint8).tofile(out)
    elif cmd == "isodata":
        a = v.astype(np.int64).ravel()
        lo = a.min()
        counts = np.bincount(a - lo)
        centers = np.arange(lo, lo + counts.size)
        np.array([int(threshold_isodata(hist=(counts, centers)))], dtype=np.int64).tofile(out)
    elif cmd == "triangle":
        np.array([threshold_triangle(v, nbins=256), unit_triangle(v)], dtype=np.float64).tofile(out)
    elif cmd == "stats":
        a = v.astype(np.float64).ravel()
        ints = np.trunc(a).astype(np.int64)
        lo = ints.min()
        counts = np.bincount(ints - lo)
        head = np.array([a.sum(), a.mean(), a.var()], dtype=np.float64)
        pairs = np.stack([np.arange(lo, lo + counts.size), counts], axis=1).astype(np.int64).ravel()
        with open(out, "wb") as f:
            f.write(head.tobytes())
            f.write(np.array([counts.size], dtype=np.int64).tobytes())
            f.write(pairs.tobytes())
    elif cmd == "fore":
        w2, h2, d2 = int(extra[0]), int(extra[1]), int(extra[2])
        v2 = np.fromfile(extra[3], dtype=np.dtype(dtype)).reshape(d2, h2, w2)
        m1, m2 = (v != 0).astype(np.int64), (v2 != 0).astype(np.int64)
        both = correlate(m2, m1, mode="full", method="direct")
        cover = correlate(np.ones_like(m2), np.ones_like(m1), mode="full", method="direct")
        neither = correlate(1 - m2, 1 - m1, mode="full", method="direct")
        with open(out, "wb") as f:
            f.write(both.astype(np.int64).tobytes())
            f.write((cover - neither).astype(np.int64).tobytes())
    elif cmd == "quantile":
        s = np.sort(v.ravel())
        np.array([s[min(int(float(q) * s.size), s.size - 1)] for q in extra], dtype=np.int64).tofile(out)
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
