#!/usr/bin/python3
"""A neurite through the glow of a bright cell out of focus: a Gaussian glow BLOB_PEAK counts over
a background of BACKGROUND, BLOB_SPREAD px across and BLOB_DEPTH along z, centred below the
neurite's plane, whose brightest part the neurite crosses OFFSET px from the glow's axis. The
threshold stage levels the glow only in part (it is about as wide as the levelling's square): what
is left is a wide smooth dome, which the fit takes for a "neurite" as thick as the glow. The
neurite must be traced whole through it, in one tree; the glow alone leaves no chain.

  blob_case.py --host HOST --work DIR CASE

CASE is a name of the CASES table:
- through: a neurite from the left face to the right one, gently waving, through the glow, for
  each random seed and offset of the table: one tree with recall RECALL and precision PRECISION;
- through_bright: the same through a glow of BRIGHT_PEAK counts, whose chain is traced before
  the neurite's chains reach it: the neurite's chains must not stop at the mark the glow's chain
  left (the glow's segments are left out of it);
- through_open: the same, a seed whose neurite passes 8 px from the glow's axis, where the
  fitted slice is drawn aside most: it must be traced whole there too;
- alone: the glow with no neurite, for each seed: at most EMPTY_NODES nodes;
- wide: the zoo's branching neuron (zoo_case.neuron, 100 counts) under a glow that covers the
  whole field, WIDE_PEAK counts at the field's centre and WIDE_SPREAD px across, still some
  30 counts at the field's corners: the same marks for each seed. The square's levelling leaves
  the glow's top standing, and a threshold measured over that leftover stands over the neurites'
  fainter stretches once the glow is taken away whole;
- wide_alone: that glow with no neuron, for each seed: at most EMPTY_NODES nodes.
Stacks are 160 x 160 x 32 planes, planes 3 px apart (traced with --voxel-size 1,1,3). Exits 1 when
a check fails.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tree_case as tc  # noqa: E402
import zoo_case as zc  # noqa: E402

BOX = (160, 160, 96)  # x, y, z on the isotropic grid
STEP = 3
BACKGROUND = 10.0
NEURITE_PEAK = 100.0
BLOB_PEAK = 150.0
BRIGHT_PEAK = 200.0
BLOB_SPREAD = 18.0
BLOB_DEPTH = 40.0
BLOB_Z = 70.0
NEURITE_Z = 48.0
RECALL = 0.9
PRECISION = 0.95
EMPTY_NODES = 30
WIDE_PEAK = 80.0
WIDE_SPREAD = 60.0
WIDE_DEPTH = 60.0

# name: [(random seed, the neurite's offset from the glow's axis in px[, the glow's peak])], or
# seeds alone.
CASES = {
    "through": [(2, 8.0), (3, -6.0), (4, 10.0)],
    "through_bright": [(6, 12.0, BRIGHT_PEAK)],
    "through_open": [(1, 8.0)],
    "alone": [(1, None), (2, None)],
    "wide": [1, 2, 3],
    "wide_alone": [1, 2],
}


def neurite(rng, offset):
    """A neurite across the field at y = 80 + offset px, waving by a few px, its glow's axis at
    x = 70, y = 80."""
    x = np.arange(2.0, BOX[0] - 2.0, 1.0)
    phase = rng.uniform(0.0, 2 * np.pi)
    y = 80.0 + offset + 3.0 * np.sin(x / 25.0 + phase)
    z = NEURITE_Z + 2.0 * np.sin(x / 40.0 + phase)
    nrn = tc.Neuron()
    nrn.add(np.column_stack([x, y, z]), 1.8)
    return nrn


def stack(rng, neurons, peak=BLOB_PEAK, centre=(70.0, 80.0), spread=BLOB_SPREAD, depth=BLOB_DEPTH):
    """The neurons blurred as zoo_case draws them, 1 at their brightest, as NEURITE_PEAK counts over
    a Gaussian glow of `peak` counts around `centre` (x, y), `spread` px across and `depth` along
    z, centred at BLOB_Z; Poisson noise, sampled every STEP-th plane."""
    p = zc.profile(neurons)
    z, y, x = np.mgrid[0:BOX[2]:STEP, 0:BOX[1], 0:BOX[0]].astype(float)
    light = peak * np.exp(-((x - centre[0]) ** 2 + (y - centre[1]) ** 2) / (2 * spread ** 2) -
                          (z - BLOB_Z) ** 2 / (2 * depth ** 2))
    return np.clip(rng.poisson(BACKGROUND + light + NEURITE_PEAK * p), 0, 255).astype(np.uint8)


def main():
    a = tc.case_args(CASES)
    if a is None:
        return 2
    import tifffile
    ok = True
    for row in CASES[a.case]:
        seed, offset, peak = (tuple(row) + (BLOB_PEAK,))[:3] if isinstance(row, tuple) else (row, None, BLOB_PEAK)
        rng = np.random.default_rng(seed)
        name = "%s_%d" % (a.case, seed)
        tif = os.path.join(a.work, name + ".tif")
        if a.case.startswith("wide"):
            neurons = [zc.neuron(rng)] if a.case == "wide" else []
            vol = stack(rng, neurons, WIDE_PEAK, (80.0, 80.0), WIDE_SPREAD, WIDE_DEPTH)
        else:
            neurons = [] if offset is None else [neurite(rng, offset)]
            vol = stack(rng, neurons, peak)
        tifffile.imwrite(tif, vol)
        out = os.path.join(a.work, name + ".swc")
        r = tc.run_host(a.host, tif, out, STEP)
        if r.returncode != 0:
            print(r.stderr)
            ok = False
            continue
        if not neurons:
            n = len(tc.read_swc(out))
            good = n <= EMPTY_NODES
            print("%-12s glow alone: %d nodes (mark %d)%s" % (name, n, EMPTY_NODES, "" if good else "  <-- FAILED"))
            ok &= good
            continue
        good, _ = tc.check_trace(name, out, neurons, (RECALL, PRECISION))
        ok &= good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
