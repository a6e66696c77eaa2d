#!/usr/bin/python3
"""Neurons under an uneven background: synthetic stacks drawn as tree_case.py draws them, with a
broad glow added (scattered light, out-of-focus cells), traced by vastrel-trace and compared with
the known centre lines as tree_case.py compares them (trees per neuron, recall, precision).

  haze_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table. Prints the figures; exits 1 when a check fails.
"""
import os
import subprocess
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


def main():
    a = tc.case_args(CASES)
    if a is None:
        return 2
    import tifffile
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
    stack = os.path.join(a.work, a.case + ".tif")
    tifffile.imwrite(stack, vol)
    out = os.path.join(a.work, a.case + ".swc")
    r = subprocess.run([a.host, stack, "-o", out, "--voxel-size", "1,1,%d" % step], capture_output=True, text=True)
    print(r.stderr, end="")
    if r.returncode != 0:
        return 1
    ok, _ = tc.check_trace(a.case, out, neurons, marks)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
