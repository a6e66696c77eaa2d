#!/usr/bin/python3
"""A thick dim neuron over a clumpy tissue background, traced in more than one tree: the pieces of
the neuron apart from its largest tree are wide (fitted radius 2 pixels or more), and they must be
written all the same. The zoo's neuron (drawn with the seed of the case) with its tubes twice as
wide, 10 counts at its brightest over Poisson counts whose rate, 1.5 on average, rises and falls
by half over 6 pixels (2 planes along z).

  thick_tree_case.py --host HOST --work DIR CASE     CASE: seedN, the neuron drawn with seed N

The case is met when a tree other than the largest, of median radius at least WIDE pixels, lies
along the neuron (at least half its points within tree_case.TOL of its centre lines), and the
trace's recall of the neuron is at least RECALL. Exits 1 when it is not.
"""
import sys

import numpy as np
from scipy import ndimage

import tree_case as tc
import zoo_case as z

WIDE = 2.0
RECALL = 0.6


def tissue(rng, p, peak):
    f = ndimage.gaussian_filter(rng.normal(0.0, 1.0, p.shape), (2.0, 6.0, 6.0))
    rate = np.maximum(1.5 * (1.0 + 0.5 * f / f.std()), 0.05)
    return np.clip(rng.poisson(rate + peak * p), 0, 255).astype(np.uint8)


def build(seed):
    rng = np.random.default_rng(z.kind_seed("poisson_2", seed))
    nrn = z.neuron(rng)
    nrn.tubes = [(p, 2.0 * r, b) for p, r, b in nrn.tubes]
    return z.Stack("thick_seed%d" % seed, tissue(rng, z.profile([nrn]), 10.0), [nrn])


def judge(st, out):
    nodes = tc.read_swc(out)
    truth = tc.truth_points(st.neurons[0])
    # tc.read_swc gives id -> (x, y, z, parent); the radius is read here
    radius = {}
    for l in open(out):
        v = l.split()
        if v and not l.startswith("#"):
            radius[int(v[0])] = float(v[5])
    trees = {}
    for i in nodes:
        trees.setdefault(tc.tree_root(nodes, i), []).append(i)
    ranked = sorted(trees.values(), key=len, reverse=True)
    wide_kept = 0
    for k, ids in enumerate(ranked):
        pts = tc.resample([(np.array(nodes[i][:3]), np.array(nodes[nodes[i][3]][:3]))
                           for i in ids if nodes[i][3] in nodes]) if len(ids) > 1 else np.array([nodes[ids[0]][:3]])
        share = float(tc.near(pts, truth).mean())
        rad = float(np.median([radius[i] for i in ids]))
        print("tree %d: %d nodes, median radius %.2f, share near the neuron %.2f" % (k, len(ids), rad, share))
        if k > 0 and rad >= WIDE and share >= 0.5:
            wide_kept += 1
    f = z.figures(out, st.neurons)
    print("recall %.3f precision %s, wide pieces of the neuron written apart: %d" % (
        f["recall"] or 0.0, f["precision"], wide_kept))
    ok = wide_kept >= 1 and (f["recall"] or 0.0) >= RECALL
    return ok


def main():
    return z.case_main(r"seed(\d+)", lambda seed: build(int(seed)), judge)


if __name__ == "__main__":
    sys.exit(main())
