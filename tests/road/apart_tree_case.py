#!/usr/bin/python3
"""A short neurite apart from the zoo's neuron, plainly brighter than its background: wide and short
as a clump of haze is, but standing far over the field beside it, and it must be written.

  apart_tree_case.py --host HOST --work DIR CASE

CASE is KIND_seedN, the stack drawn with seed N:
  bright  a tube of radius 2.5 px, 20 px long, 40 counts at its brightest over Poisson 20: its own
          blurred flanks reach into the ring the field is read in;
  fill    a tube of radius 3 px, 24 px long, 60 counts over Poisson 40, lying across the edge of a
          zero-filled region (the stack right of x = 100 set to 0 but for the neurites): the blocks
          at the fill's edge would read as a wide spread;
  dimfill the same at 50 counts: the neurite's blurred flanks, 6 to 8 px from its axis, are lit
          by a few counts over the field, and on the fill's side they are all the fill has left,
          so a ring read there takes them for the field's spread;
  evenfill the same at 40 counts, as bright over the field as the field itself: it stands no
          more than a clump of haze does over its field, but its brightness holds along its length.
The case is met when the trace's recall of the short neurite is at least RECALL. Exits 1 when it
is not.
"""
import argparse
import os
import re
import sys

import numpy as np

import tree_case as tc
import zoo_case as z

RECALL = 0.9
KINDS = {"bright": (20.0, 40.0, 20.0, 2.5, False), "fill": (40.0, 60.0, 24.0, 3.0, True),
         "dimfill": (40.0, 50.0, 24.0, 3.0, True), "evenfill": (40.0, 40.0, 24.0, 3.0, True)}


def build(kind, seed):
    level, peak, length, radius, fill = KINDS[kind]
    rng = np.random.default_rng(9000 + seed)
    first = z.neuron(rng)
    while True:
        c = np.array([100 + rng.uniform(-4, 4), rng.uniform(20, 140), rng.uniform(30, 66)])
        d = rng.normal(0, 1, 3) * np.array([0.3, 1, 0.1])
        d /= np.linalg.norm(d)
        pts = tc.line(c - d * length / 2, c + d * length / 2)
        if np.min(np.linalg.norm(pts[:, None] - first.points()[None], axis=2)) > 20:
            break
    short = tc.Neuron()
    short.add(pts, radius)
    p1, p2 = z.profile([first]), z.profile([short])
    vol = rng.poisson(level + 100.0 * p1 + peak * p2).astype(float)
    if fill:
        left = (np.arange(p1.shape[2]) < 100)[None, None, :]
        vol = np.where(left | (p1 > 0.15) | (p2 > 0.15), vol, 0)
    name = "%s_seed%d" % (kind, seed)
    return z.Stack(name, np.clip(np.rint(vol), 0, 255).astype(np.uint8), [first, short])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case")
    a = ap.parse_args()
    m = re.fullmatch(r"(bright|fill|dimfill|evenfill)_seed(\d+)", a.case)
    if not m:
        print("unknown case " + a.case)
        return 2
    os.makedirs(a.work, exist_ok=True)
    st = build(m.group(1), int(m.group(2)))
    tif = z.write_stack(st, a.work)
    out = os.path.join(a.work, st.name + ".swc")
    r = tc.run_host(a.host, tif, out, z.STEP)
    print(r.stderr, end="")
    if r.returncode != 0:
        print("host failed")
        return 1
    f = z.figures(out, [st.neurons[1]])
    print("recall of the short neurite %.3f (trees %d)" % (f["recall"] or 0.0, f["trees"]))
    ok = (f["recall"] or 0.0) >= RECALL
    print("met" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
