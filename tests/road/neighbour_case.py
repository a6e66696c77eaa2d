#!/usr/bin/python3
"""A neighbour's neurite crossing a rooted neuron: synthetic stacks drawn and compared as
tree_case.py draws and compares them.

  neighbour_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table: the angle at which the neighbour's straight neurite crosses the
rooted neuron's trunk, and how far above the trunk it passes there (0: through it; 3 px: in its
blur); and, where given, the turn of a third branch of the rooted neuron, which leaves the trunk 10
px before the neighbour crosses the trunk, crosses the neighbour some 10 px from the trunk and turns
by that angle as it does (its chain ends on the neighbour, which passes near the branch point, and
its neurite goes on beyond the neighbour only the few pixels to its own trunk, not straight on). The
rooted neuron is a winding trunk with two branches (three with a turn). Each stack is traced with
--root at the trunk's start at the automatic threshold and at two thresholds given by hand, which
change which pieces of the two neurites are traced and touch. Asserts, for every run: one tree, at
least KEEP of the rooted neuron's centre lines traced, and at most OTHER of the neighbour's (its
points within 2 TOL of the rooted neuron left out: a trace of the rooted trunk covers them where
they cross).
Prints the figures; exits 1 when a check fails.
"""
import math
import os
import sys

import numpy as np
from scipy.spatial import cKDTree

import tree_case as tc

BOX = (180, 180, 40)
KEEP = 0.9
OTHER = 0.05
THRESHOLDS = (None, 30, 60)  # background 20 with Poisson noise, neurites some 150 over it


def rooted_neuron(turn=None):
    """A trunk along x winding gently in y and z, and two branches leaving it at 40 and 120 px;
    with `turn`, a third leaving it at 70 px at 45 degrees to it, across the line x = 90 (where the
    neighbour passes) and on from there turned by `turn` degrees towards x, 50 px."""
    a = tc.Neuron()
    xs = np.arange(10.0, 171.0)
    trunk = np.stack([xs, 90 + 4 * np.sin(xs / 30.0), 20 + np.sin(xs / 40.0)], axis=1)
    a.add(trunk, np.linspace(1.9, 1.4, len(xs)), 1.0)
    a.add(tc.line(trunk[40], (70, 20, 21)), 1.2, 0.9, (0, 40))
    a.add(tc.line(trunk[120], (150, 165, 19)), 1.2, 0.9, (0, 120))
    if turn is not None:
        start = trunk[70]
        across = start + np.array([10.0, -10.0, 0.0])
        heading = math.radians(45.0 - turn)
        end = across + 50.0 * np.array([math.cos(heading), -math.sin(heading), 0.0])
        path = np.vstack([tc.line(start, across), tc.line(across, end)[1:]])
        a.add(path, 1.2, 0.9, (0, 70))
    return a, trunk


def neighbour(centre, angle):
    """A straight neurite through `centre` at `angle` degrees to x within the plane, across the box
    to 8 px from its faces."""
    d = np.array([math.cos(math.radians(angle)), math.sin(math.radians(angle)), 0.0])
    ts = [t for t in np.arange(-250.0, 250.0, 0.5)
          if ((centre + t * d)[:2] >= 8).all() and ((centre + t * d)[:2] <= np.array(BOX[:2]) - 9).all()]
    b = tc.Neuron()
    b.add(tc.line(centre + ts[0] * d, centre + ts[-1] * d), 1.4, 0.8)
    return b


# name: (angle in degrees, height above the trunk where they cross, seed, turn of the branch that
# crosses the neighbour near its branch point or None)
CASES = {
    "cross90": (90.0, 0.0, 81, None),
    "cross90_above3": (90.0, 3.0, 82, None),
    "cross90_branch_turn25": (90.0, 0.0, 83, 25.0),
}


def main():
    a = tc.case_args(CASES)
    if a is None:
        return 2
    angle, above, seed, turn = CASES[a.case]
    rng = np.random.default_rng(seed)
    rooted, trunk = rooted_neuron(turn)
    centre = trunk[80] + np.array([0.0, 0.0, above])
    other = neighbour(centre, angle)
    vol = tc.render([rooted, other], (BOX[2], BOX[1], BOX[0]), 1, (0.7, 0.7, 0.7), rng)
    import tifffile
    stack = os.path.join(a.work, a.case + ".tif")
    tifffile.imwrite(stack, vol)
    truth_a = tc.truth_points(rooted)
    truth_b = tc.truth_points(other)
    truth_b = truth_b[cKDTree(truth_a).query(truth_b)[0] > 2 * tc.TOL]
    root = trunk[0]
    ok = True
    for threshold in THRESHOLDS:
        extra = ["--root", "%g,%g,%g" % tuple(root), "--quiet"]
        if threshold is not None:
            extra += ["--threshold", str(threshold)]
        name = "%s threshold %s" % (a.case, threshold if threshold is not None else "auto")
        out = os.path.join(a.work, "%s_%s.swc" % (a.case, threshold if threshold is not None else "auto"))
        r = tc.run_host(a.host, stack, out, 1, *extra)
        if r.returncode != 0:
            print("%s: the host failed: %s" % (name, r.stderr))
            return 1
        nodes = tc.read_swc(out)
        trees = tc.traced_trees(nodes)
        pts = tc.traced_points(nodes)
        kept = tc.near(truth_a, pts).mean() if len(pts) else 0.0
        taken = tc.near(truth_b, pts).mean() if len(pts) else 0.0
        good = len(trees) == 1 and kept >= KEEP and taken <= OTHER
        print("%-32s %d tree(s), rooted neuron kept %.3f (mark %.2f), neighbour taken %.3f (mark %.2f)%s" %
              (name, len(trees), kept, KEEP, taken, OTHER, "" if good else "  <-- FAILED"))
        ok &= good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
