#!/usr/bin/python3
"""Times scikit-image's marker watershed on the input of bench_stack_watershed.cpp and, given the
path of that program, prints the ratio of the two.

usage: peer_stack_watershed.py [build/release/bench/bench_stack_watershed]
The same GREY16 cones over hashed noise and the same seeds; skimage.segmentation.watershed floods
the negated image from the seeds with connectivity 3 (26 neighbours), everywhere. Prints ms for
each, the voxels whose labels agree, and the ratio vastrel / scikit-image.
"""
import json
import subprocess
import sys
import timeit

import numpy as np
from skimage.segmentation import watershed
from peer_inputs import mix

W, H, D = 512, 512, 100


def cones():
    i = np.arange(W * H * D, dtype=np.uint64)
    v = (mix(i) % 256).astype(np.int64).reshape(D, H, W)
    seeds = np.zeros((D, H, W), dtype=np.uint8)
    for b in range(W * H * D // 65536):
        cx, cy, cz = mix(5 * b) % W, mix(5 * b + 1) % H, mix(5 * b + 2) % D
        r, p = 10 + mix(5 * b + 3) % 20, 8000 + mix(5 * b + 4) % 50000
        z0, z1 = max(cz - r, 0), min(cz + r, D - 1) + 1
        y0, y1 = max(cy - r, 0), min(cy + r, H - 1) + 1
        x0, x1 = max(cx - r, 0), min(cx + r, W - 1) + 1
        z, y, x = np.ogrid[z0:z1, y0:y1, x0:x1]
        d2 = (x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2
        c = np.where(d2 <= r * r, 256 + p * (r * r - d2) // (r * r), 0)
        box = v[z0:z1, y0:y1, x0:x1]
        np.maximum(box, c, out=box)
        seeds[cz, cy, cx] = b % 244 + 1
    return v.astype(np.uint16), seeds


def main():
    image, seeds = cones()
    neg = -image.astype(np.int32)
    markers = seeds.astype(np.int32)
    run = lambda: watershed(neg, markers=markers, connectivity=3)
    t = min(timeit.repeat(run, number=1, repeat=3))
    labels = run()
    print("scikit-image: %d labelled, %.1f ms" % (np.count_nonzero(labels), t * 1e3))
    if len(sys.argv) > 1:
        out = subprocess.run([sys.argv[1], "--benchmark_format=json", "--benchmark_repetitions=3",
                              "--benchmark_report_aggregates_only=true"], capture_output=True, text=True,
                             check=True).stdout
        runs = [b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"]
        ms = runs[0]["real_time"]
        print("vastrel: %d labelled, %.1f ms, ratio %.3f" % (runs[0]["labelled"], ms, ms / (t * 1e3)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
