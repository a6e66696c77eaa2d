"""References for the kernel builders and the direct filters, from the formulas and scipy.ndimage.

usage: ref_filter_direct.py COMMAND ARGS...
  kernels OUT
      Every kernel of the table below, computed from its formula in double (math.exp, math.sqrt,
      the C library's) and stored as float32 and as float64, normalising sums over the stored
      values in double: for each kernel and then each element type, its element count (int64)
      and its elements.
  correlate DTYPE W H D VOLUME KX KY KZ KERNEL OUT
      scipy.ndimage.correlate(volume, kernel, mode="constant") in float64 and the same of the
      absolute values (the bound of the rounding), as two float64 volumes. KERNEL holds float64.
  gaussian DTYPE W H D VOLUME SX SY SZ RX RY RZ OUT
      scipy.ndimage.gaussian_filter(volume, sigma, radius=R, mode="constant") in float64 (an axis of
      sigma 0 is left alone) and the same of the absolute values, as two float64 volumes.
  smooth DTYPE W H D VOLUME WX WY WZ OUT
      full-size box means (element k averages the input elements from max(0, k - w + 1) to
      min(N - 1, k)) along each axis, applied twice, in float64.
  cumsum DTYPE W H IMAGE OUT
      numpy.cumsum along both axes, float64.
"""
import math
import sys

import numpy as np
from scipy.ndimage import correlate, gaussian_filter


def grid(sizes, centre, value):
    """value(x, y, z) for the element offsets, x fastest, as a flat list of doubles."""
    out = []
    for k in range(sizes[2]):
        for j in range(sizes[1]):
            for i in range(sizes[0]):
                out.append(value(float(i - centre[0]), float(j - centre[1]), float(k - centre[2])))
    return out


def stored(values, dtype):
    return [float(dtype(v)) for v in values]


def normalised(values, dtype, part):
    s = stored(values, dtype)
    total = 0.0
    for v in s:
        total += part(v)
    return [float(dtype(v / total)) for v in s]


def kernels(dtype):
    out = []
    # Ring r1 1.2, r2 2.6.
    r = int(2.6 + 0.5)
    def ring(x, y, z):
        d = math.sqrt(x * x + y * y + z * z)
        return -0.5 if d < 1.2 else (1.0 if d <= 2.6 else 0.0)
    out.append(stored(grid([2 * r + 1] * 3, [r] * 3, ring), dtype))
    # 3-D Mexican hat, sigma 1.7.
    sigma = 1.7
    r = 3 * int(sigma)
    def hat3(x, y, z):
        q = (x * x + y * y + z * z) / (sigma * sigma)
        return (1.0 - q / 3.0) * math.exp(-q / 2.0)
    out.append(normalised(grid([2 * r + 1] * 3, [r] * 3, hat3), dtype, abs))
    # 1-D Mexican hat, sigma 1.3 (along x; turning the sizes moves no value).
    sigma = 1.3
    r = int(3 * sigma)
    n = 2 * r + 1
    raw = []
    for i in range(n):
        x = float(i - r)
        q = x * x / (2.0 * sigma * sigma)
        raw.append((1.0 - q) * math.exp(-q))
    v = stored(raw, dtype)
    total = 0.0
    squares = 0.0
    for e in v:
        total += e
        squares += e * e
    mean = total / n
    out.append([float(dtype((e - mean) / math.sqrt(squares))) for e in v])
    # 2-D Mexican hat, sigma 1.6.
    sigma = 1.6
    r = int(3 * sigma)
    def hat2(x, y, z):
        q = (x * x + y * y) / (2.0 * sigma * sigma)
        return (1.0 - q) * math.exp(-q)
    out.append(normalised(grid([2 * r + 1, 2 * r + 1, 1], [r, r, 0], hat2), dtype, abs))
    # 2-D Gaussian, sigma {1.4, 2.2}.
    s = (1.4, 2.2)
    rr = [2 * int(a + 0.5) for a in s]
    def gauss2(x, y, z):
        return math.exp(-(x * x / (s[0] * s[0]) + y * y / (s[1] * s[1])) / 2.0)
    out.append(normalised(grid([2 * rr[0] + 1, 2 * rr[1] + 1, 1], [rr[0], rr[1], 0], gauss2), dtype, lambda e: e))
    # 3-D Gaussians, sigma {1.2, 0.8, 1.6} with radius 3 and 2 sigma, and {2, 1, 0}.
    for s, scale in (((1.2, 0.8, 1.6), 3), ((1.2, 0.8, 1.6), 2), ((2.0, 1.0, 0.0), 3)):
        rr = [scale * int(a + 0.5) for a in s]
        sizes = [2 * rr[0] + 1, 2 * rr[1] + 1, 1 if s[2] == 0.0 else 2 * rr[2] + 1]
        def gauss3(x, y, z, s=s):
            q = x * x / (s[0] * s[0]) + y * y / (s[1] * s[1])
            if s[2] > 0.0:
                q += z * z / (s[2] * s[2])
            return math.exp(-q / 2.0)
        out.append(normalised(grid(sizes, rr, gauss3), dtype, lambda e: e if e >= 0.0 else 0.0))
    # Second derivatives, sigma {1.1, 1.5, 0.9}, along (0, 0), (1, 2), (2, 2).
    s = (1.1, 1.5, 0.9)
    rr = [3 * int(a + 0.5) for a in s]
    for p, q in ((0, 0), (1, 2), (2, 2)):
        def d2(x, y, z, p=p, q=q):
            c = (x, y, z)
            g = math.exp(-(x * x / (s[0] * s[0]) + y * y / (s[1] * s[1]) + z * z / (s[2] * s[2])) / 2.0) / (s[0] * s[1] * s[2])
            sp = s[p] * s[p]
            if p == q:
                f = (c[p] * c[p] / sp - 1.0) / sp
            else:
                f = c[p] * c[q] / (sp * (s[q] * s[q]))
            return g * f
        out.append(normalised(grid([2 * a + 1 for a in rr], rr, d2), dtype, abs))
    return out


def box_means(a, widths):
    for axis, w in zip((2, 1, 0), widths):
        n = a.shape[axis]
        c = np.cumsum(a, axis=axis)
        zero = np.zeros_like(np.take(c, [0], axis=axis))
        c = np.concatenate([zero, c], axis=axis)
        k = np.arange(n + w - 1)
        lo = np.maximum(0, k - w + 1)
        hi = np.minimum(n - 1, k)
        sums = np.take(c, hi + 1, axis=axis) - np.take(c, lo, axis=axis)
        shape = [1, 1, 1]
        shape[axis] = n + w - 1
        a = sums / (hi - lo + 1).astype(np.float64).reshape(shape)
    return a


def main():
    cmd = sys.argv[1]
    if cmd == "kernels":
        with open(sys.argv[2], "wb") as f:
            for f32, f64 in zip(kernels(np.float32), kernels(np.float64)):
                for values, dtype in ((f32, np.float32), (f64, np.float64)):
                    np.array([len(values)], dtype=np.int64).tofile(f)
                    np.array(values, dtype=dtype).tofile(f)
    elif cmd == "correlate":
        dtype, w, h, d, volume, kx, ky, kz, kernel, out = sys.argv[2:12]
        w, h, d, kx, ky, kz = (int(v) for v in (w, h, d, kx, ky, kz))
        v = np.fromfile(volume, dtype=np.dtype(dtype)).reshape(d, h, w).astype(np.float64)
        k = np.fromfile(kernel, dtype=np.float64).reshape(kz, ky, kx)
        with open(out, "wb") as f:
            correlate(v, k, mode="constant").tofile(f)
            correlate(np.abs(v), np.abs(k), mode="constant").tofile(f)
    elif cmd == "gaussian":
        dtype, w, h, d, volume, sx, sy, sz, rx, ry, rz, out = sys.argv[2:14]
        w, h, d, rx, ry, rz = (int(v) for v in (w, h, d, rx, ry, rz))
        v = np.fromfile(volume, dtype=np.dtype(dtype)).reshape(d, h, w).astype(np.float64)
        sigma = (float(sz), float(sy), float(sx))
        radius = (rz, ry, rx)
        with open(out, "wb") as f:
            for a in (v, np.abs(v)):
                gaussian_filter(a, sigma, mode="constant", radius=radius, output=np.float64).tofile(f)
    elif cmd == "smooth":
        dtype, w, h, d, volume, wx, wy, wz, out = sys.argv[2:11]
        w, h, d, wx, wy, wz = (int(v) for v in (w, h, d, wx, wy, wz))
        v = np.fromfile(volume, dtype=np.dtype(dtype)).reshape(d, h, w).astype(np.float64)
        box_means(box_means(v, (wx, wy, wz)), (wx, wy, wz)).tofile(out)
    elif cmd == "cumsum":
        dtype, w, h, image, out = sys.argv[2:7]
        v = np.fromfile(image, dtype=np.dtype(dtype)).reshape(int(h), int(w)).astype(np.float64)
        np.cumsum(np.cumsum(v, axis=0), axis=1).tofile(out)
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
