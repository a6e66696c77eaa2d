#!/usr/bin/python3
"""Neurons on a black background: synthetic stacks as most public neuron stacks come, masked or
background-subtracted, so that almost every voxel is exactly 0. An arbor drawn as tree_case.py
draws it, its neurites dim (10 to 40 counts, with Poisson noise), everything outside their blur
set to 0, and a saturated cell body at the trunk's start. Traced by vastrel-trace with the
automatic threshold and compared with the known centre lines.

  black_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table. Asserts that at least 99 % of the voxels are 0 (the case is
what it says), that the automatic threshold lies below the dimmest neurite's level, and the
recall and precision at tree_case.py's TOL of all traced points against the centre lines (how
the pieces are connected is not this case's concern). Prints the figures; exits 1 when a check
fails.
"""
import re
import sys

import numpy as np

import tree_case as tc

BOX = (200, 200, 48)
DIM = 10.0     # the neurites' level at the edge of their blur that the mask keeps
BRIGHT = 40.0  # their crest


def black_stack(rng, step, body_radius, specks):
    """The arbor, its stack (planes `step` apart) on a black background, and the body's centre."""
    nrn = tc.arbor(rng, BOX, (20, 100, 24), (1.0, 0.0, 0.0), 8)
    shape = (BOX[2], BOX[1], BOX[0])
    profile = tc.draw_tubes([nrn], shape)
    profile = tc.ndimage.gaussian_filter(profile, (1.5, 0.7, 0.7), mode="constant")
    profile /= max(profile.max(), 1e-12)
    profile = profile[::step]
    # The mask a background subtraction leaves: the neurites' blur down to a fifth of the crest.
    lit = profile >= 0.2
    vol = np.where(lit, rng.poisson(DIM + (BRIGHT - DIM) * (profile - 0.2) / 0.8), 0.0)
    centre = nrn.tubes[0][0][0]
    zz, yy, xx = np.mgrid[0:shape[0]:step, 0:shape[1], 0:shape[2]].astype(float)
    body = (xx - centre[0]) ** 2 + (yy - centre[1]) ** 2 + (zz - centre[2]) ** 2 <= body_radius ** 2
    vol[body] = 255.0
    # Single saturated voxels (hot pixels) scattered over the field.
    for _ in range(specks):
        z, y, x = (int(rng.integers(n)) for n in vol.shape)
        vol[z, y, x] = 255.0
    return nrn, np.clip(vol, 0, 255).astype(np.uint8)


# name: (seed, planes apart, body radius, saturated specks, (recall mark, precision mark))
CASES = {
    "dim_arbor": (3, 1, 8.0, 0, (0.9, 0.85)),
    "dim_arbor_z3": (5, 3, 8.0, 0, (0.9, 0.85)),
    "dim_arbor_hot_pixels": (3, 1, 8.0, 40, (0.9, 0.85)),
}


def main():
    a = tc.case_args(CASES)
    if a is None:
        return 2
    seed, step, radius, specks, marks = CASES[a.case]
    nrn, vol = black_stack(np.random.default_rng(seed), step, radius, specks)
    zeros = float(np.mean(vol == 0))
    black = zeros >= 0.99
    print("%-20s %.4f of the voxels are 0%s" % (a.case, zeros, "" if black else "  <-- FAILED: not a black background"))
    traced = tc.trace_case(a, vol, step)
    if traced is None:
        return 1
    _, out, messages = traced
    found = re.search(r"^threshold: (\d+) \(auto\)", messages, re.M)
    below = found is not None and int(found.group(1)) < DIM
    print("%-20s automatic threshold %s, the dimmest neurite at %g%s" %
          (a.case, found.group(1) if found else "?", DIM, "" if below else "  <-- FAILED"))
    pts = tc.traced_points(tc.read_swc(out))
    truth = tc.truth_points(nrn)
    recall = tc.near(truth, pts).mean() if len(pts) else 0.0
    precision = tc.near(pts, truth).mean() if len(pts) else 0.0
    ok = recall >= marks[0] and precision >= marks[1]
    print("%-20s recall %.3f (mark %.2f), precision %.3f (mark %.2f)%s" %
          (a.case, recall, marks[0], precision, marks[1], "" if ok else "  <-- FAILED"))
    return 0 if black and below and ok else 1


if __name__ == "__main__":
    sys.exit(main())
