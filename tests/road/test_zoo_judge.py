"""The zoo's judge (zoo_case.figures and zoo_case.misses) on traces laid out by hand beside neurons
whose centre lines are straight, so that what each trace meets is known without the tracer. The
judge counts points 1 px apart along the lines; the shares expected here are of lengths, met
within LENGTH."""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tree_case as tc  # noqa: E402
import zoo_case  # noqa: E402

LENGTH = 0.02


def straight(a, b):
    nrn = tc.Neuron()
    nrn.add(tc.line(a, b), 1.5)
    return nrn


def swc(path, *trees):
    """An SWC of trees, each a list of chains of points joined in order; each chain after a tree's
    first hangs from the node of that tree nearest its first point."""
    lines, k = [], 1
    for chains in trees:
        nodes = []
        for chain in chains:
            parent = -1
            if nodes:
                parent = nodes[int(np.argmin([np.linalg.norm(np.subtract(q, chain[0])) for _, q in nodes]))][0]
            for p in chain:
                lines.append("%d 3 %g %g %g 1 %d" % (k, p[0], p[1], p[2], parent))
                nodes.append((k, p))
                parent = k
                k += 1
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def run(label, traced, neurons, root=None):
    """The figures and misses of a trace `traced`: a list of trees, each a point list or a tuple of
    point lists (chains)."""
    traced = [t if isinstance(t, tuple) else (t,) for t in traced]
    stack = zoo_case.Stack(label, None, neurons, root)
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "trace.swc")
        swc(path, *traced)
        f = zoo_case.figures(path, neurons, root)
    return f, zoo_case.misses(f, stack, root is not None)


def pts(a, b):
    return [tuple(p) for p in tc.line(a, b)]


class ZooJudgeTest(unittest.TestCase):
    def test_one_neuron(self):
        line = [straight((0, 20, 10), (60, 20, 10))]
        cases = [
            # (name, traced trees, precision, recall, missed goals)
            ("the centre line itself", [pts((0, 20, 10), (60, 20, 10))], 1.0, 1.0, []),
            ("2 px aside", [pts((0, 22, 10), (60, 22, 10))], 1.0, 1.0, []),
            # The truth within 3 of 0..30: 33 of its 60.
            ("half of it", [pts((0, 20, 10), (30, 20, 10))], 1.0, 33 / 60, ["recall"]),
            # A second tree 20 px away, 20 long: 60 of the 80 traced near the truth.
            ("and a chain beside", [pts((0, 20, 10), (60, 20, 10)), pts((0, 40, 10), (20, 40, 10))],
             60 / 80, 1.0, ["precision", "trees"]),
            ("in two pieces", [pts((0, 20, 10), (28, 20, 10)), pts((32, 20, 10), (60, 20, 10))], 1.0, 1.0,
             ["trees"]),
            ("nothing", [], None, 0.0, ["precision", "recall", "trees"]),
        ]
        for name, traced, precision, recall, missed in cases:
            with self.subTest(name):
                f, miss = run(name, traced, line)
                if precision is None:
                    self.assertIsNone(f["precision"])
                else:
                    self.assertAlmostEqual(f["precision"], precision, delta=LENGTH)
                self.assertAlmostEqual(f["recall"], recall, delta=LENGTH)
                self.assertEqual([m.split()[0] for m in miss], missed)

    def test_background_only(self):
        for nodes, met in ((0, True), (30, True), (31, False)):
            with self.subTest(nodes=nodes):
                f, miss = run("empty", [[(k, 5.0, 5.0) for k in range(nodes)]] if nodes else [], [])
                self.assertEqual(f["nodes"], nodes)
                self.assertEqual(miss == [], met)

    def test_crossing_pair(self):
        # A along x and B along y cross at (30, 30); B's points within 6 px of A are left out of
        # what the rooted trace may hold of B.
        a, b = straight((0, 30, 10), (60, 30, 10)), straight((30, 0, 10), (30, 60, 10))
        root = (0, 30, 10 / 3)
        cases = [
            # (name, traced trees, rooted: kept, other, missed goals)
            ("the rooted neuron alone", [pts((0, 30, 10), (60, 30, 10))], 1.0, 0.0, []),
            ("and a stub of the other at the crossing",
             [(pts((0, 30, 10), (60, 30, 10)), pts((30, 31, 10), (30, 33, 10)))], 1.0, 0.0, []),
            ("both in one tree", [(pts((0, 30, 10), (60, 30, 10)), pts((30, 0, 10), (30, 60, 10)))], 1.0, 1.0,
             ["other"]),
            # The rooted neuron within 3 of 0..18: 21 of its 60.
            ("a third of the rooted neuron", [pts((0, 30, 10), (18, 30, 10))], 21 / 60, 0.0, ["kept"]),
        ]
        for name, traced, kept, other, missed in cases:
            with self.subTest(name):
                f, miss = run(name, traced, [a, b], root)
                self.assertAlmostEqual(f["keep"], kept, delta=LENGTH)
                self.assertAlmostEqual(f["other"], other, delta=LENGTH)
                self.assertEqual([m.split()[0] for m in miss], missed)

    def test_crossing_pair_unrooted(self):
        a, b = straight((0, 30, 10), (60, 30, 10)), straight((30, 0, 10), (30, 60, 10))
        apart = [pts((0, 30, 10), (60, 30, 10)), pts((30, 0, 10), (30, 60, 10))]
        f, miss = run("apart", apart, [a, b])
        self.assertEqual((f["trees"], f["held"], f["shared"], miss), (2, [1, 1], False, []))
        joined = [(pts((0, 30, 10), (60, 30, 10)), pts((30, 0, 10), (30, 60, 10)))]
        f, miss = run("joined", joined, [a, b])
        self.assertEqual((f["trees"], f["shared"]), (1, True))
        self.assertEqual([m.split()[0] for m in miss], ["trees"])


if __name__ == "__main__":
    unittest.main()
