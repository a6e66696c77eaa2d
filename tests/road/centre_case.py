#!/usr/bin/python3
"""Where the written nodes sit along z: synthetic neurites whose centre lines wander in z, imaged
with planes 3 times further apart than pixels and a point spread 3 times longer along z than
across, traced by vastrel-trace; every written node must lie near the true centre line in z.

  centre_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table (along z), of the ACROSS table (in x and y) or of the STACKED
table (two neurites one over the other, their blurs along z merged). The stack is drawn by tree_case.py's renderer (tubes of a Gaussian profile, blurred, sampled every
third plane, Poisson noise). For each node, the true centre line's points within XY_NEAR pixels of
it in x and y give the true z nearest the node's z; the node's z error is their difference, in
planes. Asserts that the share of nodes more than Z_TOL planes off is at most the case's mark and
that their median error is below Z_MEDIAN planes (a bias or a spread over the blur both fail), and
that the trace still covers the neurite (recall at tree_case.TOL). An ACROSS case winds in x and
y with bends of a few radii: of the nodes on the neurite (within tree_case.TOL of its centre line),
at most the case's share may lie more than ACROSS_TOL pixels from it. Prints the figures; exits 1
when a check fails.
"""
import math
import os
import sys

import numpy as np
from scipy.spatial import cKDTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tree_case  # noqa: E402

STEP = 3        # planes are 3 pixels apart
XY_NEAR = 1.5   # pixels: the true points taken as under a node
Z_TOL = 1.0     # planes
Z_MEDIAN = 0.4  # planes
ACROSS_TOL = 1.0  # pixels


def wander(rng, box, bright, radius, periods, beads):
    """A neurite across the box along x, its z wandering by a third of the box's depth over
    `periods` waves, its y gently bent; with `beads`, varicosities of radius 2-3 every 8-15 px at
    three times its brightness."""
    phase = rng.uniform(0.0, 2.0 * math.pi, 2)
    xs = np.linspace(10.0, box[0] - 10.0, 3000)
    ys = box[1] / 2 + 10.0 * np.sin(2 * math.pi * xs / box[0] + phase[0])
    zs = box[2] / 2 + box[2] / 3 * np.sin(2 * math.pi * periods * xs / box[0] + phase[1])
    dense = np.stack([xs, ys, zs], axis=1)
    arc = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(dense, axis=0), axis=1))])
    at = np.arange(0.0, arc[-1], 1.0)
    pts = np.stack([np.interp(at, arc, dense[:, k]) for k in range(3)], axis=1)
    nrn = tree_case.Neuron()
    nrn.add(pts, radius, tree_case.modulated(rng, len(pts), bright))
    at = int(rng.integers(3, 8))
    while beads and at < len(pts) - 3:
        nrn.add(tree_case.line(pts[at], pts[at]), rng.uniform(2.0, 3.0), min(1.0, 3.0 * bright), (0, at))
        at += int(rng.integers(8, 16))
    return nrn


# name: (seed, box (x, y, z), brightness, radius, z waves over the box, beads, point spread along
# z (pixels), mark: share of nodes more than Z_TOL planes off). "steep_beaded_z3" climbs and
# falls at up to 70 degrees from the planes through varicosities blurred over 3 to 4 planes: there
# the fit's slices slide along the blur.
CASES = {
    "wander_z3": (61, (180, 60, 48), 0.8, 1.2, 2.0, False, 2.1, 0.02),
    "wander_z3_beads": (63, (180, 60, 48), 0.3, 1.0, 1.5, True, 4.5, 0.02),
    "steep_beaded_z3": (66, (180, 60, 60), 0.3, 1.0, 4.0, True, 6.0, 0.02),
}


def winding(rng, box, amplitude, period, radius):
    """A neurite across the box along x, winding in y by `amplitude` over `period` pixels (its
    tightest bend a few of its radii), its z gently waving."""
    xs = np.linspace(10.0, box[0] - 10.0, 4000)
    ys = box[1] / 2 + amplitude * np.sin(2 * math.pi * xs / period)
    zs = box[2] / 2 + box[2] / 8 * np.sin(2 * math.pi * xs / 90.0)
    dense = np.stack([xs, ys, zs], axis=1)
    arc = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(dense, axis=0), axis=1))])
    at = np.arange(0.0, arc[-1], 1.0)
    pts = np.stack([np.interp(at, arc, dense[:, k]) for k in range(3)], axis=1)
    nrn = tree_case.Neuron()
    nrn.add(pts, radius, tree_case.modulated(rng, len(pts), 0.8))
    return nrn


# name: (seed, box (x, y, z), amplitude, period, radius, mark: share of the nodes on the neurite
# more than ACROSS_TOL pixels from its centre line).
ACROSS = {
    "winding_xy_z3": (73, (180, 80, 48), 12.0, 40.0, 2.5, 0.025),
    "winding_xy_thin_z3": (76, (180, 80, 48), 8.0, 30.0, 1.8, 0.025),
}


def across(a):
    """The ACROSS case a.case: the nodes' distances to the centre line."""
    seed, box, amplitude, period, radius, mark = ACROSS[a.case]
    rng = np.random.default_rng(seed)
    nrn = winding(rng, box, amplitude, period, radius)
    traced = tree_case.trace_case(a, tree_case.render([nrn], (box[2], box[1], box[0]), STEP, (0.7, 0.7, 2.1), rng),
                                  STEP)
    if traced is None:
        return 1
    _, out, _ = traced
    nodes = tree_case.read_swc(out)
    node_pts = np.array([v[:3] for v in nodes.values()]) if nodes else np.zeros((0, 3))
    truth = tree_case.truth_points(nrn)
    d = cKDTree(truth).query(node_pts)[0] if len(node_pts) else np.zeros(0)
    on = d[d <= tree_case.TOL]
    off = float(np.mean(on > ACROSS_TOL)) if len(on) else 1.0
    good = len(on) >= 0.9 * len(node_pts) and len(on) > 0 and off <= mark
    print("%-18s %d nodes, %d on the neurite; %.3f more than %g px from its centre line (mark %.3f), "
          "median %.2f px%s" % (a.case, len(node_pts), len(on), off, ACROSS_TOL, mark,
                                float(np.median(on)) if len(on) else math.inf, "" if good else "  <-- FAILED"))
    pts = tree_case.traced_points(nodes)
    recall = tree_case.near(truth, pts).mean() if len(pts) else 0.0
    covered = recall >= 0.9
    print("%-18s recall %.3f at %g (mark 0.90)%s" % (a.case, recall, tree_case.TOL, "" if covered else "  <-- FAILED"))
    return 0 if good and covered else 1


def stacked_pair(rng, box, gap):
    """Two neurites across the box along x, one over the other `gap` pixels apart in z (0.7 px
    aside in y), winding alike; the lower one thicker and brighter."""
    phase = rng.uniform(0.0, 2.0 * math.pi)
    z0 = box[2] / 2 - gap / 2 + rng.uniform(-1.5, 1.5)
    xs = np.arange(10.0, box[0] - 10.0, 1.0)
    pair = []
    for dz, dy, radius, bright in ((0.0, 0.0, 1.2, 0.8), (gap, 0.7, 1.0, 0.8)):
        ys = box[1] / 2 + dy + 4.0 * np.sin(2 * math.pi * xs / 120.0 + phase)
        zs = z0 + dz + 2.0 * np.sin(2 * math.pi * xs / 150.0 + phase)
        nrn = tree_case.Neuron()
        nrn.add(np.stack([xs, ys, zs], axis=1), radius, tree_case.modulated(rng, len(xs), bright))
        pair.append(nrn)
    return pair


# name: (seed, box (x, y, z), gap in z (pixels), mark: share of nodes more than Z_TOL planes from
# both centre lines). Two neurites stacked 10 px (3.3 planes) apart: their blurs along z merge,
# and a node of either weighed over both neurites' planes sits between them.
STACKED = {
    "stacked_z3_a": (1, (160, 60, 48), 10.0, 0.05),
    "stacked_z3_b": (4, (160, 60, 48), 10.0, 0.05),
}


def z_errors(case, nodes, truth, mark, over):
    """Each node's z error in planes against the points of `truth` within XY_NEAR of it in x and y;
    prints the figures and returns 1 when they pass: at least 0.9 of the nodes over a centre line,
    at most `mark` of them more than Z_TOL planes off, the median under Z_MEDIAN."""
    node_pts = np.array([v[:3] for v in nodes.values()]) if nodes else np.zeros((0, 3))
    flat = cKDTree(truth[:, :2])
    errors = []
    for p in node_pts:
        under = flat.query_ball_point(p[:2], XY_NEAR)
        if under:
            errors.append(np.min(np.abs(truth[under, 2] - p[2])) / STEP)
    errors = np.array(errors)
    placed = len(errors) >= 0.9 * len(node_pts) and len(errors) > 0
    off = float(np.mean(errors > Z_TOL)) if len(errors) else 1.0
    median = float(np.median(errors)) if len(errors) else math.inf
    good = placed and off <= mark and median < Z_MEDIAN
    print("%-14s %d nodes, %d over %s in x and y; z error median %.2f planes (mark %.2f), "
          "%.3f more than %g planes off (mark %.2f)%s" %
          (case, len(node_pts), len(errors), over, median, Z_MEDIAN, off, Z_TOL, mark, "" if good else "  <-- FAILED"))
    return good


def stacked(a):
    """The STACKED case a.case: each node's z against the nearer of the two neurites under it, and
    the recall of the neurite traced best."""
    seed, box, gap, mark = STACKED[a.case]
    rng = np.random.default_rng(seed)
    pair = stacked_pair(rng, box, gap)
    traced = tree_case.trace_case(a, tree_case.render(pair, (box[2], box[1], box[0]), STEP, (0.7, 0.7, 2.1), rng),
                                  STEP)
    if traced is None:
        return 1
    _, out, _ = traced
    nodes = tree_case.read_swc(out)
    truth = np.vstack([tree_case.truth_points(n) for n in pair])
    good = z_errors(a.case, nodes, truth, mark, "a centre line")
    pts = tree_case.traced_points(nodes)
    recall = max(tree_case.near(tree_case.truth_points(n), pts).mean() for n in pair) if len(pts) else 0.0
    covered = recall >= 0.9
    print("%-14s recall %.3f of the neurite traced best at %g (mark 0.90)%s" %
          (a.case, recall, tree_case.TOL, "" if covered else "  <-- FAILED"))
    return 0 if good and covered else 1


def main():
    a = tree_case.case_args(CASES, ACROSS, STACKED)
    if a is None:
        return 2
    if a.case in ACROSS:
        return across(a)
    if a.case in STACKED:
        return stacked(a)
    seed, box, bright, radius, periods, beads, blur_z, mark = CASES[a.case]
    rng = np.random.default_rng(seed)
    nrn = wander(rng, box, bright, radius, periods, beads)
    traced = tree_case.trace_case(a, tree_case.render([nrn], (box[2], box[1], box[0]), STEP, (0.7, 0.7, blur_z), rng),
                                  STEP)
    if traced is None:
        return 1
    _, out, _ = traced
    nodes = tree_case.read_swc(out)
    truth = tree_case.truth_points(nrn)
    ok = z_errors(a.case, nodes, truth, mark, "the centre line")
    pts = tree_case.traced_points(nodes)
    recall = tree_case.near(truth, pts).mean() if len(pts) else 0.0
    good = recall >= 0.9
    print("%-14s recall %.3f at %g (mark 0.90)%s" % (a.case, recall, tree_case.TOL, "" if good else "  <-- FAILED"))
    return 0 if ok and good else 1


if __name__ == "__main__":
    sys.exit(main())
