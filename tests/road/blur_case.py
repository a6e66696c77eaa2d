#!/usr/bin/python3
"""Neurites under a blur much longer along z than across, as in a confocal stack with planes 3
times further apart than pixels: drawn and compared as tree_case.py draws and compares them, with
the trace's stretches along z measured besides the trees, recall and precision.

  blur_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table. Prints the figures; exits 1 when a check fails.
"""
import math
import os
import subprocess
import sys

import numpy as np

import tree_case as tc


def across(rng):
    """Three neurites running across the stack, each in one plane and winding gently in x and y
    (radius 1.2 to 2, brightness 0.6 to 1): the blur reaches several planes above and below each,
    where the tracer may step down along z."""
    box = (180, 150, 48)
    neurons = []
    for k, y0 in enumerate((30.0, 75.0, 120.0)):
        xs = np.arange(10.0, 170.0, 1.0)
        ys = y0 + 6.0 * np.sin(2 * math.pi * xs / 90.0 + rng.uniform(0.0, 2 * math.pi))
        zs = np.full_like(xs, rng.uniform(18.0, 30.0))
        nrn = tc.Neuron()
        nrn.add(np.stack([xs, ys, zs], axis=1), rng.uniform(1.2, 2.0), rng.uniform(0.6, 1.0))
        neurons.append(nrn)
    return box, neurons, [n.tubes[0][0][0] for n in neurons]


def crossing(rng):
    """Two neurites crossing over each other 5 planes (15 px) apart, at right angles and at 40
    degrees, the upper one brighter: both traced, neither joined to the other through the blur
    between them."""
    box = (160, 160, 54)
    a = tc.line((10, 80, 20), (150, 80, 20))
    ang = math.radians(rng.choice([40.0, 90.0]))
    d = np.array([math.cos(ang), math.sin(ang), 0.0])
    b = tc.line(np.array([80, 80, 35]) - 70 * d, np.array([80, 80, 35]) + 70 * d)
    first, second = tc.Neuron(), tc.Neuron()
    first.add(a, 1.8, 1.0)
    second.add(b, 1.5, 0.6)
    return box, [first, second], [a[0], b[0]]


def render(neurons, shape, step, sigma, tail, rng, background=20.0, peak=150.0, saturate=1.0):
    """As tree_case.render, with a point spread of a core (sigma) and a wide tail along z (a share
    tail[0] of the light, spread tail[1] along z and sigma across), as an objective's spread has;
    the brightest neurites reach `saturate` times the stack's top before it clips them."""
    vol = tc.draw_tubes(neurons, shape)
    core = tc.ndimage.gaussian_filter(vol, sigma[::-1], mode="constant")
    wide = tc.ndimage.gaussian_filter(vol, (tail[1], sigma[1], sigma[0]), mode="constant")
    out = (1.0 - tail[0]) * core / max(core.max(), 1e-12) + tail[0] * wide / max(wide.max(), 1e-12)
    out = out[::step] * saturate / max(out.max(), 1e-12)
    return np.clip(rng.poisson(background + peak * np.minimum(out, 1.0)), 0, 255).astype(np.uint8)


# name: (builder, plane step, point spread sigma (x, y, z), its tail along z (share, sigma), the
# brightest neurite over the stack's top, seed, (recall mark, precision mark)).
CASES = {
    "across_z3": (across, 3, (0.7, 0.7, 3.5), (0.0, 1.0), 1.0, 71, (0.9, 0.9)),
    "across_z3_tail": (across, 3, (0.7, 0.7, 3.0), (0.4, 9.0), 2.0, 73, (0.9, 0.9)),
    "crossing_z3": (crossing, 3, (0.7, 0.7, 3.5), (0.0, 1.0), 1.0, 72, (0.9, 0.9)),
    "crossing_z3_tail": (crossing, 3, (0.7, 0.7, 3.0), (0.4, 9.0), 2.0, 75, (0.9, 0.9)),
}

# A traced stretch lies along z where it runs at least this far (units of x) within ALONG_ANGLE of
# the z axis; none may, since every neurite runs across.
ALONG_SPAN = 6.0
ALONG_ANGLE = math.radians(30.0)


def along_z(nodes):
    """The longest span in z of an unbranched run of edges each within ALONG_ANGLE of the z axis."""
    children = {}
    for i, (_, _, _, p) in nodes.items():
        children.setdefault(p, []).append(i)
    longest = 0.0
    for i, (x, y, z, p) in nodes.items():
        # Runs start at a node whose edge to its parent is not steep.
        def steep(j):
            q = nodes[j][3]
            if q not in nodes:
                return False
            d = np.array(nodes[j][:3]) - np.array(nodes[q][:3])
            n = np.linalg.norm(d)
            return n > 0 and abs(d[2]) >= n * math.cos(ALONG_ANGLE)
        if steep(i):
            continue
        stack = [(c, z, z) for c in children.get(i, [])]
        while stack:
            j, lo, hi = stack.pop()
            if not steep(j):
                continue
            zj = nodes[j][2]
            lo, hi = min(lo, zj), max(hi, zj)
            longest = max(longest, hi - lo)
            stack.extend((c, lo, hi) for c in children.get(j, []))
    return longest


def main():
    a = tc.case_args(CASES)
    if a is None:
        return 2
    import tifffile
    build, step, sigma, tail, saturate, seed, marks = CASES[a.case]
    rng = np.random.default_rng(seed)
    box, neurons, _ = build(rng)
    vol = render(neurons, (box[2], box[1], box[0]), step, sigma, tail, rng, saturate=saturate)
    stack = os.path.join(a.work, a.case + ".tif")
    tifffile.imwrite(stack, vol)
    ok = True
    for what, extra in (("voxel size", ["--voxel-size", "1,1,%d" % step]), ("default", [])):
        out = os.path.join(a.work, "%s_%s.swc" % (a.case, extra[0][2:] if extra else "default"))
        r = subprocess.run([a.host, stack, "-o", out, *extra], capture_output=True, text=True)
        print(r.stderr, end="")
        if r.returncode != 0:
            return 1
        nodes = tc.read_swc(out)
        if not extra:
            # Without a voxel size the trace is in planes: z back to units of x.
            nodes = {i: (x, y, z * step, p) for i, (x, y, z, p) in nodes.items()}
            scaled = out[:-4] + "_scaled.swc"
            with open(scaled, "w") as f:
                for i, (x, y, z, p) in sorted(nodes.items()):
                    f.write("%d 2 %.3f %.3f %.3f 1 %d\n" % (i, x, y, z, p))
            out = scaled
        good, _ = tc.check_trace("%s (%s)" % (a.case, what), out, neurons, marks)
        span = along_z(nodes)
        flat = span < ALONG_SPAN
        print("%-12s (%s): longest stretch along z %.1f (mark < %g)%s" %
              (a.case, what, span, ALONG_SPAN, "" if flat else "  <-- FAILED"))
        ok &= good and flat
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
