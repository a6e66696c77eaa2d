#!/usr/bin/python3
"""Times the filter fields of bench_neuroseg_field.cpp built with vectorised numpy: the unit
pattern made once (as vastrel caches it), then all 11 slices scaled at once (core and surround by
mask), normalised per slice, turned about z, bent and oriented as whole arrays. Given the path of
bench_neuroseg_field, prints the ratios.

usage: peer_neuroseg_field.py [build/release/bench/bench_neuroseg_field]
"""
import json
import math
import subprocess
import sys
import timeit

import numpy as np

np.seterr(all="ignore")  # the centre point divides by its zero norm on the surround branch it does not take

CYLINDER = (3.0, 0.0, 11.0, 0.0, 0.0, 0.0, 0.0, 1.0)
CONE = (2.0, 0.1, 11.0, 0.7, -1.1, 0.6, 0.4, 1.5)


def unit_pattern():
    g = np.cumsum(np.full(8, 0.2))
    g = np.concatenate(([0.0], g))
    pts = [(0.0, 0.0)]
    for i in range(1, 9):
        pts += [(g[i], 0.0), (-g[i], 0.0)]
    for j in range(1, 9):
        pts += [(0.0, g[j]), (0.0, -g[j])]
    for j, lim in enumerate([8, 7, 7, 7, 6, 5, 4, 1], start=1):
        for i in range(1, lim + 1):
            pts += [(g[i], g[j]), (-g[i], g[j]), (g[i], -g[j]), (-g[i], -g[j])]
    p = np.array(pts)
    t = p[:, 0] ** 2 + p[:, 1] ** 2
    return p[:, 0].copy(), p[:, 1].copy(), (1 - t) * np.exp(-t)


PX, PY, PW = unit_pattern()
CORE = PW >= 0
NORM = np.sqrt(PX * PX + PY * PY)


def build(seg):
    r1, c, h, theta, psi, curv, alpha, scale = seg
    cp = max(c, (0.5 - r1) / (h - 1)) if h != 1 else c
    z = np.arange(11) * ((h - 1) / 10)
    r = (r1 + cp * z)[:, None]
    x = np.where(CORE, PX * (r * scale), (r * scale) * PX / NORM)
    y = np.where(CORE, PY * r, r * PY / NORM)
    a = x * x + y * y
    m = NORM - 1
    m = np.where(a < 1, m / np.sqrt(a), np.where(a > 4, 2 * m / np.sqrt(a), m))
    x = np.where(CORE, x, x * (1 + m))
    y = np.where(CORE, y, y * (1 + m))
    w = np.where(CORE, PW * (np.sqrt(r) * np.sqrt(np.sqrt(scale))), PW)
    w = w / np.abs(w).sum(axis=1, keepdims=True)
    zz = np.broadcast_to(z[:, None], x.shape)
    x, y, zz = x.ravel(), y.ravel(), zz.ravel()
    if alpha != 0:
        ca, sa = math.cos(alpha), math.sin(alpha)
        x, y = x * ca - y * sa, x * sa + y * ca
    if curv >= 0.2:
        rc = h / min(curv, math.pi) - y
        ang = zz / rc
        y, zz = y + rc - rc * np.cos(ang), rc * np.sin(ang)
    if theta != 0 or psi != 0:
        ct, st, cps, sps = math.cos(theta), math.sin(theta), math.cos(psi), math.sin(psi)
        y1 = y * ct - zz * st
        zz = y * st + zz * ct
        x, y = x * cps - y1 * sps, x * sps + y1 * cps
    return np.stack((x, y, zz), axis=1), w.ravel()


def peer_us(seg):
    return min(timeit.Timer(lambda: build(seg)).repeat(repeat=7, number=300)) / 300 * 1e6


def vastrel_us(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=5"],
                            check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(report)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            times[b["run_name"]] = (b["real_time"] / 1e3, b.get("voxels"))
    return times


def main():
    ours = vastrel_us(sys.argv[1]) if len(sys.argv) > 1 else {}
    for arg, seg, name in ((0, CYLINDER, "cylinder"), (1, CONE, "turned, bent cone")):
        peer = peer_us(seg)
        line = f"{name}: numpy {peer:.1f} us"
        if ours:
            fast = ours[f"BM_Field_S_Fast/cone:{arg}"][0]
            std = ours[f"BM_Field_S/cone:{arg}"][0]
            filt, voxels = ours[f"BM_Neurofilter/cone:{arg}"]
            line += (f"; vastrel Field_S_Fast {fast:.2f} us (Field_S {std:.2f} us), vastrel / peer {fast / peer:.3f};"
                     f" Neurofilter {filt:.1f} us over {voxels:.0f} voxels = {filt * 1e3 / voxels:.1f} ns per voxel")
        print(line)
    if ours:
        print(f"Stack_Points_Sampling of the cylinder's 2,343 points (cache-resident):"
              f" {ours['BM_Sampling_Cylinder_Field'][0]:.2f} us")


if __name__ == "__main__":
    main()
