#!/usr/bin/python3
"""How well a trace that follows the image in z can score against a gold reconstruction.

usage: eval_ceiling.py [--eval DIR]

For every stack of the evaluation directory that has a gold SWC (as bench_eval.py finds it): the
gold itself, every node kept at its own x and y, its z moved to where the image puts the neurite
in the column of voxels under it, scored against the unchanged gold by the directory's
score_swc.py. The column's peak is found by climbing from the gold's own plane to the nearest
local maximum (so a node never jumps to another neurite of the column): on the column one voxel
wide ("peak"), on the mean of a 3 x 3 column ("peak 3x3"), and as the intensity centre of the
3 x 3 column within 3 planes of that peak ("centre 3x3"). The first stops at the first noise
maximum it meets and so stays nearer the gold's own plane than the others. A tracer that places each node where
the image shows it, and runs exactly where the gold does across, scores about this; less where
the gold's z lies off the image's. Not a test; it prints figures. The data never enter the project.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_eval import eval_stacks, find_eval  # noqa: E402


def read_swc(path):
    rows = []
    for line in open(path, errors="replace"):
        f = line.split()
        if f and not f[0].startswith("#") and len(f) >= 7:
            rows.append(f[:7])
    return rows


def climb(col, k):
    """The local maximum of col reached from index k by steps to a brighter neighbour."""
    k = min(max(k, 0), len(col) - 1)
    while True:
        best = k
        for n in (k - 1, k + 1):
            if 0 <= n < len(col) and col[n] > col[best]:
                best = n
        if best == k:
            return k
        k = best


def placed_z(vol, mean3, rows, how):
    zs = []
    depth, height, width = vol.shape
    for f in rows:
        x, y, z = (float(v) for v in f[2:5])
        xi, yi = min(max(int(round(x)), 0), width - 1), min(max(int(round(y)), 0), height - 1)
        col = vol[:, yi, xi] if how == "peak" else mean3[:, yi, xi]
        k = climb(col, int(round(z)))
        if how == "centre 3x3":
            lo, hi = max(0, k - 3), min(depth, k + 4)
            w = col[lo:hi] - col[lo:hi].min()
            zs.append(float((w * np.arange(lo, hi)).sum() / w.sum()) if w.sum() > 0 else float(k))
        else:
            zs.append(float(k))
    return zs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--eval", default=None)
    a = ap.parse_args()
    d = find_eval(a.eval)
    if d is None or not os.path.isfile(os.path.join(d, "score_swc.py")):
        print("no evaluation data found (give --eval DIR): nothing to measure")
        return 0
    import tifffile
    from scipy import ndimage
    scorer = os.path.join(d, "score_swc.py")
    stacks = eval_stacks(d)
    print("data %s" % d)
    for name in stacks:
        vol = tifffile.imread(os.path.join(d, name + ".tif")).astype(float)
        if vol.ndim != 3:
            print("%s: not one channel of planes, skipped" % name)
            continue
        mean3 = ndimage.uniform_filter(vol, size=(1, 3, 3))
        gold = os.path.join(d, name + ".swc")
        rows = read_swc(gold)
        with tempfile.TemporaryDirectory() as work:
            for how in ("peak", "peak 3x3", "centre 3x3"):
                out = os.path.join(work, "placed.swc")
                with open(out, "w") as fp:
                    for f, z in zip(rows, placed_z(vol, mean3, rows, how)):
                        fp.write(" ".join(f[:4] + ["%.3f" % z] + f[5:7]) + "\n")
                score = subprocess.run([sys.executable, scorer, out, gold], capture_output=True, text=True)
                print("%s, gold x and y, z at the image's %s:\n  %s" % (name, how, score.stdout.strip() or score.stderr.strip()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
