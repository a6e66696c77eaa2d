#!/usr/bin/python3
"""Neurites passing one above the other, and a neuron's own branch climbing through the planes:
synthetic stacks drawn and compared as tree_case.py draws and compares them.

  depth_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table. The rooted neuron is a trunk running along x within the planes
with two branches; planes are 3 px apart and the point spread is 2.1 px along z. A row adds to it
either a neighbour's straight neurite crossing the trunk at an angle within the planes a few px
above it (the two blurs merge between them, and a chain may climb from one neurite to the other),
or a third branch of the rooted neuron itself that leaves the trunk climbing through the planes and
then runs on flat (its chain climbs as a chain onto a neighbour would, and must still be kept).
What each row guards:
  over60_6    a neighbour at 60 degrees 6 px above the trunk: joined to the rooted tree unless the
              chain's climb is cut and the hook across depths refused.
  over75_7    a neighbour at 75 degrees 7.5 px above: far enough apart that the trace keeps them
              apart without the rule too; a control that the rule keeps it so.
  climb6_12   the rooted neuron's own branch rising 6 px over its first 12 px across, at 45
  climb9_12   degrees to the trunk, and 9 px over 12 px: must stay joined to the trunk.
Each stack is traced with --root at the trunk's start at the automatic threshold and at one given
by hand, and with default options. Asserts, for every rooted run: one tree, at least KEEP of the
rooted neuron's centre lines traced and at least KEEP of its climbing branch's own lines, and at
most OTHER of the neighbour's (its points within 2 TOL of the rooted neuron left out); for the
default run, the same of the tree holding most of the rooted neuron.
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


def rooted_neuron(climb=None):
    """A trunk along x, gently winding in y, at depth 27 px, and two branches leaving it within
    the planes at 40 and 110 px. `climb` (rise, across, flat): a third branch leaving the trunk at
    80 px at 45 degrees, rising `rise` px over its first `across` px across, then `flat` px level.
    Returns the neuron, its trunk and the climbing branch's tube (None without one)."""
    a = tc.Neuron()
    xs = np.arange(10.0, 151.0)
    trunk = np.stack([xs, 80 + 5 * np.sin(xs / 25.0), 27 + 0.5 * np.sin(xs / 35.0)], axis=1)
    a.add(trunk, np.full(len(xs), 1.6), 1.0)
    a.add(tc.line(trunk[30], (60, 20, 26)), 1.2, 0.9, (0, 30))
    a.add(tc.line(trunk[100], (140, 140, 28)), 1.2, 0.9, (0, 100))
    if climb is None:
        return a, trunk, None
    rise, across, flat = climb
    d = np.array([1.0, -1.0, 0.0]) / math.sqrt(2.0)
    top = trunk[70] + across * d + np.array([0.0, 0.0, rise])
    pts = np.concatenate([tc.line(trunk[70], top), tc.line(top, top + flat * d)[1:]])
    return a, trunk, a.add(pts, 1.2, 0.9, (0, 70))


def neighbour(centre, angle):
    """A straight neurite within the planes through `centre` at `angle` degrees to x, across the
    box to 8 px from its faces."""
    d = np.array([math.cos(math.radians(angle)), math.sin(math.radians(angle)), 0.0])
    ts = [t for t in np.arange(-250.0, 250.0, 0.5)
          if ((centre + t * d)[:2] >= 8).all() and ((centre + t * d)[:2] <= np.array(BOX[:2]) - 9).all()]
    b = tc.Neuron()
    b.add(tc.line(centre + ts[0] * d, centre + ts[-1] * d), 1.6, 0.9)
    return b


# name: (neighbour: (angle in degrees, height above the trunk where they cross) or None,
#        climbing branch: (rise, across, flat) or None, seed)
CASES = {
    "over60_6": ((60.0, 6.0), None, 91),
    "over75_7": ((75.0, 7.5), None, 92),
    "climb6_12": (None, (6.0, 12.0, 25.0), 93),
    "climb9_12": (None, (9.0, 12.0, 25.0), 94),
}


def share(truth, pts):
    """The share of the true points `truth` within TOL of a traced point; 0 without any."""
    return tc.near(truth, pts).mean() if len(pts) and len(truth) else 0.0


def main():
    a = tc.case_args(CASES)
    if a is None:
        return 2
    crossing, climb, seed = CASES[a.case]
    rng = np.random.default_rng(seed)
    rooted, trunk, branch = rooted_neuron(climb)
    neurons = [rooted]
    if crossing is not None:
        angle, above = crossing
        neurons.append(neighbour(trunk[70] + np.array([0.0, 0.0, above]), angle))
    vol = tc.render(neurons, (BOX[2], BOX[1], BOX[0]), STEP, SIGMA, rng, peak=100.0)
    import tifffile
    stack = os.path.join(a.work, a.case + ".tif")
    tifffile.imwrite(stack, vol)
    truth_a = tc.truth_points(rooted)
    truth_b = np.zeros((0, 3))
    if crossing is not None:
        truth_b = tc.truth_points(neurons[1])
        truth_b = truth_b[cKDTree(truth_a).query(truth_b)[0] > 2 * tc.TOL]
    truth_c = None
    if branch is not None:
        # The climbing branch's own lines: its points within 2 TOL of the rest of the neuron left out.
        own, rest = tc.Neuron(), tc.Neuron()
        for k, tube in enumerate(rooted.tubes):
            (own if k == branch else rest).tubes.append(tube)
        truth_c = tc.truth_points(own)
        truth_c = truth_c[cKDTree(tc.truth_points(rest)).query(truth_c)[0] > 2 * tc.TOL]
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
            one = len(trees) == 1
            what = "%d tree(s), rooted neuron kept" % len(trees)
        else:
            # The tree holding most of the rooted neuron, and that tree not the neighbour's.
            pts = max((p for p, _ in trees.values()), key=lambda p: share(truth_a, p), default=np.zeros((0, 3)))
            one = True
            what = "%d tree(s), rooted neuron's tree holds" % len(trees)
        kept, taken = share(truth_a, pts), share(truth_b, pts)
        good = one and kept >= KEEP and taken <= OTHER
        line = "%-36s %s %.3f (mark %.2f)" % (name, what, kept, KEEP)
        if truth_c is not None:
            climbed = share(truth_c, pts)
            good &= climbed >= KEEP
            line += ", its climbing branch %.3f (mark %.2f)" % (climbed, KEEP)
        if crossing is not None:
            line += ", neighbour taken %.3f (mark %.2f)" % (taken, OTHER)
        print(line + ("" if good else "  <-- FAILED"))
        ok &= good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
