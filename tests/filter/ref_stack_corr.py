"""References for the stack correlation, from scipy.signal.correlate (direct method) and numpy.

usage: ref_stack_corr.py COMMAND DTYPE1 W1 H1 D1 VOLUME1 DTYPE2 W2 H2 D2 VOLUME2 OUT [ARG..]
Volumes hold W*H*D values of their DTYPE, x fastest. The correlation grid of stack1 and stack2 is
scipy.signal.correlate(stack2, stack1, "full"): position (x, y, z) pairs stack1's voxel (i, j, k)
with stack2's voxel (i + x - (W1 - 1), ...). Commands:
  corr          OUT the grid's correlation sums, float64.
  ncc STD WHITE OUT float64: the normalised correlation on the grid, then its maximum's unweighted
                value. Pearson's coefficient of each overlap written with overlap sums (means over
                the covered count, or over the count of voxels non-zero in either stack for WHITE
                1, a zero count leaving the sum), 0 where a deviation is 0, above 1.01 -> 0, above
                1 -> 1. STD > 0 (WHITE 0): positions whose shared foreground is at most minarea
                (from STD, lowered to the largest shared count // 5) get 0 and count 0, then
                r * ln(r * sqrt((n - 2) / (1.0001 - r^2))) for r > 0 where the count n reaches W1,
                0 below it. STD != 0 (WHITE 1): union counts below 32 become 0, then
                r * sqrt((n - 2) / (1.0001 - r^2)) where n reaches 128, 0 below.
"""
import sys

import numpy as np
from scipy.signal import correlate


def load(dtype, w, h, d, path):
    return np.fromfile(path, dtype=np.dtype(dtype)).reshape(int(d), int(h), int(w)).astype(np.float64)


def c(a, b):
    return correlate(a, b, "full", method="direct")


def ncc(v1, v2, std, white):
    o1, o2 = np.ones_like(v1), np.ones_like(v2)
    n = np.rint(c(o2, o1))
    s = c(v2, v1)
    s2, q2 = c(v2, o1), c(v2 * v2, o1)
    s1, q1 = c(o2, v1), c(o2, v1 * v1)
    f1, f2 = (v1 != 0).astype(np.float64), (v2 != 0).astype(np.float64)
    union = n - np.rint(c(1 - f2, 1 - f1))
    both = np.rint(c(f2, f1))
    if white:
        m2 = np.where(union != 0, s2 / np.where(union != 0, union, 1), s2)
        m1 = np.where(union != 0, s1 / np.where(union != 0, union, 1), s1)
    else:
        m2, m1 = s2 / n, s1 / n
    dev = np.sqrt(np.maximum(q2 - m2 * s2, 0)) * np.sqrt(np.maximum(q1 - m1 * s1, 0))
    safe = np.where(dev != 0, dev, 1)
    r = np.where(dev != 0, s / safe - (s1 / safe) * m2, 0.0)
    r = np.where(r > 1.01, 0.0, np.where(r > 1, 1.0, r))
    raw = r.copy()
    d1, h1, w1 = v1.shape
    d2, h2, w2 = v2.shape
    if white and std != 0:
        cnt = np.where(union < 32, 0, union)
        with np.errstate(all="ignore"):
            score = np.where(cnt < 128, 0.0, r * np.sqrt((cnt - 2) / (1.0001 - r * r)))
    elif not white and std > 0:
        if std in (1, 2):
            minarea = min(max(w2, h2, d2), max(w1, h1, d1))
            if std == 2:
                minarea *= minarea
        elif std == 3:
            minarea = min(min(w2, h2) * d2, min(w1, h1) * d1)
        elif std < 10:
            minarea = 128
        else:
            minarea = std
        minarea = min(minarea, int(both.max()) // 5)
        kill = both <= minarea
        cnt = np.where(kill, 0, n)
        r = np.where(kill, 0.0, r)
        raw = r.copy()
        with np.errstate(all="ignore"):
            score = np.where(cnt < w1, 0.0,
                             np.where(r > 0, r * np.log(r * np.sqrt((cnt - 2) / (1.0001 - r * r))), r))
    else:
        return r, None
    return score, raw.ravel()[int(np.argmax(score))]


def main():
    cmd = sys.argv[1]
    v1 = load(*sys.argv[2:7])
    v2 = load(*sys.argv[7:12])
    out = sys.argv[12]
    if cmd == "corr":
        c(v2, v1).astype(np.float64).tofile(out)
    elif cmd == "ncc":
        score, best = ncc(v1, v2, int(sys.argv[13]), int(sys.argv[14]) != 0)
        np.concatenate([score.ravel(), [np.nan if best is None else best]]).astype(np.float64).tofile(out)
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
