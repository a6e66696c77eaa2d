#!/usr/bin/python3
"""Times the score of a segment on tube 0 of bench_seg_fit.cpp's stack in numpy and scipy: the
filter field built with vectorised numpy (peer_neuroseg_field.py), moved to the segment's bottom,
sampled with scipy.ndimage.map_coordinates (order 1, no prefilter) and combined with numpy (dot;
dot and corrcoef). Given the path of bench_seg_fit, prints the ratios.

usage: peer_seg_score.py [build/release/bench/bench_seg_fit]
"""
import json
import math
import os
import subprocess
import sys
import timeit

import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_neuroseg_field as field  # noqa: E402

W, H, D = 512, 512, 100


def tube(k):
    a, b = 0.7 * k, 0.25 * (k % 3)
    return (np.array([64.0 + 56.0 * (k % 8), 64.0 + 96.0 * (k // 8), 50.0]),
            np.array([math.cos(a) * math.cos(b), math.sin(a) * math.cos(b), math.sin(b)]),
            (1.5, 3.0, 5.0)[k % 3])


def make_stack():
    i = np.arange(W * H * D, dtype=np.uint64)
    unit = ((i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)).astype(np.float64) / 4294967296.0
    v = (10.0 + 20.0 * (unit - 0.5)).reshape(D, H, W)
    for k in range(40):
        c, d, r = tube(k)
        reach = 40.0 + 6.0 * r
        lo = [max(0, int(math.floor(c[j] - reach))) for j in range(3)]
        hi = [min(n - 1, int(math.ceil(c[j] + reach))) for j, n in enumerate((W, H, D))]
        z, y, x = np.meshgrid(*(np.arange(lo[j], hi[j] + 1) - c[j] for j in (2, 1, 0)), indexing="ij")
        s = x * d[0] + y * d[1] + z * d[2]
        d2 = x * x + y * y + z * z - s * s
        keep = (s >= -40) & (s <= 40) & (d2 < 36 * r * r)
        v[lo[2]:hi[2] + 1, lo[1]:hi[1] + 1, lo[0]:hi[0] + 1] += np.where(keep, 100 * np.exp(-d2 / (2 * r * r)), 0)
    return np.clip(np.round(v), 0, 255).astype(np.uint8)


def segment():
    c, d, _ = tube(0)
    theta = math.acos(d[2])
    psi = math.atan2(d[0], -d[1])  # the axis is (s sin psi, -s cos psi, cos theta), s = sin theta
    seg = (3.0, 0.0, 11.0, theta, psi, 0.0, 0.0, 1.0)
    axis = np.array([math.sin(theta) * math.sin(psi), -math.sin(theta) * math.cos(psi), math.cos(theta)])
    bottom = c - axis * 5.0
    return seg, bottom


def peer_us(stack, corrcoef):
    seg, bottom = segment()

    def score():
        pts, w = field.build(seg)
        pts = pts + bottom
        s = ndimage.map_coordinates(stack, pts[:, ::-1].T, order=1, prefilter=False, output=np.float64)
        dot = np.dot(w, s)
        return (dot, np.corrcoef(w, s)[0, 1]) if corrcoef else dot

    return min(timeit.Timer(score).repeat(repeat=7, number=200)) / 200 * 1e6


def vastrel(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=5",
                             "--benchmark_filter=Score_W|Sampling"],
                            check=True, capture_output=True, text=True).stdout
    return {b["run_name"]: b["real_time"] / 1e3 for b in json.loads(report)["benchmarks"]
            if b.get("aggregate_name") == "median"}


def main():
    stack = make_stack()
    ours = vastrel(sys.argv[1]) if len(sys.argv) > 1 else {}
    for arg, name in ((0, "DOT"), (1, "DOT, CORRCOEF")):
        peer = peer_us(stack, arg == 1)
        line = f"{name}: numpy/scipy {peer:.1f} us"
        if ours:
            us = ours[f"BM_Score_W/dot_corrcoef:{arg}"]
            line += f"; vastrel Score_W {us:.1f} us, vastrel / peer {us / peer:.3f}"
        print(line)
    if ours:
        print(f"Stack_Points_Sampling of the same 2,343 points: {ours['BM_Sampling_Same_Points']:.1f} us")


if __name__ == "__main__":
    main()
