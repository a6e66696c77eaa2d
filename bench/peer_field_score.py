#!/usr/bin/python3
"""Times the scoring of bench_field_score.cpp in scipy and numpy: ndimage.map_coordinates (order 1,
no prefilter) at the field's points, then the dot product and the Pearson correlation of weights
and samples over the valid samples. Given the path of bench_field_score, prints the ratios.

usage: peer_field_score.py [build/release/bench/bench_field_score]
Prints per kind: peer sampling and sampling+statistics times, vastrel's, and vastrel / peer.
"""
import json
import math
import subprocess
import sys
import timeit

import numpy as np
from scipy import ndimage

KINDS = {1: (np.uint8, 256), 4: (np.float32, 1000)}
N_POINTS, PER_SLICE = 2343, 213


def volume(kind):
    dtype, scale = KINDS[kind]
    i = np.arange(512 * 512 * 100, dtype=np.uint64)
    u = ((i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)).astype(np.float64) / 4294967296.0
    return (u * scale).astype(dtype).reshape(100, 512, 512)


def field():
    pts, w = [], []
    for k in range(N_POINTS):
        s, j = divmod(k, PER_SLICE)
        r = 0.5 + 3.5 * ((7 * j) % PER_SLICE) / PER_SLICE
        a = 2.399963 * j
        pts.append((50.2 + s - 5, 255.7 + r * math.sin(a), 256.3 + r * math.cos(a)))
        w.append(1 - r * r / 4 if r < 2 else -0.5 * math.exp(2 - r))
    return np.array(pts).T.copy(), np.array(w)


def peer_us(vol, coords, weights):
    out = np.empty(N_POINTS)

    def sample():
        ndimage.map_coordinates(vol, coords, output=out, order=1, prefilter=False)

    def score():
        sample()
        valid = ~np.isnan(out)
        v, s = weights[valid], out[valid]
        return np.dot(v, s), np.corrcoef(v, s)[0, 1]

    t_sample = min(timeit.Timer(sample).repeat(repeat=7, number=200)) / 200 * 1e6
    t_score = min(timeit.Timer(score).repeat(repeat=7, number=200)) / 200 * 1e6
    return t_sample, t_score


def vastrel_us(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=5"],
                            check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(report)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name, kind = b["run_name"].split("/kind:")
            times[(name, int(kind))] = b["real_time"] / 1e3
    return times


def main():
    ours = vastrel_us(sys.argv[1]) if len(sys.argv) > 1 else {}
    coords, weights = field()
    for kind in KINDS:
        sample, score = peer_us(volume(kind), coords, weights)
        line = f"kind {kind}: scipy sampling {sample:.1f} us, sampling + dot + corrcoef {score:.1f} us"
        if ours:
            mine_sample = ours[("BM_Sampling", kind)]
            mine = ours[("BM_Score_Dot_Corrcoef", kind)]
            line += (f"; vastrel sampling {mine_sample:.1f} us, score {{DOT, CORRCOEF}} {mine:.1f} us"
                     f" ({mine / mine_sample:.2f}x its sampling), all ten {ours[('BM_Score_All', kind)]:.1f} us;"
                     f" vastrel / peer {mine / score:.2f}")
        print(line)


if __name__ == "__main__":
    main()
