#!/usr/bin/python3
"""Times scipy.ndimage.map_coordinates (order 1, no prefilter) on the inputs of
bench_stack_sampling.cpp and, given the path of that program, prints the ratio of the two.

usage: peer_stack_sampling.py [build/release/bench/bench_stack_sampling]
Prints one line per kind and size: kind, size, scipy ms, vastrel ms, scipy / vastrel.
"""
import json
import subprocess
import sys
import timeit

import numpy as np
from scipy import ndimage

N_POINTS = 1000000
KINDS = {1: (np.uint8, 256), 2: (np.uint16, 65536), 4: (np.float32, 1000), 8: (np.float64, 1000)}
SIZES = [(512, 512, 100), (64, 64, 16)]


def unit(k, m):
    return ((k * np.uint64(m)) & np.uint64(0xFFFFFFFF)).astype(np.float64) / 4294967296.0


def volume(kind, w, h, d):
    dtype, scale = KINDS[kind]
    u = unit(np.arange(w * h * d, dtype=np.uint64), 2654435761) * scale
    return u.astype(dtype).reshape(d, h, w)


def coordinates(w, h, d):
    i = np.arange(N_POINTS, dtype=np.uint64)
    x = 0.5 + unit(i, 2246822519) * (w - 2)
    y = 0.5 + unit(i, 3266489917) * (h - 2)
    z = 0.5 + unit(i, 668265263) * (d - 2)
    return np.stack([z, y, x])


def scipy_ms(vol, coords):
    out = np.empty(N_POINTS, dtype=np.float64)
    timer = timeit.Timer(lambda: ndimage.map_coordinates(vol, coords, output=out, order=1, prefilter=False))
    return min(timer.repeat(repeat=5, number=1)) * 1e3


def vastrel_ms(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=5"],
                            check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(report)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            args = dict(part.split(":") for part in b["run_name"].split("/")[1:])
            key = (int(args["kind"]), int(args["w"]), int(args["h"]), int(args["d"]))
            times[key] = b["real_time"]
    return times


def main():
    ours = vastrel_ms(sys.argv[1]) if len(sys.argv) > 1 else {}
    for w, h, d in SIZES:
        coords = coordinates(w, h, d)
        for kind in KINDS:
            peer = scipy_ms(volume(kind, w, h, d), coords)
            mine = ours.get((kind, w, h, d))
            if mine is None:
                print(f"kind {kind} {w}x{h}x{d}: scipy {peer:.1f} ms")
            else:
                print(f"kind {kind} {w}x{h}x{d}: scipy {peer:.1f} ms, vastrel {mine:.1f} ms, ratio {peer / mine:.1f}")


if __name__ == "__main__":
    main()
