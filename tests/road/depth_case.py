#!/usr/bin/python3
"""A neighbour's neurite passing over a rooted neuron's trunk a few planes above it: synthetic
stacks drawn and compared as tree_case.py draws and compares them.

  depth_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table: the angle within the planes at which the neighbour's straight
neurite crosses the rooted trunk, and how far above the trunk it passes there (4.5 to 7.5 px with
planes 3 px apart and a point spread of 2.1 px along z: the two blurs merge between them, and a
chain may climb from one neurite to the other). The rooted neuron is a trunk running along x within
the planes with two branches. Each stack is traced with --root at the trunk's start at the
automatic threshold and at one given by hand, and with default options. Asserts, for every rooted
run: one tree, at least KEEP of the rooted neuron's centre lines traced, and at most OTHER of the
neighbour's (its points within 2 TOL of the rooted neuron left out); for the default run, the rooted
neuron's centre lines traced at least KEEP in one tree.
Prints the figures; exits 1 when a check fails.
"""
import math
import os
import sys

import numpy as np
from scipy.spatial import cKDTree

import tree_case as tc

BOX = (160, 160, 60)
STEP = 3
SIGMA = (0.7, 0.7, 2.1)
KEEP = 0.9
OTHER = 0.05
THRESHOLDS = (None, 40)  # background 20 with Poisson noise, neurites some 100 over it at their crest


def rooted_neuron():
    """A trunk along x, gently winding in y, at depth 27 px, and two branches leaving it within
    the planes at 40 and 110 px."""
    a = tc.Neuron()
    xs = np.arange(10.0, 151.0)
    trunk = np.stack([xs, 80 + 5 * np.sin(xs / 25.0), 27 + 0.5 * np.sin(xs / 35.0)], axis=1)
    a.add(trunk, np.full(len(xs), 1.6), 1.0)
    a.add(tc.line(trunk[30], (60, 20, 26)), 1.2, 0.9, (0, 30))
    a.add(tc.line(trunk[100], (140, 140, 28)), 1.2, 0.9, (0, 100))
    return a, trunk


def neighbour(centre, angle):
    """A straight neurite within the planes through `centre` at `angle` degrees to x, across the
    box to 8 px from its faces."""
    d = np.array([math.cos(math.radians(angle)), math.sin(math.radians(angle)), 0.0])
    ts = [t for t in np.arange(-250.0, 250.0, 0.5)
          if ((centre + t * d)[:2] >= 8).all() and ((centre + t * d)[:2] <= np.array(BOX[:2]) - 9).all()]
    b = tc.Neuron()
    b.add(tc.line(centre + ts[0] * d, centre + ts[-1] * d), 1.6, 0.9)
    return b


# name: (angle in degrees, height above the trunk where they cross, seed)
CASES = {
    "over60_6": (60.0, 6.0, 91),
    "over75_7": (75.0, 7.5, 92),
}


def main():
    a = tc.case_args(CASES)
    if a is None:
        return 2
    angle, above, seed = CASES[a.case]
    rng = np.random.default_rng(seed)
    rooted, trunk = rooted_neuron()
    centre = trunk[70] + np.array([0.0, 0.0, above])
    other = neighbour(centre, angle)
    vol = tc.render([rooted, other], (BOX[2], BOX[1], BOX[0]), STEP, SIGMA, rng, peak=100.0)
    import tifffile
    stack = os.path.join(a.work, a.case + ".tif")
    tifffile.imwrite(stack, vol)
    truth_a = tc.truth_points(rooted)
    truth_b = tc.truth_points(other)
    truth_b = truth_b[cKDTree(truth_a).query(truth_b)[0] > 2 * tc.TOL]
    root = trunk[0]
    ok = True
    runs = [(t, True) for t in THRESHOLDS] + [(None, False)]
    for threshold, rooted_run in runs:
        extra = ["--quiet"]
        if rooted_run:
            extra += ["--root", "%g,%g,%g" % (root[0], root[1], root[2] / STEP)]
        if threshold is not None:
            extra += ["--threshold", str(threshold)]
        label = "%s threshold %s" % ("rooted" if rooted_run else "default", threshold or "auto")
        name = "%s %s" % (a.case, label)
        out = os.path.join(a.work, "%s_%s.swc" % (a.case, label.replace(" ", "_")))
        r = tc.run_host(a.host, stack, out, STEP, *extra)
        if r.returncode != 0:
            print("%s: the host failed: %s" % (name, r.stderr))
            return 1
        nodes = tc.read_swc(out)
        trees = tc.traced_trees(nodes)
        if rooted_run:
            pts = tc.traced_points(nodes)
            kept = tc.near(truth_a, pts).mean() if len(pts) else 0.0
            taken = tc.near(truth_b, pts).mean() if len(pts) else 0.0
            good = len(trees) == 1 and kept >= KEEP and taken <= OTHER
            print("%-36s %d tree(s), rooted neuron kept %.3f (mark %.2f), neighbour taken %.3f (mark %.2f)%s" %
                  (name, len(trees), kept, KEEP, taken, OTHER, "" if good else "  <-- FAILED"))
        else:
            # The rooted neuron whole in one tree, and that tree not the neighbour's.
            best_kept, best_taken = 0.0, 0.0
            for pts, _ in trees.values():
                kept = tc.near(truth_a, pts).mean() if len(pts) else 0.0
                if kept > best_kept:
                    best_kept, best_taken = kept, tc.near(truth_b, pts).mean() if len(pts) else 0.0
            good = best_kept >= KEEP and best_taken <= OTHER
            print("%-36s %d tree(s), rooted neuron's tree holds %.3f of it (mark %.2f) and %.3f of the neighbour"
                  " (mark %.2f)%s" % (name, len(trees), best_kept, KEEP, best_taken, OTHER, "" if good else "  <-- FAILED"))
        ok &= good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
