#!/usr/bin/python3
"""Times skimage.morphology.skeletonize_3d on the inputs of bench_stack_bwthin.cpp and, given the
path of that program, times it side by side on each input and prints the ratio of the two (normal
thinning; the same voxels are kept).

usage: peer_stack_bwthin.py [build/release/bench/bench_stack_bwthin [INPUT,...]]
INPUT is long (the 256 x 256 x 64 long tubes), tubes-S, tubes-M, tubes-L, balls-S, balls-M or
balls-L (all by default). For each, the minimum of 5 runs of each side: ms, ns per foreground
voxel, the voxels kept and the ratio vastrel / skimage.
"""
import json
import math
import subprocess
import sys
import timeit

import numpy as np
from skimage.morphology import skeletonize_3d
from peer_inputs import balls, mix

SIZES = {"S": (256, 256, 64), "M": (512, 512, 100), "L": (1024, 1024, 200)}
REPEAT = 5


def capsule(vol, a, b, r):
    D, H, W = vol.shape
    v = b - a
    vv = v @ v
    lo = [max(int(min(a[k], b[k]) - r), 0) for k in range(3)]
    hi = [min(int(max(a[k], b[k]) + r), n - 1) for k, n in enumerate((W, H, D))]
    if any(lo[k] > hi[k] for k in range(3)):
        return
    z, y, x = np.mgrid[lo[2]:hi[2] + 1, lo[1]:hi[1] + 1, lo[0]:hi[0] + 1]
    px, py, pz = x - a[0], y - a[1], z - a[2]
    t = (px * v[0] + py * v[1] + pz * v[2]) / vv if vv > 0 else np.zeros_like(px, dtype=np.float64)
    t = np.clip(t, 0, 1)
    dx, dy, dz = px - t * v[0], py - t * v[1], pz - t * v[2]
    inside = dx * dx + dy * dy + dz * dz <= r * r
    vol[lo[2]:hi[2] + 1, lo[1]:hi[1] + 1, lo[0]:hi[0] + 1] |= inside.astype(np.uint8)


def long_tubes():
    W, H, D = SIZES["S"]
    vol = np.zeros((D, H, W), dtype=np.uint8)
    for i in range(120):
        a = np.array([mix(6 * i) % W, mix(6 * i + 1) % H, mix(6 * i + 2) % D], dtype=np.float64)
        b = np.array([mix(6 * i + 3) % W, mix(6 * i + 4) % H, mix(6 * i + 5) % D], dtype=np.float64)
        capsule(vol, a, b, float(1 + mix(100000 + i) % 4))
    return vol


def short_tubes(W, H, D):
    vol = np.zeros((D, H, W), dtype=np.uint8)
    for i in range(W * H * D // 16384):
        a = np.array([mix(6 * i) % W, mix(6 * i + 1) % H, mix(6 * i + 2) % D], dtype=np.float64)
        v = np.array([float(mix(6 * i + 3) % 129) - 64, float(mix(6 * i + 4) % 129) - 64,
                      float(mix(6 * i + 5) % 33) - 16])
        r = float(1 + mix((1 << 30) + i) % 4)
        m = max(1, int(math.ceil(math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / 8)))
        for k in range(m):
            p = np.array([a[j] + v[j] * k / m for j in range(3)])
            q = np.array([a[j] + v[j] * (k + 1) / m for j in range(3)])
            capsule(vol, p, q, r)
    return vol


def make(name):
    if name == "long":
        return long_tubes(), "BM_Stack_Bwpeel/0/"
    kind, size = name.split("-")
    W, H, D = SIZES[size]
    if kind == "tubes":
        return short_tubes(W, H, D), "BM_Stack_Bwthin_Tubes/%d/%d/%d/" % (W, H, D)
    return balls(W, H, D), "BM_Stack_Bwthin_Balls/%d/%d/%d/" % (W, H, D)


def vastrel(program, name):
    out = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=%d" % REPEAT,
                          "--benchmark_filter=" + name], check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    return min(runs, key=lambda b: b["real_time"])


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else None
    inputs = sys.argv[2].split(",") if len(sys.argv) > 2 else \
        ["long"] + ["%s-%s" % (k, s) for k in ("tubes", "balls") for s in SIZES]
    for name in inputs:
        vol, bench = make(name)
        fg = int(np.count_nonzero(vol))
        ms = min(timeit.Timer(lambda: skeletonize_3d(vol)).repeat(repeat=REPEAT, number=1)) * 1e3
        kept = int(np.count_nonzero(skeletonize_3d(vol)))
        print("%s skimage skeletonize_3d: %.1f ms, %.1f ns/foreground voxel, foreground %d, kept %d"
              % (name, ms, ms * 1e6 / fg, fg, kept), flush=True)
        del vol
        if program:
            b = vastrel(program, bench)
            print("%s vastrel: %.1f ms, %.1f ns/foreground voxel, foreground %d, kept %d, vastrel / skimage %.3f"
                  % (name, b["real_time"], b["real_time"] * 1e6 / b["foreground"], b["foreground"], b["kept"],
                     b["real_time"] / ms), flush=True)


if __name__ == "__main__":
    main()
