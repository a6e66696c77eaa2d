#!/usr/bin/python3
"""Chains over the parts of a neuron where a tracer stops early or traces what is not neurite:
synthetic stacks drawn and compared as tree_case.py draws and compares them, each part's own
recall asserted besides the whole neuron's trees, recall and precision.

  chain_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table. Prints the figures; exits 1 when a check fails.
"""
import math
import sys

import numpy as np

import tree_case as tc


def thin_branches(rng):
    """A thick, bright trunk (radius 3.5) with branches leaving it at 50 to 80 degrees on either
    side, 25 to 40 px long, tapering from radius 2.4 to 0.9 and from 0.8 to 0.5 of the trunk's
    brightness. The distance to the background falls all the way from the trunk to a branch's tip:
    a branch holds no maximum of its own."""
    box = (200, 130, 40)
    trunk = tc.line((8, 65, 20), (192, 65, 20))
    nrn = tc.Neuron()
    nrn.add(trunk, 3.5)
    side = 1.0
    for at in range(30, 180, 30):
        ang = math.radians(rng.uniform(50.0, 80.0))
        length = rng.uniform(25.0, 40.0)
        d = np.array([math.cos(ang), side * math.sin(ang), rng.normal(0.0, 0.1)])
        k = int(np.argmin(np.abs(trunk[:, 0] - at)))
        branch = tc.line(trunk[k], trunk[k] + length * d / np.linalg.norm(d))
        nrn.add(branch, np.linspace(2.4, 0.9, len(branch)), np.linspace(0.8, 0.5, len(branch)), (0, k))
        side = -side
    return box, [nrn], [trunk[0]]


def hazy_arbor(rng):
    """A branching arbor in a dark stack (a background of half a count) over faint haze: a smooth
    random cloud (blobs of some 8 px) of up to 2 % of the neurites' brightness, over the half of
    the box the arbor's trunk starts in. The foreground threshold falls to a few counts, and the
    tracer, which fits slices to the shape of the signal rather than its level, goes on from the
    neurites into the haze's specks."""
    box = (160, 160, 48)
    nrn = tc.arbor(rng, box, (10, 80, 24), (1.0, 0.0, 0.0), 6)
    return box, [nrn], [nrn.tubes[0][0][0]]


def haze(rng, shape, step):
    """A cloud of values in 0..1 over the first half of the box along x, planes step apart."""
    cloud = tc.ndimage.gaussian_filter(rng.normal(0.0, 1.0, shape), 8.0)
    cloud = np.clip(cloud / max(cloud.max(), 1e-12), 0.0, 1.0)
    cloud[:, :, shape[2] // 2:] = 0.0
    return cloud[::step]


# name: (builder, plane step, point spread sigma (x, y, z), seed, (recall mark, precision mark),
#        the recall each tube of the neuron must reach (None: not checked), background, the haze's
#        brightness).
CASES = {
    "thin_branches": (thin_branches, 1, (0.7, 0.7, 0.7), 66, (0.9, 0.85), 0.8, 20.0, 0.0),
    "thin_branches_z3": (thin_branches, 3, (0.7, 0.7, 2.1), 62, (0.85, 0.85), 0.7, 20.0, 0.0),
    "hazy_arbor": (hazy_arbor, 1, (0.7, 0.7, 0.7), 63, (0.85, 0.9), None, 0.5, 0.02),
}


def tube_recalls(out, nrn):
    """The share of each tube's centre line within TOL of the trace."""
    pts = tc.traced_points(tc.read_swc(out))
    return [tc.near(tc.resample(list(zip(p[:-1], p[1:]))), pts).mean() for p, _, _ in nrn.tubes]


def main():
    a = tc.case_args(CASES)
    if a is None:
        return 2
    build, step, sigma, seed, marks, tube_mark, background, cloud = CASES[a.case]
    rng = np.random.default_rng(seed)
    box, neurons, roots = build(rng)
    vol = tc.render(neurons, (box[2], box[1], box[0]), step, sigma, rng, background=background)
    if cloud > 0.0:
        vol = np.clip(vol + rng.poisson(150.0 * cloud * haze(rng, (box[2], box[1], box[0]), step)), 0, 255)
        vol = vol.astype(np.uint8)
    traced = tc.trace_case(a, vol, step)
    if traced is None:
        return 1
    _, out, _ = traced
    ok, _ = tc.check_trace(a.case, out, neurons, marks)
    for k, recall in enumerate(tube_recalls(out, neurons[0]) if tube_mark is not None else []):
        good = recall >= tube_mark
        print("%-12s tube %d: recall %.3f (mark %.2f)%s" % (a.case, k, recall, tube_mark, "" if good else "  <-- FAILED"))
        ok &= good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
