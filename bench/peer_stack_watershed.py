#!/usr/bin/python3
"""Times scikit-image's marker watershed on the inputs of bench_stack_watershed.cpp and, given the
path of that program, times it side by side on each size and prints the ratio of the two.

usage: peer_stack_watershed.py [build/release/bench/bench_stack_watershed [S,M,L]]
The same GREY16 cones over hashed noise and the same seeds; skimage.segmentation.watershed floods
the negated image from the seeds with connectivity 3 (26 neighbours), everywhere. For each size,
the minimum of 5 runs of each side: ms, ns per voxel, voxels labelled and the ratio vastrel /
scikit-image. A size written SIZE:RUNS (L:2) times scikit-image RUNS times instead, for a peer that
takes minutes a run.
"""
import json
import subprocess
import sys
import time

import numpy as np
from skimage.segmentation import watershed
from peer_inputs import mix

SIZES = {"S": (256, 256, 64), "M": (512, 512, 100), "L": (1024, 1024, 200)}
REPEAT = 5


def cones(W, H, D):
    n = W * H * D
    v = np.empty(n, dtype=np.uint16)
    step = 1 << 22
    for a in range(0, n, step):
        v[a:a + step] = mix(np.arange(a, min(a + step, n), dtype=np.uint64)) % 256
    v = v.reshape(D, H, W)
    seeds = np.zeros((D, H, W), dtype=np.uint8)
    for b in range(n // 65536):
        cx, cy, cz = mix(5 * b) % W, mix(5 * b + 1) % H, mix(5 * b + 2) % D
        r, p = 10 + mix(5 * b + 3) % 20, 8000 + mix(5 * b + 4) % 50000
        z0, z1 = max(cz - r, 0), min(cz + r, D - 1) + 1
        y0, y1 = max(cy - r, 0), min(cy + r, H - 1) + 1
        x0, x1 = max(cx - r, 0), min(cx + r, W - 1) + 1
        z, y, x = np.ogrid[z0:z1, y0:y1, x0:x1]
        d2 = (x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2
        c = np.where(d2 <= r * r, 256 + p * (r * r - d2) // (r * r), 0).astype(np.uint16)
        box = v[z0:z1, y0:y1, x0:x1]
        np.maximum(box, c, out=box)
        seeds[cz, cy, cx] = b % 244 + 1
    return v, seeds


def vastrel(program, size):
    W, H, D = SIZES[size]
    out = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=%d" % REPEAT,
                          "--benchmark_filter=BM_Stack_Watershed/%d/%d/%d/" % (W, H, D)],
                         capture_output=True, text=True, check=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    best = min(runs, key=lambda b: b["real_time"])
    return best["real_time"], best["cpu_time"], best["labelled"]


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else None
    sizes = sys.argv[2].split(",") if len(sys.argv) > 2 else list(SIZES)
    for given in sizes:
        size, _, runs = given.partition(":")
        runs = int(runs) if runs else REPEAT
        W, H, D = SIZES[size]
        n = W * H * D
        image, seeds = cones(W, H, D)
        neg = -image.astype(np.int32)
        del image
        markers = seeds.astype(np.int32)
        del seeds
        times = []
        for _ in range(runs):
            start, cpu = time.perf_counter(), time.process_time()
            labels = watershed(neg, markers=markers, connectivity=3)
            times.append((time.perf_counter() - start, time.process_time() - cpu))
            labelled = int(np.count_nonzero(labels))
            del labels
        t, c = (x * 1e3 for x in min(times))
        del neg, markers
        print("%s %dx%dx%d scikit-image: %d labelled, %.1f ms (min of %d; CPU %.1f ms), %.1f ns/voxel"
              % (size, W, H, D, labelled, t, runs, c, t * 1e6 / n), flush=True)
        if program:
            ms, cpu_ms, got = vastrel(program, size)
            print("%s %dx%dx%d vastrel: %d labelled, %.1f ms (CPU %.1f ms), %.1f ns/voxel, ratio %.3f"
                  % (size, W, H, D, got, ms, cpu_ms, ms * 1e6 / n, ms / t), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
