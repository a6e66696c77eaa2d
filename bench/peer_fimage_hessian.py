#!/usr/bin/python3
"""Times the Hessian features of bench_fimage_hessian.cpp in numpy and scipy and, given the path
of that program, prints the ratios.

usage: peer_fimage_hessian.py [build/release/bench/bench_fimage_hessian]
The same 256 x 256 x 64 hashed noise in float32: correlation with the normalised 7^3 Gaussian of
sigma 1 (ndimage.correlate, zeros outside), division by the kernel's share inside the stack near
the faces, numpy.gradient for Ix, Iy, Iz and the six second differences, then
numpy.linalg.eigvalsh of the 3 x 3 Hessians: the tube score (from the three eigenvalues) and the
13-feature table (smoothed value, three gradients, six entries, three eigenvalues).
"""
import json
import subprocess
import sys
import timeit

import numpy as np
from scipy import ndimage
from peer_inputs import mix

W, H, D = 256, 256, 64


def kernel():
    r = np.arange(-3, 4, dtype=np.float64)
    z, y, x = np.meshgrid(r, r, r, indexing="ij")
    k = np.exp(-(x * x + y * y + z * z) / 2).astype(np.float32)
    return k / k.astype(np.float64).sum()


def smoothed(image, k):
    sm = ndimage.correlate(image, k, mode="constant", cval=0.0)
    t = ndimage.correlate(np.ones(k.shape, np.float32), np.abs(k), mode="constant", cval=0.0)
    t /= t[3, 3, 3]
    maps = []
    for n in image.shape:
        i = np.arange(n)
        maps.append(np.where(i < 3, i, np.where(i < n - 3, 3, 7 - (n - i))))
    return sm / t[np.ix_(*maps)]


def hessian(image, k):
    sm = smoothed(image, k)
    ix, iy, iz = (np.gradient(sm, axis=a) for a in (2, 1, 0))
    e = [np.gradient(ix, axis=2), np.gradient(iy, axis=1), np.gradient(iz, axis=0), np.gradient(ix, axis=1),
         np.gradient(ix, axis=0), np.gradient(iy, axis=0)]
    return sm, (ix, iy, iz), e


def eigen(e):
    xx, yy, zz, xy, xz, yz = e
    m = np.stack([np.stack([xx, xy, xz], -1), np.stack([xy, yy, yz], -1), np.stack([xz, yz, zz], -1)], -2)
    return np.linalg.eigvalsh(m)[..., ::-1]


def score(image, k):
    _, _, e = hessian(image, k)
    ev = eigen(e)
    l1, l2, l3 = ev[..., 0], ev[..., 1], ev[..., 2]
    both = (l2 < 0) & (l3 < 0)
    s = np.where(both, np.sqrt(np.abs(l2 * l3)) + np.where(l1 <= 0, l1, -l1 / 2), l1)
    return np.where(e[0] + e[1] + e[2] < 0, np.maximum(s, 0), 0)


def features(image, k):
    sm, g, e = hessian(image, k)
    ev = eigen(e)
    return np.concatenate([sm[..., None]] + [a[..., None] for a in g] + [a[..., None] for a in e] + [ev], -1)


def main():
    i = np.arange(W * H * D, dtype=np.uint64)
    image = (mix(i) % 256).astype(np.float32).reshape(D, H, W)
    k = kernel()
    t_score = min(timeit.repeat(lambda: score(image, k), number=1, repeat=3))
    t_feat = min(timeit.repeat(lambda: features(image, k), number=1, repeat=3))
    print("numpy/scipy: tube score %.1f ms, feature table %.1f ms" % (t_score * 1e3, t_feat * 1e3))
    if len(sys.argv) > 1:
        out = subprocess.run([sys.argv[1], "--benchmark_format=json", "--benchmark_repetitions=3",
                              "--benchmark_report_aggregates_only=true"], capture_output=True, text=True,
                             check=True).stdout
        runs = {b["run_name"].split("/")[0]: b["real_time"] for b in json.loads(out)["benchmarks"]
                if b.get("aggregate_name") == "median"}
        el, pf = runs["BM_El_Stack_F"], runs["BM_Stack_Pixel_Feature_F"]
        print("vastrel: El_Stack_F %.1f ms, ratio %.3f; Stack_Pixel_Feature_F %.1f ms, ratio %.3f"
              % (el, el / (t_score * 1e3), pf, pf / (t_feat * 1e3)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
