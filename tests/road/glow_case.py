#!/usr/bin/python3
"""Neurites inside a faint glow: a masked (black) stack whose neurites lie in the glow that
deconvolution or a cell out of focus leaves, a few counts over 0, so that the foreground at the
automatic threshold (one grey level over 0) is the glow's whole breadth rather than each neurite's
own. A seed's distance to that foreground's edge is the glow's width, not the neurite's; each
neurite must be traced all the same.

  glow_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table:
- pair: a long neurite across the field and a shorter one beside it, GAP px apart and about
  parallel, in a Gaussian glow of spread GLOW_SPREAD px across (three times that along z) and
  GLOW_PEAK counts at its centre, Poisson noise; the shorter neurite lies wholly inside the glow.
  Every stack of the table (lengths and random seeds) must give each neurite one tree of its own
  with recall RECALL and the trace precision PRECISION;
- alone: the glow with no neurite: at most EMPTY_NODES nodes.
Stacks are 96 x 96 x 16 planes, planes 3 px apart (traced with --voxel-size 1,1,3). Exits 1 when
a check fails.
"""
import os
import sys

import numpy as np
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tree_case as tc  # noqa: E402

BOX = (96, 96, 48)  # x, y, z on the isotropic grid
STEP = 3
SIGMA = (0.7, 0.7, 2.1)
GLOW_PEAK = 4.5
GLOW_SPREAD = 12.0
GAP = 10.0
RECALL = 0.9
PRECISION = 0.95
EMPTY_NODES = 30

# name: [(length of the shorter neurite, random seed)], or None for the glow alone.
CASES = {
    "pair": [(30, 0), (30, 1), (30, 2), (50, 0), (50, 1), (50, 2)],
    "alone": None,
}


def glow(rng):
    z, y, x = np.mgrid[0:BOX[2]:STEP, 0:BOX[1], 0:BOX[0]].astype(float)
    cx, cy, cz = BOX[0] / 2, BOX[1] / 2, BOX[2] / 2
    rate = GLOW_PEAK * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * GLOW_SPREAD ** 2) -
                              (z - cz) ** 2 / (2 * (3 * GLOW_SPREAD) ** 2))
    return rng.poisson(rate)


def pair(length):
    """The long neurite from face to face and the shorter one GAP px beside it, each its own
    neuron."""
    cx, cy, cz = BOX[0] / 2, BOX[1] / 2, BOX[2] / 2
    short, long_ = tc.Neuron(), tc.Neuron()
    short.add(tc.line((cx - length / 2, cy, cz), (cx + length / 2, cy + 2, cz + 1)), 1.0)
    long_.add(tc.line((5, cy - GAP, cz), (BOX[0] - 6, cy - GAP, cz + 3)), 1.0)
    return [short, long_]


def stack(rng, neurons):
    """The neurons blurred and sampled every STEP-th plane, as counts of up to 255 where their
    blur stands at an eighth of the crest or more (0 elsewhere), over the glow."""
    vol = ndimage.gaussian_filter(tc.draw_tubes(neurons, BOX[::-1]), SIGMA[::-1], mode="constant")
    vol = (vol / max(vol.max(), 1e-12))[::STEP]
    lit = np.where(vol >= 0.12, rng.poisson(255.0 * vol), 0)
    return np.clip(np.maximum(glow(rng), lit), 0, 255).astype(np.uint8)


def main():
    a = tc.case_args(CASES)
    if a is None:
        return 2
    import tifffile
    ok = True
    if CASES[a.case] is None:
        tif = os.path.join(a.work, "glow.tif")
        tifffile.imwrite(tif, stack(np.random.default_rng(7), []))
        out = os.path.join(a.work, "glow.swc")
        r = tc.run_host(a.host, tif, out, STEP)
        n = len(tc.read_swc(out)) if r.returncode == 0 else None
        ok = n is not None and n <= EMPTY_NODES
        print("glow alone: %s nodes (mark %d)%s" % (n, EMPTY_NODES, "" if ok else "  <-- FAILED"))
        return 0 if ok else 1
    for length, seed in CASES[a.case]:
        name = "%s_%d_%d" % (a.case, length, seed)
        neurons = pair(length)
        tif = os.path.join(a.work, name + ".tif")
        tifffile.imwrite(tif, stack(np.random.default_rng(seed), neurons))
        out = os.path.join(a.work, name + ".swc")
        r = tc.run_host(a.host, tif, out, STEP)
        if r.returncode != 0:
            print(r.stderr)
            ok = False
            continue
        good, _ = tc.check_trace(name, out, neurons, (RECALL, PRECISION))
        ok &= good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
