#!/usr/bin/python3
"""Chains over the parts of a neuron where a tracer stops early or traces what is not neurite:
synthetic stacks drawn and compared as tree_case.py draws and compares them, each part's own
recall asserted besides the whole neuron's trees, recall and precision.

  chain_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table. Prints the figures; exits 1 when a check fails.
"""
import math
import os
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


def speck_row(rng):
    """A neurite running across the field and, 40 px beside it, a row of specks as bright: single
    voxels SPECK_GAP px apart, blurred as the neurite is. Each speck lights a few units of a chain
    fitted to it; between them the chain runs over the background."""
    box = (160, 100, 30)
    nrn = tc.Neuron()
    nrn.add(tc.line((10, 30, 15), (150, 34, 15)), 1.2)
    specks = tc.line((20, 70, 15), (140, 74, 15))[::SPECK_GAP]
    return box, [nrn], specks


# The distance between the specks of speck_row.
SPECK_GAP = 10


def speck_row_stack(rng, step, sigma):
    """speck_row's stack: the neurite and the specks blurred alike, their peaks the same height,
    over a background of 2 counts with Poisson noise."""
    box, neurons, specks = speck_row(rng)
    shape = (box[2], box[1], box[0])
    lit = tc.ndimage.gaussian_filter(tc.draw_tubes(neurons, shape), sigma[::-1], mode="constant")
    dots = np.zeros(shape)
    for x, y, z in np.round(specks).astype(int):
        dots[z, y, x] = 1.0
    dots = tc.ndimage.gaussian_filter(dots, sigma[::-1], mode="constant")
    vol = 80.0 * lit / lit.max() + 80.0 * dots / dots.max()
    return rng.poisson(2.0 + vol[::step]).clip(0, 255).astype(np.uint8), neurons


def glow_patch(rng):
    """A neurite running across the field and, 45 px beside it, 25 px below the neurite's plane, the
    glow of a cell out of focus: a Gaussian GLOW_SIGMA px wide across and three times that along z,
    brighter at its centre than the neurite, fading within the field across and standing at a third
    and two thirds of its peak at the top and bottom faces. The fit takes the glow for a neurite as
    wide as it, and a chain through it is lit as a line for no longer than it is wide, away from
    the faces."""
    box = (160, 110, 90)
    nrn = tc.Neuron()
    nrn.add(tc.line((10, 25, 30), (150, 29, 30)), 1.2)
    return box, [nrn], np.array([80.0, 75.0, 55.0])


# The spread of glow_patch's glow across, in px.
GLOW_SIGMA = 12.0


def glow_patch_stack(rng, step, sigma):
    """glow_patch's stack: the neurite blurred to a peak of 80 counts and the glow's 120 over a
    background of 10 counts, Poisson noise."""
    box, neurons, centre = glow_patch(rng)
    shape = (box[2], box[1], box[0])
    lit = tc.ndimage.gaussian_filter(tc.draw_tubes(neurons, shape), sigma[::-1], mode="constant")
    z, y, x = np.mgrid[0:shape[0], 0:shape[1], 0:shape[2]].astype(float)
    glow = np.exp(-((x - centre[0]) ** 2 + (y - centre[1]) ** 2) / (2 * GLOW_SIGMA ** 2)
                  - (z - centre[2]) ** 2 / (2 * (3 * GLOW_SIGMA) ** 2))
    vol = 10.0 + 80.0 * lit / lit.max() + 120.0 * glow
    return rng.poisson(vol[::step]).clip(0, 255).astype(np.uint8), neurons


def body_and_dim_arbor(rng):
    """A cell body (a tube of radius 6, 8 px long) with a branching arbor leaving it: drawn apart
    by black_stack, the body saturated and the neurites at 10 to 40 grey levels, each swinging
    between the two along its length."""
    box = (256, 256, 64)
    centre = np.array([40.0, 128.0, 32.0])
    nrn = tc.arbor(rng, box, tuple(centre + [6.0, 0.0, 0.0]), (1.0, 0.0, 0.0), 6)
    # Each neurite's brightness swings between a quarter and the whole over some 40 px.
    for k, (pts, radius, _) in enumerate(nrn.tubes):
        phase = rng.uniform(0.0, 2.0 * math.pi)
        swing = 0.625 + 0.375 * np.sin(phase + np.arange(len(pts)) * (2.0 * math.pi / 40.0))
        nrn.tubes[k] = (pts, radius, swing)
    nrn.tubes.insert(0, (tc.line(centre - [4, 0, 0], centre + [4, 0, 0]), np.full(9, 6.0), np.ones(9)))
    nrn.parent = [None] + [(0, 8) if p is None else (p[0] + 1, p[1]) for p in nrn.parent]
    return box, [nrn], [centre]


def black_stack(nrn, shape, step, sigma, rng):
    """A background-subtracted stack: the body blurred and clipped at 255, the neurites blurred
    and scaled so that the brightest lies 40 counts over black, Poisson noise, and every voxel
    whose expected value is under 2 counts set to 0."""
    body, arbor = tc.Neuron(), tc.Neuron()
    body.tubes, arbor.tubes = nrn.tubes[:1], nrn.tubes[1:]
    lit_body = tc.ndimage.gaussian_filter(tc.draw_tubes([body], shape), sigma[::-1], mode="constant")[::step]
    lit_arbor = tc.ndimage.gaussian_filter(tc.draw_tubes([arbor], shape), sigma[::-1], mode="constant")[::step]
    expected = 400.0 * lit_body / lit_body.max() + 40.0 * lit_arbor / lit_arbor.max()
    vol = np.clip(rng.poisson(expected), 0, 255)
    vol[expected < 2.0] = 0
    return vol.astype(np.uint8)


# name: (builder, plane step, point spread sigma (x, y, z), seed, (recall mark, precision mark),
#        the recall each tube of the neuron must reach (None: not checked), background, the haze's
#        brightness).
CASES = {
    "thin_branches": (thin_branches, 1, (0.7, 0.7, 0.7), 66, (0.9, 0.85), 0.8, 20.0, 0.0),
    "thin_branches_z3": (thin_branches, 3, (0.7, 0.7, 2.1), 62, (0.85, 0.85), 0.7, 20.0, 0.0),
    "hazy_arbor": (hazy_arbor, 1, (0.7, 0.7, 0.7), 63, (0.85, 0.9), None, 0.5, 0.02),
    # A row of specks beside a neurite: no chain is kept along it.
    "speck_row": (speck_row, 1, (0.8, 0.8, 1.2), 65, (0.9, 0.95), None, 2.0, 0.0),
    # An out-of-focus cell's glow beside a neurite, planes 3 px apart: no chain is kept across it.
    "glow_patch": (glow_patch, 3, (0.7, 0.7, 2.1), 67, (0.9, 0.95), None, 10.0, 0.0),
}

# name: (builder, plane step, point spread sigma (x, y, z), seed, (recall mark, precision mark), the
#        share of the neurites' centre lines to lie under the threshold). Traced with --threshold
#        at the level (on the host's smoothed copy: the 3 x 3 x 3 box mean taken twice) that leaves
#        that share of the arbor's centre lines off the foreground: their seeds go, but the chains
#        traced from the others must not end where the neurites leave the foreground, nor be cut
#        back from their ends as dim beside the body they leave.
HIGH = {
    "black_high_threshold": (body_and_dim_arbor, 1, (0.7, 0.7, 0.7), 71, (0.8, 0.9), 0.5),
}


def high_threshold(a):
    """A HIGH case: the stack traced with a threshold over most of its neurites."""
    import tifffile
    build, step, sigma, seed, marks, share = HIGH[a.case]
    rng = np.random.default_rng(seed)
    box, neurons, _ = build(rng)
    vol = black_stack(neurons[0], (box[2], box[1], box[0]), step, sigma, rng)
    zeros = float(np.mean(vol == 0))
    smooth = tc.ndimage.uniform_filter(tc.ndimage.uniform_filter(vol.astype(float), 3, mode="constant"), 3,
                                       mode="constant")
    arbor = tc.Neuron()
    arbor.tubes = neurons[0].tubes[1:]
    line = np.round(tc.truth_points(arbor)).astype(int)
    line = line[(line[:, 2] % step == 0)]
    along = smooth[line[:, 2] // step, line[:, 1], line[:, 0]]
    level = int(math.ceil(np.quantile(along, share)))
    print("%-12s %.4f of the voxels are 0, %d saturated; the threshold %d leaves %.2f of the arbor's "
          "centre lines off the foreground" % (a.case, zeros, int(np.sum(vol == 255)), level, np.mean(along <= level)))
    if zeros < 0.99:
        print("%-12s too few zeros  <-- FAILED" % a.case)
        return 1
    stack = os.path.join(a.work, a.case + ".tif")
    tifffile.imwrite(stack, vol)
    out = os.path.join(a.work, a.case + ".swc")
    r = tc.run_host(a.host, stack, out, step, "--threshold", str(level))
    print(r.stderr, end="")
    if r.returncode != 0:
        return 1
    ok, _ = tc.check_trace(a.case, out, neurons, marks)
    return 0 if ok else 1


def tube_recalls(out, nrn):
    """The share of each tube's centre line within TOL of the trace."""
    pts = tc.traced_points(tc.read_swc(out))
    return [tc.near(tc.resample(list(zip(p[:-1], p[1:]))), pts).mean() for p, _, _ in nrn.tubes]


def main():
    a = tc.case_args(CASES, HIGH)
    if a is None:
        return 2
    if a.case in HIGH:
        return high_threshold(a)
    build, step, sigma, seed, marks, tube_mark, background, cloud = CASES[a.case]
    rng = np.random.default_rng(seed)
    if build is speck_row:
        vol, neurons = speck_row_stack(rng, step, sigma)
    elif build is glow_patch:
        vol, neurons = glow_patch_stack(rng, step, sigma)
    else:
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
