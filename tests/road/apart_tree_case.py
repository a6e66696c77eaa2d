#!/usr/bin/python3
"""A short neurite apart from the zoo's neuron, plainly brighter than its background: wide and short
as a clump of haze is, but standing far over the field beside it, and it must be written.

  apart_tree_case.py --host HOST --work DIR CASE

CASE is KIND_seedN, the stack drawn with seed N:
  bright   a tube of radius 2.5 px, 20 px long, 40 counts at its brightest over Poisson 20: its own
           blurred flanks reach into the ring the field is read in;
  fill     a tube of radius 3 px, 24 px long, 60 counts over Poisson 40, lying across the edge of a
           zero-filled region (the stack right of x = 100 set to 0 but for the neurites): the blocks
           at the fill's edge would read as a wide spread;
  evenfill the same at 40 counts, as bright over the field as the field itself: it stands no
           more than a clump of haze does over its field;
  taper    a tube of radius 3 px, 24 px long, over Poisson 40, its brightness falling from 40
           counts to 12 and its radius to 1.8 px along it: faint and as uneven as a run of clumps,
           but over a field standing far clear of zero;
  halffill a tube of radius 3 px, 24 px long, over Poisson 40, running across the fill's edge, its
           half outside the fill at 40 counts and the half inside at 18: where most of the ring
           around it lies in the fill, there is no field to read it against;
  smooth   a tube of radius 3 px, 20 px long, 15 counts over read noise of level 1 and spread 2
           smoothed over 1.5 px (a field on the zero floor): faint, but even along its length.
The case is met when the trace's recall of the short neurite is at least RECALL (UNEVEN_RECALL for
one whose brightness falls along it: its dim part may fall under the threshold). Exits 1 when it is
not.
"""
import sys

import numpy as np
from scipy import ndimage

import tree_case as tc
import zoo_case as z

RECALL = 0.9
UNEVEN_RECALL = 0.6
# field, brightest counts, length, radius, zero fill, brightness along the tube (None: even)
KINDS = {"bright": ("P20", 40.0, 20.0, 2.5, False, None), "fill": ("P40", 60.0, 24.0, 3.0, True, None),
         "evenfill": ("P40", 40.0, 24.0, 3.0, True, None), "taper": ("P40", 40.0, 24.0, 3.0, False, "taper"),
         "halffill": ("P40", 40.0, 24.0, 3.0, True, "half"), "smooth": ("smooth", 15.0, 20.0, 3.0, False, None)}


def build(kind, seed):
    field, peak, length, radius, fill, along = KINDS[kind]
    rng = np.random.default_rng(9000 + seed)
    first = z.neuron(rng)
    while True:
        c = np.array([100 + rng.uniform(-4, 4), rng.uniform(20, 140), rng.uniform(30, 66)])
        # mostly along y, beside the fill's edge; a half-lit tube runs across it, its dim half inside
        d = rng.normal(0, 1, 3) * (np.array([1, 0.3, 0.1]) if along == "half" else np.array([0.3, 1, 0.1]))
        d /= np.linalg.norm(d)
        pts = tc.line(c - d * length / 2, c + d * length / 2)
        if np.min(np.linalg.norm(pts[:, None] - first.points()[None], axis=2)) > 20:
            break
    short = tc.Neuron()
    if along == "taper":
        short.add(pts, np.linspace(radius, 0.6 * radius, len(pts)), np.linspace(1.0, 0.3, len(pts)))
    elif along == "half":
        short.add(pts, radius, np.where(np.arange(len(pts)) < len(pts) // 2, 1.0, 0.45))
    else:
        short.add(pts, radius)
    p1, p2 = z.profile([first]), z.profile([short])
    if field == "smooth":
        noise = ndimage.gaussian_filter(rng.normal(0.0, 1.0, p1.shape), (0.5, 1.5, 1.5))
        vol = np.maximum(1.0 + 2.0 * noise / noise.std(), 0.0) + rng.poisson(100.0 * p1 + peak * p2)
    else:
        vol = rng.poisson(float(field[1:]) + 100.0 * p1 + peak * p2).astype(float)
    if fill:
        left = (np.arange(p1.shape[2]) < 100)[None, None, :]
        vol = np.where(left | (p1 > 0.15) | (p2 > 0.15), vol, 0)
    name = "%s_seed%d" % (kind, seed)
    return z.Stack(name, np.clip(np.rint(vol), 0, 255).astype(np.uint8), [first, short])


def judge(st, out):
    f = z.figures(out, [st.neurons[1]])
    print("recall of the short neurite %.3f (trees %d)" % (f["recall"] or 0.0, f["trees"]))
    kind = st.name.rsplit("_seed", 1)[0]
    ok = (f["recall"] or 0.0) >= (UNEVEN_RECALL if KINDS[kind][5] else RECALL)
    return ok


def main():
    return z.case_main(r"(%s)_seed(\d+)" % "|".join(KINDS), lambda kind, seed: build(kind, int(seed)), judge)


if __name__ == "__main__":
    sys.exit(main())
