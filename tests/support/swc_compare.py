#!/usr/bin/python3
"""Agreement of two SWC trees: precision, recall and F1 of their points within a distance.

Both trees are resampled to points at most `spacing` apart along every parent-child segment (a
node without parent or child counts as a point of its own). Recall is the share of the true tree's
points that lie within d of a segment of the traced tree; precision the share of the traced tree's
points within d of a segment of the true tree.

  swc_compare.py TRACED.swc TRUE.swc [--d D]   prints "precision P recall R f1 F"
"""
import argparse
import sys

import numpy as np


def node_lines(path):
    """The file's lines but its comments ('#' lines, as the header vastrel-trace writes), as bytes:
    two SWCs of different stacks or voxel-size sources hold the same nodes when these are equal."""
    with open(path, "rb") as f:
        return b"".join(l for l in f if not l.lstrip().startswith(b"#"))


def read_swc(path):
    """Nodes as an (n, 3) array of positions and the index of each node's parent (-1: none)."""
    ids, pos, parents = [], [], []
    with open(path) as f:
        for line in f:
            s = line.strip()
            if not s or s.startswith("#"):
                continue
            v = s.split()
            if len(v) < 7:
                raise ValueError("%s: short line: %r" % (path, s))
            ids.append(int(float(v[0])))
            pos.append([float(v[2]), float(v[3]), float(v[4])])
            parents.append(int(float(v[6])))
    index = {i: k for k, i in enumerate(ids)}
    parent_index = np.array([index.get(p, -1) if p >= 0 else -1 for p in parents], dtype=np.int64)
    return np.array(pos, dtype=np.float64).reshape(-1, 3), parent_index


def segments(pos, parent):
    """Segment ends (a, b), one per node with a parent; lone nodes as segments of length 0."""
    has_parent = parent >= 0
    a = pos[parent[has_parent]]
    b = pos[has_parent]
    touched = np.zeros(len(pos), dtype=bool)
    touched[has_parent] = True
    touched[parent[has_parent]] = True
    lone = pos[~touched]
    return np.vstack([a, lone]), np.vstack([b, lone])


def resample(pos, parent, spacing=1.0):
    a, b = segments(pos, parent)
    pts = []
    for p, q in zip(a, b):
        n = max(1, int(np.ceil(np.linalg.norm(q - p) / spacing)))
        t = np.linspace(0.0, 1.0, n + 1)[:, None]
        pts.append(p + (q - p) * t)
    return np.vstack(pts) if pts else np.zeros((0, 3))


def distance_to_segments(points, a, b, chunk=2048):
    """The least distance of each point to the segments (a[i], b[i])."""
    out = np.full(len(points), np.inf)
    if len(a) == 0:
        return out
    ab = b - a
    len2 = np.einsum("ij,ij->i", ab, ab)
    safe = np.where(len2 > 0, len2, 1.0)
    for s in range(0, len(points), chunk):
        p = points[s:s + chunk, None, :]
        t = np.einsum("pij,ij->pi", p - a[None], ab) / safe
        t = np.clip(np.where(len2 > 0, t, 0.0), 0.0, 1.0)
        near = a[None] + t[..., None] * ab[None]
        out[s:s + chunk] = np.sqrt(((p - near) ** 2).sum(-1)).min(1)
    return out


def compare(traced, truth, d=2.0, spacing=1.0):
    """(precision, recall, f1) of traced against truth, each a (positions, parents) pair."""
    tp, tpar = traced
    gp, gpar = truth
    traced_pts = resample(tp, tpar, spacing)
    truth_pts = resample(gp, gpar, spacing)
    ga, gb = segments(gp, gpar)
    ta, tb = segments(tp, tpar)
    precision = float(np.mean(distance_to_segments(traced_pts, ga, gb) <= d)) if len(traced_pts) else 0.0
    recall = float(np.mean(distance_to_segments(truth_pts, ta, tb) <= d)) if len(truth_pts) else 0.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall > 0 else 0.0
    return precision, recall, f1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("traced")
    ap.add_argument("truth")
    ap.add_argument("--d", type=float, default=2.0)
    a = ap.parse_args()
    p, r, f = compare(read_swc(a.traced), read_swc(a.truth), a.d)
    print("precision %.4f recall %.4f f1 %.4f" % (p, r, f))
    return 0


if __name__ == "__main__":
    sys.exit(main())
