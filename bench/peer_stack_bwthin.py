#!/usr/bin/python3
"""Times skimage.morphology.skeletonize_3d on the input of bench_stack_bwthin.cpp and, given the
path of that program, prints the ratio of the two (normal thinning, the same algorithm family).

usage: peer_stack_bwthin.py [build/release/bench/bench_stack_bwthin]
"""
import json
import subprocess
import sys
import timeit

import numpy as np
from skimage.morphology import skeletonize_3d
from peer_inputs import mix

W, H, D, TUBES = 256, 256, 64, 120


def tubes():
    vol = np.zeros((D, H, W), dtype=np.uint8)
    for i in range(TUBES):
        a = np.array([mix(6 * i) % W, mix(6 * i + 1) % H, mix(6 * i + 2) % D], dtype=np.float64)
        b = np.array([mix(6 * i + 3) % W, mix(6 * i + 4) % H, mix(6 * i + 5) % D], dtype=np.float64)
        r = float(1 + mix(100000 + i) % 4)
        v = b - a
        vv = v @ v
        lo = np.maximum(np.minimum(a, b) - r, 0).astype(int)
        hi = np.minimum(np.maximum(a, b) + r, [W - 1, H - 1, D - 1]).astype(int)
        z, y, x = np.mgrid[lo[2]:hi[2] + 1, lo[1]:hi[1] + 1, lo[0]:hi[0] + 1]
        px, py, pz = x - a[0], y - a[1], z - a[2]
        t = (px * v[0] + py * v[1] + pz * v[2]) / vv if vv > 0 else np.zeros_like(px, dtype=np.float64)
        t = np.clip(t, 0, 1)
        dx, dy, dz = px - t * v[0], py - t * v[1], pz - t * v[2]
        inside = dx * dx + dy * dy + dz * dz <= r * r
        vol[lo[2]:hi[2] + 1, lo[1]:hi[1] + 1, lo[0]:hi[0] + 1] |= inside.astype(np.uint8)
    return vol


def main():
    vol = tubes()
    ms = min(timeit.Timer(lambda: skeletonize_3d(vol)).repeat(repeat=3, number=1)) * 1e3
    kept = int((skeletonize_3d(vol) != 0).sum())
    print("skimage skeletonize_3d: %.1f ms, foreground %d, kept %d" % (ms, int(vol.sum()), kept))
    if len(sys.argv) > 1:
        out = subprocess.run([sys.argv[1], "--benchmark_format=json"], check=True, capture_output=True, text=True)
        for b in json.loads(out.stdout)["benchmarks"]:
            print("%s: %.1f ms (foreground %d, kept %d), vastrel / skimage %.3f"
                  % (b["name"], b["real_time"], b["foreground"], b["kept"], b["real_time"] / ms))


if __name__ == "__main__":
    main()
