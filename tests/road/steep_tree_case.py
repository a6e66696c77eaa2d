#!/usr/bin/python3
"""A thin dim neurite diving steeply through the planes, apart from the zoo's neuron, over smoothed
read noise: it is traced as a tree of its own that runs down through the planes, as a run of haze
clumps may, but it is a thin tube (radius 1.2 px, 50 px long, 20 counts at its brightest over a
level of 1 whose noise of spread 2 is smoothed 1.5 px across and half a plane along z), and it must
be written.

  steep_tree_case.py --host HOST --work DIR CASE     CASE: seedN, the stack drawn with seed N

The case is met when the trace's recall of the diving neurite is at least RECALL. Exits 1 when it
is not.
"""
import sys

import numpy as np
from scipy import ndimage

import tree_case as tc
import zoo_case as z

RECALL = 0.9


def diving(rng, avoid):
    """A straight tube 50 px long whose span along z is over three times its span across, 20 px
    or more from every point of `avoid`."""
    while True:
        c = np.array([rng.uniform(25, 135), rng.uniform(25, 135), rng.uniform(30, 66)])
        a = rng.normal(0.0, 1.0, 2)
        d = np.array([0.3 * a[0] / np.linalg.norm(a), 0.3 * a[1] / np.linalg.norm(a), 1.0])
        d /= np.linalg.norm(d)
        ends = (c - 25.0 * d, c + 25.0 * d)
        if (np.minimum(*ends) < 6).any() or (np.maximum(*ends) > np.array([153, 153, 89])).any():
            continue
        pts = tc.line(*ends)
        if np.min(np.linalg.norm(pts[:, None] - avoid[None], axis=2)) > 20.0:
            nrn = tc.Neuron()
            nrn.add(pts, 1.2)
            return nrn


def build(seed):
    rng = np.random.default_rng(z.kind_seed("poisson_2", seed))
    first = z.neuron(rng)
    dive = diving(rng, first.points())
    p1, p2 = z.profile([first]), z.profile([dive])
    noise = ndimage.gaussian_filter(rng.normal(0.0, 1.0, p1.shape), (0.5, 1.5, 1.5))
    vol = 1.0 + 2.0 * noise / noise.std() + rng.poisson(20.0 * p1 + 20.0 * p2)
    return z.Stack("steep_seed%d" % seed, np.clip(np.rint(vol), 0, 255).astype(np.uint8), [first, dive])


def judge(st, out):
    f = z.figures(out, [st.neurons[1]])
    print("recall of the diving neurite %.3f (trees %d)" % (f["recall"] or 0.0, f["trees"]))
    ok = (f["recall"] or 0.0) >= RECALL
    return ok


def main():
    return z.case_main(r"seed(\d+)", lambda seed: build(int(seed)), judge)


if __name__ == "__main__":
    sys.exit(main())
