#!/usr/bin/python3
"""Neurons under an uneven background: synthetic stacks drawn as tree_case.py draws them, with a
broad glow added (scattered light, out-of-focus cells), traced by vastrel-trace and compared with
the known centre lines as tree_case.py compares them (trees per neuron, recall, precision).

  haze_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table. Prints the figures; exits 1 when a check fails.
"""
import os
import sys

import numpy as np

import tree_case as tc

BOX = (200, 200, 48)


def arbor_and_neurite(rng):
    """A branching arbor from the left face and an unbranched neurite of another cell running
    across the field from the right, never within 30 px of the arbor."""
    a = tc.arbor(rng, BOX, (10, 100, 24), (1.0, 0.0, 0.0), 8)
    while True:
        path = tc.smooth_path(rng, (190, 15, 12), (-0.4, 1.0, 0.05), 170, 0.04, BOX, 6)
        gap = np.min(np.linalg.norm(path[:, None, :] - a.points()[None], axis=2))
        if len(path) > 120 and gap >= 30.0:
            break
    b = tc.Neuron()
    b.add(path, 1.3, 0.7)
    return [a, b]


def glow(shape_zyx, step, centre, sigma, height):
    """A Gaussian glow across x and y, the same in every plane: `height` counts at `centre`."""
    _, h, w = shape_zyx
    yy, xx = np.mgrid[0:h, 0:w]
    g = height * np.exp(-((xx - centre[0]) ** 2 + (yy - centre[1]) ** 2) / (2.0 * sigma ** 2))
    return np.broadcast_to(g, (len(range(0, shape_zyx[0], step)), h, w))


# name: (seed, the neurites' peak over the background, the glow's height over the background of
#        20 counts, (recall mark, precision mark)). The glow, 50 px wide, is centred over the
#        arbor's middle: the arbor's trunk and half its branches lie under it. In the dim arbor the
#        thin branches rise 30 to 50 counts over the background, less than the glow does.
CASES = {
    "glow_arbor": (1, 150.0, 60.0, (0.85, 0.9)),
    "dim_arbor_in_glow": (1, 90.0, 60.0, (0.8, 0.9)),
}

# name: (seed, the neurites' peak over the background, the columns [x0, x1) of the lit field, the
#        rest of each plane with no light at all (zeros, as registration, stitching or a mask fills
#        the field), recall mark). No
#        glow: the black band must not pull the level the threshold stands on down to its zeros
#        (the lit field would then pass for a glow, be levelled, and its edge by the band traced),
#        so the threshold is the one of the same stack without the band, and the neurites in the
#        lit field are traced.
DARK = {
    "dark_band": (1, 150.0, (60, 200), 0.9),
    "dim_dark_band": (1, 60.0, (60, 200), 0.85),
    # A lit stripe between two black bands, narrower than the square the background is measured
    # over: no part of it is out of the bands' reach.
    "lit_stripe": (1, 60.0, (70, 130), 0.85),
}


# The least precision of a trace beside black bands.
PRECISION = 0.9
# Cases whose precision stays below PRECISION, with the reason: the case fails when it reaches
# the mark, so that it leaves this table.
KNOWN_BELOW = {}


def lit_only(nrn, band):
    """The neuron's tubes cut to their points at least TOL inside the lit columns `band`."""
    lit = tc.Neuron()
    for pts, r, b in nrn.tubes:
        keep = (pts[:, 0] >= band[0] + tc.TOL) & (pts[:, 0] < band[1] - tc.TOL)
        if keep.sum() >= 2:
            lit.add(pts[keep], r[keep], b[keep])
    return lit


def main():
    a = tc.case_args(CASES, DARK)
    if a is None:
        return 2
    import tifffile
    band = None
    if a.case in DARK:
        seed, peak, band, mark = DARK[a.case]
        height = 0.0
    else:
        seed, peak, height, marks = CASES[a.case]
    rng = np.random.default_rng(seed)
    neurons = arbor_and_neurite(rng)
    shape = (BOX[2], BOX[1], BOX[0])
    step = 3
    vol = tc.draw_tubes(neurons, shape)
    vol = tc.ndimage.gaussian_filter(vol, (2.1, 0.7, 0.7), mode="constant")
    vol /= max(vol.max(), 1e-12)
    vol = vol[::step]
    vol = rng.poisson(20.0 + peak * vol + glow(shape, step, (110, 100), 50.0, height))
    vol = np.clip(vol, 0, 255).astype(np.uint8)
    lit_field = vol.copy()
    if band is not None:
        vol[:, :, :band[0]] = 0
        vol[:, :, band[1]:] = 0
    traced = tc.trace_case(a, vol, step)
    if traced is None:
        return 1
    _, out, messages = traced
    if band is None:
        ok, _ = tc.check_trace(a.case, out, neurons, marks)
        return 0 if ok else 1
    # The same stack lit to its face: its threshold is the one the banded stack must keep.
    whole = os.path.join(a.work, a.case + "_whole.tif")
    tifffile.imwrite(whole, lit_field)
    w = tc.run_host(a.host, whole, os.path.join(a.work, a.case + "_whole.swc"), step)
    level = [l.split()[1] for l in messages.splitlines() if l.startswith("threshold:")]
    level_whole = [l.split()[1] for l in w.stderr.splitlines() if l.startswith("threshold:")]
    same = w.returncode == 0 and len(level) == 1 and level == level_whole
    print("%-12s threshold %s beside the black band, %s without it%s" %
          (a.case, level, level_whole, "" if same else "  <-- FAILED"))
    pts = tc.traced_points(tc.read_swc(out))
    truth = np.vstack([tc.truth_points(lit_only(n, band)) for n in neurons])
    recall = tc.near(truth, pts).mean() if len(pts) else 0.0
    # Traced points away from every neurite: the lit field's background taken for foreground.
    precision = tc.near(pts, np.vstack([tc.truth_points(n) for n in neurons])).mean() if len(pts) else 0.0
    known = KNOWN_BELOW.get(a.case)
    good = recall >= mark and (precision < PRECISION if known else precision >= PRECISION)
    print("%-12s recall %.3f of the centre lines in the lit field (mark %.2f), precision %.3f (mark %.2f)%s" %
          (a.case, recall, mark, precision, PRECISION, "" if good else "  <-- FAILED"))
    if known:
        print("%-12s precision known below its mark: %s" % (a.case, known))
    return 0 if same and good else 1


if __name__ == "__main__":
    sys.exit(main())
