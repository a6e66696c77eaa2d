"""Independent references for the APO module's geometry and partial raw reading.

usage: ref_apo.py frustum <in> <out>   in: records (px, py, pz, x1, y1, z1, d1, x2, y2, z2, d2, s)
                                       float64; out: the signed distance to the frustum surface
       ref_apo.py label <in> <out>     in: (w, h, d, x1, y1, z1, d1, x2, y2, z2, d2, s) float64;
                                       out: uint8 mask, x fastest, 1 where the voxel centre is inside
       ref_apo.py box <raw> <out> l r u d zu zd c
                                       the box of a raw stack file (whole file loaded with numpy),
                                       written as its bytes
"""
import sys

import numpy as np


def frustum(p, a, b, s):
    """Distance from points p (n, 3) to the frustum between balls a and b (x, y, z, r)."""
    scale = np.array([1.0, 1.0, s])
    pa = (a[:3] - p) * scale
    ab = (b[:3] - a[:3]) * scale
    l2 = float(ab @ ab)
    if l2 == 0.0:
        return np.linalg.norm(pa, axis=1) - max(a[3], b[3])
    t = -(pa @ ab) / l2
    foot = a[:3] * scale + np.outer(t, ab)
    axis = np.linalg.norm(p * scale - foot, axis=1)
    out = axis - ((1.0 - t) * a[3] + t * b[3])
    before = t < 0
    out[before] = np.linalg.norm(pa[before], axis=1) - a[3]
    after = t > 1
    out[after] = np.linalg.norm((b[:3] - p[after]) * scale, axis=1) - b[3]
    return out


def main():
    mode = sys.argv[1]
    if mode == "frustum":
        rec = np.fromfile(sys.argv[2], dtype=np.float64).reshape(-1, 12)
        out = np.array([frustum(r[None, 0:3], r[3:7], r[7:11], r[11])[0] for r in rec])
        out.astype(np.float64).tofile(sys.argv[3])
    elif mode == "label":
        r = np.fromfile(sys.argv[2], dtype=np.float64)
        w, h, d = int(r[0]), int(r[1]), int(r[2])
        z, y, x = np.meshgrid(np.arange(d), np.arange(h), np.arange(w), indexing="ij")
        p = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1).astype(np.float64)
        inside = frustum(p, r[3:7], r[7:11], r[11]) < 0
        inside.astype(np.uint8).tofile(sys.argv[3])
    elif mode == "box":
        raw = open(sys.argv[2], "rb").read()
        l, rr, u, dd, zu, zd, c = (int(v) for v in sys.argv[4:11])
        kind = int(np.frombuffer(raw, dtype=np.int16, count=1, offset=25)[0])
        s16 = np.frombuffer(raw, dtype=np.uint16, count=4, offset=27)
        if kind != 0 and np.all(s16 != 0):
            sizes, start = [int(v) for v in s16], 35
        else:
            sizes, start = [int(v) for v in np.frombuffer(raw, dtype=np.int32, count=4, offset=27)], 43
        dtype = {1: np.uint8, 2: np.uint16, 4: np.float32, 8: np.float64}[kind]
        n = sizes[0] * sizes[1] * sizes[2] * sizes[3]
        vol = np.frombuffer(raw, dtype=dtype, count=n, offset=start)
        vol = vol.reshape(sizes[3], sizes[2], sizes[1], sizes[0])
        open(sys.argv[3], "wb").write(vol[c - 1, zu:zd + 1, u:dd + 1, l:rr + 1].tobytes())
    else:
        sys.exit(2)


main()
