"""Hessian features of a stack from numpy and scipy.ndimage.

usage: ref_hessian.py W H D KX KY KZ KERNEL IMAGE ENTRIES DERIVS EIGEN PAINT0 PAINT2
KERNEL holds KX*KY*KZ float64 kernel values, IMAGE W*H*D float64 voxel values and ENTRIES six
W*H*D float64 arrays (a library's Ixx, Iyy, Izz, Ixy, Ixz, Iyz), all x fastest.
DERIVS receives ten W*H*D float64 arrays: the image correlated with the kernel (zero outside,
kernel not mirrored), divided near the faces by the share of the absolute kernel inside the
stack, then Ix, Iy, Iz, Ixx, Iyy, Izz, Ixy, Ixz, Iyz by numpy.gradient (one-sided at the ends).
EIGEN receives three W*H*D float64 arrays: the eigenvalues of ENTRIES, largest first
(numpy.linalg.eigvalsh). PAINT0 and PAINT2 receive W*H*D*3 uint8 values: the painted channels
of ENTRIES for options 0 and 2, rescaled together from their range onto 0..255.
"""
import sys

import numpy as np
from scipy import ndimage


def border_corrected(image, kernel):
    sm = ndimage.correlate(image, kernel, mode="constant", cval=0.0)
    a = np.abs(kernel)
    t = ndimage.correlate(np.ones(a.shape), a, mode="constant", cval=0.0)
    r = [(k - 1) // 2 for k in a.shape]
    t = t / t[tuple(r)]
    maps = []
    for axis, n in enumerate(image.shape):
        i = np.arange(n)
        ra = r[axis]
        maps.append(np.where(i < ra, i, np.where(i < n - ra, ra, 2 * ra + 1 - (n - i))))
    f = t[np.ix_(*maps)]
    return np.where(f != 0, sm / np.where(f != 0, f, 1), sm)


def diff(a, axis):
    if a.shape[axis] < 2:
        return np.zeros_like(a)
    return np.gradient(a, axis=axis)


def paint(e, option):
    xx, yy, zz, xy, xz, yz = (x.copy() for x in e)
    neg = xx + yy + zz < 0
    if option == 2:
        alpha = -0.5
        xy, xz, yz = xy * 1.5, xz * 1.5, yz * 1.5
        xx, yy, zz = xx + alpha * (yy + zz) / 2, yy + alpha * (xx + zz) / 2, zz + alpha * (xx + yy) / 2
    m = np.stack([np.stack([xx, xy, xz], -1), np.stack([xy, yy, yz], -1), np.stack([xz, yz, zz], -1)], -2)
    ev = np.linalg.eigvalsh(m)[..., ::-1]
    ch = np.stack([np.abs(ev[..., 0]) if option != 2 else np.zeros_like(xx), -ev[..., 1], -ev[..., 2]], -1)
    ch[~neg] = 0
    ch = ch.astype(np.float32).astype(np.float64)
    lo, hi = ch.min(), ch.max()
    if hi == lo:
        return np.zeros(ch.shape, dtype=np.uint8)
    return np.floor((ch - lo) / (hi - lo) * 255 + 0.5).astype(np.uint8)


def main():
    w, h, d, kx, ky, kz = (int(a) for a in sys.argv[1:7])
    kernel = np.fromfile(sys.argv[7], dtype=np.float64).reshape(kz, ky, kx)
    image = np.fromfile(sys.argv[8], dtype=np.float64).reshape(d, h, w)
    entries = np.fromfile(sys.argv[9], dtype=np.float64).reshape(6, d, h, w)
    sm = border_corrected(image, kernel)
    ix, iy, iz = diff(sm, 2), diff(sm, 1), diff(sm, 0)
    out = [sm, ix, iy, iz, diff(ix, 2), diff(iy, 1), diff(iz, 0), diff(ix, 1), diff(ix, 0), diff(iy, 0)]
    np.stack(out).astype(np.float64).tofile(sys.argv[10])
    xx, yy, zz, xy, xz, yz = entries
    m = np.stack([np.stack([xx, xy, xz], -1), np.stack([xy, yy, yz], -1), np.stack([xz, yz, zz], -1)], -2)
    ev = np.linalg.eigvalsh(m)[..., ::-1]
    np.moveaxis(ev, -1, 0).astype(np.float64).tofile(sys.argv[11])
    paint(entries, 0).tofile(sys.argv[12])
    paint(entries, 2).tofile(sys.argv[13])


if __name__ == "__main__":
    main()
