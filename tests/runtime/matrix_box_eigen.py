#!/usr/bin/python3
"""numpy's and scipy's side of the block sum and symmetric-field reference tests. Matrix files hold
ndim (1 byte), ndim int32 sizes and the elements with dimension 0 fastest (numpy order 'F').

  matrix_box_eigen.py integral <in> <out> b0 b1 b2
      full-frame box sums of the int32 3-D matrix <in> from its integral volume (numpy cumsum in
      int64 over a zero-padded copy), wrapped to int32 as the library's sums wrap
  matrix_box_eigen.py uniform <in> <out> <dtype> b0 b1 b2
      scipy.ndimage.uniform_filter(size=(b0, b1, b2), mode='constant') of <in> (read as dtype,
      filtered in float64) times b0 b1 b2, written as a float64 matrix of <in>'s sizes
  matrix_box_eigen.py eigen <prefix> <out>
      the tube score of the field in <prefix>a.bin .. <prefix>f.bin (float64) from
      numpy.linalg.eigvalsh, and the smallest gap between its eigenvalues: <out>score.bin and
      <out>gap.bin, both float64 matrices of the field's sizes
"""
import sys

import numpy as np
from scipy import ndimage


def read(path, dtype):
    raw = open(path, "rb").read()
    ndim = raw[0]
    dims = np.frombuffer(raw, "<i4", ndim, 1)
    return np.frombuffer(raw, dtype, offset=1 + 4 * ndim).reshape(tuple(dims), order="F")


def write(path, a):
    with open(path, "wb") as f:
        f.write(bytes([a.ndim]))
        f.write(np.asarray(a.shape, "<i4").tobytes())
        f.write(np.asarray(a).ravel(order="F").tobytes())


def integral(a, box):
    """Sums of the box ending at each full-frame position, by inclusion and exclusion."""
    n = a.shape
    full = tuple(n[k] + box[k] - 1 for k in range(3))
    padded = np.zeros(tuple(full[k] + 1 for k in range(3)), np.int64)
    padded[1:n[0] + 1, 1:n[1] + 1, 1:n[2] + 1] = a
    c = padded.cumsum(0).cumsum(1).cumsum(2)
    hi = [np.arange(1, full[k] + 1) for k in range(3)]
    lo = [np.maximum(hi[k] - box[k], 0) for k in range(3)]
    s = np.zeros(full, np.int64)
    for bits in range(8):
        idx = [hi[k] if not bits >> k & 1 else lo[k] for k in range(3)]
        sign = -1 if bin(bits).count("1") % 2 else 1
        s += sign * c[np.ix_(*idx)]
    return ((s + 2**31) % 2**32 - 2**31).astype("<i4")


def score(a, b, c, d, e, f):
    m = np.empty(a.shape + (3, 3))
    m[..., 0, 0], m[..., 1, 1], m[..., 2, 2] = a, b, c
    m[..., 0, 1] = m[..., 1, 0] = d
    m[..., 0, 2] = m[..., 2, 0] = e
    m[..., 1, 2] = m[..., 2, 1] = f
    w = np.linalg.eigvalsh(m)  # ascending
    l1, l2, l3 = w[..., 2], w[..., 1], w[..., 0]
    both = (l2 < 0) & (l3 < 0)
    s = np.where(both, np.sqrt(np.abs(l2 * l3)) + np.where(l1 > 0, -l1 / 2, l1), np.maximum(l1, 0))
    s = np.where((a + b) + c >= 0, 0.0, np.maximum(s, 0.0))
    gap = np.minimum(w[..., 1] - w[..., 0], w[..., 2] - w[..., 1])
    return s, gap


def main():
    cmd = sys.argv[1]
    if cmd == "integral":
        box = [int(v) for v in sys.argv[4:7]]
        write(sys.argv[3], integral(read(sys.argv[2], "<i4"), box))
    elif cmd == "uniform":
        box = [int(v) for v in sys.argv[5:8]]
        a = read(sys.argv[2], sys.argv[4]).astype(np.float64)
        write(sys.argv[3], ndimage.uniform_filter(a, size=box, mode="constant") * (box[0] * box[1] * box[2]))
    elif cmd == "eigen":
        parts = [read(sys.argv[2] + k + ".bin", "<f8") for k in "abcdef"]
        s, gap = score(*parts)
        write(sys.argv[3] + "score.bin", s)
        write(sys.argv[3] + "gap.bin", gap)
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
