#!/usr/bin/python3
"""A cell body with its neurites beside another neuron's neurite: synthetic stacks drawn and
compared as tree_case.py draws and compares them.

  body_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table. The body is a bright blob (a tube of radius 7, 8 px long) with
four neurites leaving it; another neuron's neurite passes about one body radius from the body's
surface, below it or beside it, where the body's blur is as bright as that neurite. Planes are 3
times further apart than pixels and blurred 3 times longer along z than across. A long body (a
tube of radius 6, 30 px long) has neurites leaving its sides far from its centre; thin neurites
leave a body alone. Asserts one tree
per neuron, never one tree holding both, recall and precision marks, and that --root at the body's
centre keeps only its neuron, every neurite of it.
Prints the figures; exits 1 when a check fails.
"""
import math
import os
import sys

import numpy as np

import tree_case as tc

BOX = (200, 200, 48)
CENTRE = np.array([100.0, 100.0, 24.0])
BODY_RADIUS = 7.0
CLEAR = 10.0  # the body's own neurites keep this far from the other neuron's


def distance_to_segment(pts, a, b):
    ab = b - a
    t = np.clip((pts - a) @ ab / (ab @ ab), 0.0, 1.0)
    return np.linalg.norm(pts - (a + t[:, None] * ab), axis=1)


def body_neuron(rng, headings, passing):
    """The body and a neurite leaving it at each heading (degrees within the plane), none coming
    within CLEAR of the segment `passing`."""
    nrn = tc.Neuron()
    nrn.add(tc.line(CENTRE - [4, 0, 0], CENTRE + [4, 0, 0]), BODY_RADIUS)
    for heading in headings:
        for _ in range(200):
            ang = math.radians(heading + rng.uniform(-15.0, 15.0))
            d = np.array([math.cos(ang), math.sin(ang), rng.uniform(-0.15, 0.15)])
            p = tc.smooth_path(rng, CENTRE + 6 * d, d, 80, 0.06, BOX, 6)
            if len(p) > 40 and distance_to_segment(p, *passing).min() >= CLEAR and tc.sharpest_turn(p) < 60.0:
                break
        else:
            raise RuntimeError("no neurite clear of the passing one")
        nrn.add(p, np.linspace(1.8, 1.2, len(p)), 1.0, (0, 4))
    return nrn


def passing_neuron(a, b):
    nrn = tc.Neuron()
    nrn.add(tc.line(a, b), 1.4, 0.8)
    return nrn


def below(rng):
    """The other neurite passes 12 px below the body's centre and 8 px aside, along x: about one
    body radius from its surface, in the body's blur along z."""
    a, b = np.array([10.0, 108.0, 36.0]), np.array([190.0, 112.0, 37.0])
    return BOX, [body_neuron(rng, (0, 90, 180, 270), (a, b)), passing_neuron(a, b)], [CENTRE]


def beside(rng):
    """The other neurite passes within the body's plane, 14 px beside its centre along x: one body
    radius from its surface. The body's neurites leave away from it."""
    a, b = np.array([10.0, 114.0, 25.0]), np.array([190.0, 116.0, 26.0])
    return BOX, [body_neuron(rng, (0, 180, 225, 270), (a, b)), passing_neuron(a, b)], [CENTRE]


def elongated(rng):
    """A long body (a tube of radius 6, 30 px long, at 30 degrees within the plane) with a neurite
    leaving each end and one leaving each side 10 px from its middle: those point into the body,
    not at its centre."""
    ang = math.radians(30.0)
    u, v = np.array([math.cos(ang), math.sin(ang), 0.0]), np.array([-math.sin(ang), math.cos(ang), 0.0])
    nrn = tc.Neuron()
    nrn.add(tc.line(CENTRE - 15 * u, CENTRE + 15 * u), 6.0)
    nrn.add(tc.line(CENTRE + 20 * u, CENTRE + 85 * u), 1.6, 1.0, (0, 30))
    nrn.add(tc.line(CENTRE - 20 * u, CENTRE - 85 * u), 1.6, 1.0, (0, 0))
    nrn.add(tc.line(CENTRE + 10 * u + 6 * v, CENTRE + 10 * u + 70 * v), 1.4, 0.8, (0, 25))
    nrn.add(tc.line(CENTRE - 10 * u - 6 * v, CENTRE - 10 * u - 70 * v), 1.4, 0.8, (0, 5))
    return BOX, [nrn], [CENTRE]


def thin(rng):
    """The body with four thin neurites (radius 1.2, as bright as the body) leaving it along the
    plane's axes: near the body they stand over its blur by less than their own brightness."""
    nrn = tc.Neuron()
    nrn.add(tc.line(CENTRE - [4, 0, 0], CENTRE + [4, 0, 0]), BODY_RADIUS)
    for heading in (10, 100, 190, 280):
        ang = math.radians(heading)
        d = np.array([math.cos(ang), math.sin(ang), 0.02])
        nrn.add(tc.line(CENTRE + 6 * d, CENTRE + 85 * d), 1.2, 1.0, (0, 4))
    return BOX, [nrn], [CENTRE]


# name: (builder, plane step, point spread sigma (x, y, z), seed, (recall mark, precision mark)).
CASES = {
    "below": (below, 3, (0.7, 0.7, 2.1), 61, (0.8, 0.85)),
    "beside": (beside, 3, (0.7, 0.7, 2.1), 62, (0.8, 0.85)),
    "elongated": (elongated, 3, (0.7, 0.7, 2.1), 63, (0.8, 0.85)),
    "thin": (thin, 3, (0.7, 0.7, 2.1), 64, (0.8, 0.85)),
}


def main():
    a = tc.case_args(CASES)
    if a is None:
        return 2
    build, step, sigma, seed, marks = CASES[a.case]
    rng = np.random.default_rng(seed)
    box, neurons, roots = build(rng)
    traced = tc.trace_case(a, tc.render(neurons, (box[2], box[1], box[0]), step, sigma, rng), step)
    if traced is None:
        return 1
    stack, out, _ = traced
    ok, _ = tc.check_trace(a.case, out, neurons, marks)
    root = roots[0]
    out_root = os.path.join(a.work, a.case + "_root.swc")
    arg = "%g,%g,%g" % (root[0], root[1], root[2] / step)
    r = tc.run_host(a.host, stack, out_root, step, "--root", arg, "--quiet")
    if r.returncode != 0:
        print(r.stderr)
        return 1
    good, nodes = tc.check_trace("%s --root" % a.case, out_root, neurons, marks, only=0)
    # Every neurite leaving the body stays in the rooted tree.
    pts = tc.traced_points(nodes)
    for k, (p, _, _) in enumerate(neurons[0].tubes[1:]):
        share = tc.near(p, pts).mean()
        kept = share >= 0.6
        print("%-12s --root: neurite %d, %.3f of it traced%s" % (a.case, k, share, "" if kept else "  <-- FAILED"))
        good &= kept
    tops = [i for i, v in nodes.items() if v[3] not in nodes]
    near_root = bool(nodes) and np.linalg.norm(np.array(nodes[min(nodes)][:3]) - root) <= BODY_RADIUS
    root_ok = len(tops) == 1 and near_root
    print("%-12s --root %s: %d tree(s), the first line %s%s" %
          (a.case, arg, len(tops), "in the body" if root_ok else "elsewhere", "" if root_ok else "  <-- FAILED"))
    return 0 if ok and good and root_ok else 1


if __name__ == "__main__":
    sys.exit(main())
