#!/usr/bin/python3
"""Whole neurons traced as whole trees: synthetic stacks of the shapes that break a neuron into
pieces or fuse two neurons, traced by vastrel-trace, each tree compared with the known centre lines.

  tree_case.py --host HOST --work DIR CASE [--keep]

CASE is a name of the CASES table. The stack is drawn on an isotropic grid (tubes of a Gaussian
profile around their centre lines, the largest profile at each voxel), blurred by a point spread
that is longer along z than across, as a microscope's is, sampled every `step` plane, and given
Poisson noise. Each case asserts:
- trees: every neuron lies in exactly one tree (the trees holding points within TOL of a neuron's
  centre lines, not counting specks shorter than SPECK), and no tree holds points of two neurons;
- recall and precision at TOL of the trace against the centre lines, each at least the case's mark;
- --root at a neuron's first point: one tree written, its first line within TOL of the root, and
  nothing of the other neurons in it.
Prints the figures; exits 1 when a check fails.
"""
import argparse
import math
import os
import subprocess
import sys

import numpy as np
from scipy import ndimage

TOL = 3.0    # distance (units of x) within which a traced point lies on a centre line
SPECK = 8.0  # trees shorter than this are specks, not pieces of a neuron


# ---- Centre lines ----

def smooth_path(rng, start, heading, length, turn, box, margin):
    """Points 1 apart from start, the heading turning by random steps (mostly within the planes)
    and away from the box's faces."""
    p = np.array(start, float)
    d = np.array(heading, float)
    d /= np.linalg.norm(d)
    pts = [p.copy()]
    hi = np.array(box, float) - 1 - margin
    for _ in range(int(length)):
        d = d + rng.normal(0.0, turn, 3) * np.array([1.0, 1.0, 0.3])
        d /= np.linalg.norm(d)
        nxt = p + d
        out = (nxt < margin) | (nxt > hi)
        if out.any():
            d = np.where(out, -d, d)
            nxt = p + d
            if ((nxt < margin) | (nxt > hi)).any():
                break
        p = nxt
        pts.append(p.copy())
    return np.array(pts)


def sharpest_turn(pts, span=3):
    """The largest angle (degrees) between the directions over `span` px before and after a point:
    a neurite bends, it does not fold back (the walk turns back from the box's faces)."""
    if len(pts) < 2 * span + 1:
        return 0.0
    u = pts[span:-span] - pts[:-2 * span]
    v = pts[2 * span:] - pts[span:-span]
    c = np.sum(u * v, axis=1) / (np.linalg.norm(u, axis=1) * np.linalg.norm(v, axis=1))
    return math.degrees(math.acos(min(1.0, max(-1.0, c.min()))))


def line(a, b):
    a, b = np.array(a, float), np.array(b, float)
    n = max(1, int(math.ceil(np.linalg.norm(b - a))))
    return a + (b - a) * np.linspace(0.0, 1.0, n + 1)[:, None]


class Neuron:
    """Tubes given as (points, radius, brightness) with their parent links for the true SWC."""

    def __init__(self):
        self.tubes = []   # (points (n, 3), radii (n,), brightness (n,))
        self.parent = []  # (tube index, point index) each tube starts from, or None

    def add(self, pts, radius, bright=1.0, parent=None):
        n = len(pts)
        r = np.broadcast_to(np.asarray(radius, float), (n,)).copy()
        b = np.broadcast_to(np.asarray(bright, float), (n,)).copy()
        self.tubes.append((np.asarray(pts, float), r, b))
        self.parent.append(parent)
        return len(self.tubes) - 1

    def points(self):
        return np.vstack([t[0] for t in self.tubes])

    def swc_lines(self, first_id):
        """SWC lines, ids from first_id; each tube hangs from its parent point."""
        lines, ids = [], []
        k = first_id
        for t, (pts, r, _) in enumerate(self.tubes):
            tube_ids = []
            for i, p in enumerate(pts):
                if i > 0:
                    parent = tube_ids[-1]
                elif self.parent[t] is not None:
                    pt, pi = self.parent[t]
                    parent = ids[pt][pi]
                else:
                    parent = -1
                lines.append("%d 3 %.3f %.3f %.3f %.3f %d" % (k, p[0], p[1], p[2], r[i], parent))
                tube_ids.append(k)
                k += 1
            ids.append(tube_ids)
        return lines, k


# ---- Rendering ----

def draw_tubes(neurons, shape):
    """The neurons' tubes on an isotropic grid of shape (z, y, x): each voxel the brightest tube's
    Gaussian profile there, before any blur."""
    vol = np.zeros(shape)
    zz, yy, xx = [np.arange(s, dtype=float) for s in shape]
    for nrn in neurons:
        for pts, radius, bright in nrn.tubes:
            for (a, b), r, s in zip(zip(pts[:-1], pts[1:]), radius[1:], bright[1:]):
                reach = 2.5 * r + 1.0
                lo = np.maximum(np.floor(np.minimum(a, b) - reach).astype(int), 0)
                hi = np.minimum(np.ceil(np.maximum(a, b) + reach).astype(int) + 1, shape[::-1])
                if (lo >= hi).any():
                    continue
                x = xx[lo[0]:hi[0]][None, None, :]
                y = yy[lo[1]:hi[1]][None, :, None]
                z = zz[lo[2]:hi[2]][:, None, None]
                ab = b - a
                t = ((x - a[0]) * ab[0] + (y - a[1]) * ab[1] + (z - a[2]) * ab[2]) / max(ab @ ab, 1e-12)
                t = np.clip(t, 0.0, 1.0)
                d2 = (x - a[0] - t * ab[0]) ** 2 + (y - a[1] - t * ab[1]) ** 2 + (z - a[2] - t * ab[2]) ** 2
                sub = vol[lo[2]:hi[2], lo[1]:hi[1], lo[0]:hi[0]]
                np.maximum(sub, s * np.exp(-d2 / (r * r)), out=sub)
    return vol


def render(neurons, shape, step, sigma, rng, background=20.0, peak=150.0):
    """The stack (planes step apart) of the neurons drawn on an isotropic grid of shape (z, y, x)."""
    vol = draw_tubes(neurons, shape)
    if sigma is not None:
        vol = ndimage.gaussian_filter(vol, sigma[::-1], mode="constant")
        vol /= max(vol.max(), 1e-12)
    vol = vol[::step]
    vol = rng.poisson(background + peak * vol)
    return np.clip(vol, 0, 255).astype(np.uint8)


# ---- The cases ----

def wave_path(rng, box, margin):
    """A gently winding path across the box along x, 1 px steps."""
    phase = rng.uniform(0.0, 2.0 * math.pi, 2)
    xs = np.linspace(margin, box[0] - margin, 2000)
    ys = box[1] / 2 + (box[1] / 2 - margin) * 0.8 * np.sin(2 * math.pi * xs / 160.0 + phase[0])
    zs = box[2] / 2 + (box[2] / 2 - margin) * 0.6 * np.sin(2 * math.pi * xs / 120.0 + phase[1])
    dense = np.stack([xs, ys, zs], axis=1)
    arc = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(dense, axis=0), axis=1))])
    at = np.arange(0.0, arc[-1], 1.0)
    return np.stack([np.interp(at, arc, dense[:, k]) for k in range(3)], axis=1)


def beaded_axon(rng):
    """An axon of dim stretches (10-30 % of the varicosities' brightness) between varicosities of
    radius 2-3 every 8-15 px."""
    box = (200, 110, 36)
    pts = wave_path(rng, box, 10)
    bright = np.empty(len(pts))
    radius = np.empty(len(pts))
    k = 0
    while k < len(pts):
        stretch = int(rng.integers(8, 16))
        bright[k:k + stretch] = rng.uniform(0.1, 0.3)
        radius[k:k + stretch] = 1.0
        k += stretch
    nrn = Neuron()
    nrn.add(pts, radius, bright)
    at = int(rng.integers(3, 8))
    while at < len(pts) - 3:
        r = rng.uniform(2.0, 3.0)
        nrn.add(line(pts[at], pts[at]), r, 1.0, (0, at))
        at += int(rng.integers(8, 16))
    return box, [nrn], [pts[0]]


def modulated(rng, n, mean):
    """A brightness that wanders by about a third around its mean over some 10 px."""
    wave = ndimage.gaussian_filter1d(rng.normal(0.0, 1.0, n + 40), 5.0, mode="wrap")[20:20 + n]
    wave /= max(np.abs(wave).max(), 1e-12)
    return mean * (1.0 + 0.35 * wave)


def arbor(rng, box, origin, heading, n_branches, turn=0.08):
    """A branching arbor: a trunk and thinner, dimmer branches leaving it and each other, their
    brightness wandering along them."""
    nrn = Neuron()
    trunk = smooth_path(rng, origin, heading, 150, turn, box, 7)
    while sharpest_turn(trunk) > 60.0:
        trunk = smooth_path(rng, origin, heading, 150, turn, box, 7)
    nrn.add(trunk, np.linspace(2.2, 1.4, len(trunk)), modulated(rng, len(trunk), 0.8))
    tries = 0
    while len(nrn.tubes) < n_branches + 1 and tries < 50 * n_branches:
        tries += 1
        host = int(rng.integers(len(nrn.tubes)))
        pts, radius, _ = nrn.tubes[host]
        if len(pts) < 30:
            continue
        k = int(rng.integers(10, len(pts) - 10))
        axis = pts[k + 3] - pts[k - 3]
        axis /= np.linalg.norm(axis)
        side = np.cross(axis, np.array([0.0, 0.0, 1.0]))
        side /= np.linalg.norm(side)
        d = 0.6 * axis + side * rng.choice([-1.0, 1.0]) + np.array([0, 0, rng.normal(0, 0.2)])
        branch = smooth_path(rng, pts[k], d, rng.uniform(30, 70), turn, box, 7)
        if len(branch) < 20 or sharpest_turn(branch) > 60.0:
            continue
        # Branches may not run into another tube of the arbor.
        others = nrn.points()
        far = np.min(np.linalg.norm(branch[12:, None, :] - others[None], axis=2), axis=1)
        if far.min() < 6.0:
            continue
        nrn.add(branch, np.full(len(branch), min(radius[k], rng.uniform(0.9, 1.4))),
                modulated(rng, len(branch), rng.uniform(0.6, 0.9)), (host, k))
    return nrn


def arbor_z3(rng):
    """A branching arbor imaged with planes 3 times further apart than pixels: an isotropic volume
    sampled every third plane."""
    box = (160, 160, 48)
    nrn = arbor(rng, box, (10, 80, 24), (1.0, 0.0, 0.0), 8)
    return box, [nrn], [nrn.tubes[0][0][0]]


def y_branch(rng):
    """A thick, bright trunk that splits into two thin branches of half its brightness at 60
    degrees, each leaving it through a dim neck (a fifth of the trunk's brightness over 6 px)."""
    box = (170, 120, 30)
    fork = np.array([70.0, 60.0, 15.0])
    nrn = Neuron()
    trunk = line((8, 60, 15), fork)
    nrn.add(trunk, 2.5)
    for sign in (-1.0, 1.0):
        ang = math.radians(30.0) * sign
        end = fork + 80.0 * np.array([math.cos(ang), math.sin(ang), 0.05 * sign])
        branch = line(fork, end)
        bright = np.full(len(branch), 0.5)
        bright[2:8] = 0.2
        nrn.add(branch, 1.1, bright, (0, len(trunk) - 1))
    return box, [nrn], [trunk[0]]


def two_neurons(rng):
    """Two neurons whose neurites pass within 6 px of each other (centre to centre, about 3 px
    between their surfaces) without touching: B's neurite bends towards A's trunk and away again,
    and B's other neurite crosses A's trunk 6 px below it."""
    box = (200, 140, 32)
    xs = np.arange(8.0, 171.0)
    a = Neuron()
    a_trunk = np.stack([xs, 40.0 + 3.0 * np.sin(xs / 25.0), 12.0 + np.sin(xs / 30.0)], axis=1)
    a.add(a_trunk, np.linspace(1.9, 1.5, len(xs)))
    a.add(line(a_trunk[40], (45, 8, 11)), 1.3, 1.0, (0, 40))
    a.add(line(a_trunk[140], (168, 8, 13)), 1.3, 1.0, (0, 140))
    b = Neuron()
    b_trunk = line((195, 128, 11), (140, 108.5, 11))
    b.add(b_trunk, 1.8)
    xb = np.arange(140.0, 39.0, -0.5)
    bend = np.stack([xb, 44.6 + (xb - 90.0) ** 2 / 40.0, 12.0 + np.sin(xb / 30.0)], axis=1)
    gap = np.min(np.linalg.norm(bend[:, None, :] - a_trunk[None], axis=2))
    assert 5.5 < gap < 6.5, gap
    b.add(bend, 1.2, 1.0, (0, len(b_trunk) - 1))
    # From B's trunk up across A's trunk, sinking to 6 px below it where they cross.
    start = b_trunk[20]
    flat = line(start, (150, 8, start[2]))
    at = np.argmin(np.abs(flat[:, 1] - 40.0 - 3.0 * np.sin(flat[:, 0] / 25.0)))
    t = at / (len(flat) - 1)
    depth = 12.0 + np.sin(flat[at, 0] / 30.0) + 6.0
    cross = line(start, (150, 8, start[2] + (depth - start[2]) / t))
    assert abs(cross[at, 2] - depth) < 0.3, cross[at]
    b.add(cross, 1.3, 1.0, (0, 20))
    return box, [a, b], [a_trunk[0], b_trunk[0]]


def root_mid_axon(rng):
    """A branching arbor whose trunk runs on for 60 px beyond the root, unbranched, as an axon
    goes on towards its cell body past where a reconstruction starts; planes 3 times further apart
    than pixels. The neuron's `beyond` tube is the part past the root."""
    box = (200, 160, 48)
    nrn = arbor(rng, box, (75, 80, 24), (1.0, 0.0, 0.0), 6)
    trunk = nrn.tubes[0][0]
    back = smooth_path(rng, trunk[0], trunk[0] - trunk[4], 60, 0.05, box, 7)
    nrn.beyond = nrn.add(back, 2.2, modulated(rng, len(back), 0.8), (0, 0))
    return box, [nrn], [trunk[0]]


# name: (builder, plane step, point spread sigma (x, y, z), seed, (recall mark, precision mark)).
# The planes of "arbor_z3" are as far apart as a microscope's blur is longer along z than across
# (3 times); the others are blurred alike in every direction, as planes one pixel apart would be
# after deconvolution. The arbor's thin branches at a third of the trunk's brightness are not all
# traced: its recall mark is lower.
CASES = {
    "beaded_axon": (beaded_axon, 1, (0.7, 0.7, 0.7), 51, (0.85, 0.85)),
    "arbor_z3": (arbor_z3, 3, (0.7, 0.7, 2.1), 52, (0.75, 0.85)),
    "y_branch": (y_branch, 1, (0.7, 0.7, 0.7), 53, (0.9, 0.9)),
    "two_neurons": (two_neurons, 1, (0.7, 0.7, 0.7), 54, (0.9, 0.9)),
    "root_mid_axon": (root_mid_axon, 3, (0.7, 0.7, 2.1), 55, (0.75, 0.85)),
    "beaded_axon_z3": (beaded_axon, 3, (0.7, 0.7, 2.1), 56, (0.85, 0.85)),
}


# ---- Comparing ----

def read_swc(path):
    nodes = {}
    for line_ in open(path):
        s = line_.strip()
        if not s or s.startswith("#"):
            continue
        v = s.split()
        nodes[int(v[0])] = (float(v[2]), float(v[3]), float(v[4]), int(v[6]))
    return nodes


def resample(points_by_edge):
    out = []
    for a, b in points_by_edge:
        n = max(1, int(math.ceil(np.linalg.norm(b - a))))
        out.append(a + (b - a) * np.linspace(0.0, 1.0, n + 1)[:, None])
    return np.vstack(out) if out else np.zeros((0, 3))


def tree_root(nodes, i):
    """The root of node i's tree (a node whose parent is not among the nodes); a cycle ends the
    walk after as many steps as there are nodes."""
    seen = 0
    while nodes[i][3] in nodes and seen <= len(nodes):
        i = nodes[i][3]
        seen += 1
    return i


def traced_trees(nodes):
    """Per tree (keyed by its root id): its points resampled 1 apart and its length."""
    edges = {}
    for i, (x, y, z, p) in nodes.items():
        r = tree_root(nodes, i)
        edges.setdefault(r, [])
        a = np.array([x, y, z])
        b = np.array(nodes[p][:3]) if p in nodes else a
        edges[r].append((a, b))
    return {r: (resample(e), sum(np.linalg.norm(b - a) for a, b in e)) for r, e in edges.items()}


def traced_points(nodes):
    """The points of every traced tree, resampled 1 apart, in one array."""
    trees = traced_trees(nodes)
    return np.vstack([t[0] for t in trees.values()]) if trees else np.zeros((0, 3))


def run_host(host, stack, out, step, *extra):
    """vastrel-trace on `stack`, writing `out`, its planes `step` units apart (--voxel-size 1,1,STEP),
    with the `extra` options."""
    return subprocess.run([host, stack, "-o", out, "--voxel-size", "1,1,%d" % step, *extra], capture_output=True,
                          text=True)


def trace_case(a, vol, step):
    """Writes `vol` as WORK/CASE.tif and traces it (run_host), printing the host's messages: the
    stack's path, the SWC's and the messages, or None when the host failed."""
    import tifffile
    stack = os.path.join(a.work, a.case + ".tif")
    tifffile.imwrite(stack, vol)
    out = os.path.join(a.work, a.case + ".swc")
    r = run_host(a.host, stack, out, step)
    print(r.stderr, end="")
    return (stack, out, r.stderr) if r.returncode == 0 else None


def truth_points(nrn):
    return resample([(a, b) for pts, _, _ in nrn.tubes for a, b in zip(pts[:-1], pts[1:])] +
                    [(pts[0], pts[0]) for pts, _, _ in nrn.tubes])


def near(points, ref):
    """For each point, whether a reference point lies within TOL."""
    from scipy.spatial import cKDTree
    if len(points) == 0 or len(ref) == 0:
        return np.zeros(len(points), bool)
    return cKDTree(ref).query(points)[0] <= TOL


def check_trace(name, out, neurons, marks, only=None):
    """Trees, recall and precision of one traced SWC; `only`: the index of the one neuron that a
    --root trace must hold."""
    mark, precision_mark = marks
    nodes = read_swc(out)
    trees = traced_trees(nodes)
    truths = [truth_points(n) for n in neurons]
    wanted = range(len(neurons)) if only is None else [only]
    ok = True
    all_truth = np.vstack([truths[k] for k in wanted])
    pts = np.vstack([t[0] for t in trees.values()]) if trees else np.zeros((0, 3))
    precision = near(pts, all_truth).mean() if len(pts) else 0.0
    for k in range(len(neurons)):
        holding = [r for r, (p, length) in trees.items() if length >= SPECK and near(p, truths[k]).mean() > 0.2]
        covered = near(truths[k], pts).mean() if len(pts) else 0.0
        best = max((near(truths[k], trees[r][0]).mean() for r in holding), default=0.0)
        if k in wanted:
            good = len(holding) == 1 and covered >= mark and best >= mark
        else:
            good = len(holding) == 0
        print("%-12s neuron %d: %d tree(s) hold it, recall %.3f, its largest tree's recall %.3f%s" %
              (name, k, len(holding), covered, best, "" if good else "  <-- FAILED"))
        ok &= good
    # No tree holds two neurons: each tree's points near one neuron lie near no other.
    for r, (p, length) in trees.items():
        owners = [k for k in range(len(neurons)) if near(p, truths[k]).mean() > 0.05]
        if len(owners) > 1:
            print("%-12s tree %d holds neurons %s  <-- FAILED" % (name, r, owners))
            ok = False
    good = precision >= precision_mark
    print("%-12s precision %.3f (mark %.2f, tolerance %g), recall mark %.2f%s" %
          (name, precision, precision_mark, TOL, mark, "" if good else "  <-- FAILED"))
    return ok and good, nodes


def case_args(*known):
    """The command line of a case script (--host, --work, the case's name), the work directory
    made; None after a line when the name is in none of the `known` tables."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case")
    a = ap.parse_args()
    if not any(a.case in table for table in known):
        print("unknown case " + a.case)
        return None
    os.makedirs(a.work, exist_ok=True)
    return a


def main():
    a = case_args(CASES)
    if a is None:
        return 2
    build, step, sigma, seed, mark = CASES[a.case]
    rng = np.random.default_rng(seed)
    box, neurons, roots = build(rng)
    traced = trace_case(a, render(neurons, (box[2], box[1], box[0]), step, sigma, rng), step)
    if traced is None:
        return 1
    stack, out, _ = traced
    lines, k = [], 1
    for n in neurons:
        more, k = n.swc_lines(k)
        lines += more
    with open(os.path.join(a.work, a.case + "_true.swc"), "w") as f:
        f.write("\n".join(lines) + "\n")
    ok, _ = check_trace(a.case, out, neurons, mark)
    for k, root in enumerate(roots):
        out_k = os.path.join(a.work, "%s_root%d.swc" % (a.case, k))
        arg = "%g,%g,%g" % (root[0], root[1], root[2] / step)
        r = run_host(a.host, stack, out_k, step, "--root", arg, "--quiet")
        if r.returncode != 0:
            print(r.stderr)
            return 1
        beyond = getattr(neurons[k], "beyond", None)
        if beyond is None:
            good, nodes = check_trace("%s --root" % a.case, out_k, neurons, mark, only=k)
        else:
            # Past the root the neuron is not wanted: it is left out of the truth, and at most the
            # first TOL units of it, around the root, may be traced.
            kept = Neuron()
            for t, (pts, r, b) in enumerate(neurons[k].tubes):
                if t != beyond:
                    kept.add(pts, r, b, neurons[k].parent[t])
            good, nodes = check_trace("%s --root" % a.case, out_k, neurons[:k] + [kept] + neurons[k + 1:], mark,
                                      only=k)
            past = neurons[k].tubes[beyond][0]
            past = past[np.linalg.norm(past - np.array(root), axis=1) > 2 * TOL]
            trace_pts = traced_points(nodes)
            share = near(past, trace_pts).mean()
            cut = share <= 0.1
            print("%-12s --root: %.3f of the neurite beyond the root traced%s" %
                  (a.case, share, "" if cut else "  <-- FAILED"))
            good &= cut
        # The first line is the node nearest the root point, a few units at most from it.
        tops = [i for i, v in nodes.items() if v[3] not in nodes]
        first = min(nodes) if nodes else None
        gap = {i: np.linalg.norm(np.array(v[:3]) - np.array(root)) for i, v in nodes.items()}
        root_ok = (len(tops) == 1 and first == tops[0] and gap[first] == min(gap.values()) and
                   gap[first] <= 2 * TOL)
        print("%-12s --root %s: %d tree(s), the first line %s%s" %
              (a.case, arg, len(tops), "at the root" if root_ok else "elsewhere", "" if root_ok else "  <-- FAILED"))
        ok &= good and root_ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
