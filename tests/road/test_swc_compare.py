"""The SWC comparison helper on trees whose agreement is known by hand."""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import swc_compare  # noqa: E402


def tree(*chains):
    """A tree of straight chains given as lists of points; each chain after the first hangs from
    the first point of its own list, which must be a node already given."""
    pos, parent = [], []
    for chain in chains:
        prev = -1
        for p in chain:
            for k, q in enumerate(pos):
                if np.allclose(q, p) and prev == -1:
                    prev = k
                    break
            else:
                pos.append(list(map(float, p)))
                parent.append(prev)
                prev = len(pos) - 1
    return np.array(pos), np.array(parent)


class SwcCompareTest(unittest.TestCase):
    def test_table(self):
        line10 = tree([(0, 0, 0), (10, 0, 0)])
        cases = [
            # (name, traced, truth, d, precision, recall)
            ("identical", line10, line10, 2.0, 1.0, 1.0),
            ("shifted within d", tree([(0, 1.5, 0), (10, 1.5, 0)]), line10, 2.0, 1.0, 1.0),
            ("shifted beyond d", tree([(0, 0, 3), (10, 0, 3)]), line10, 2.0, 0.0, 0.0),
            # Traced runs to 20: its points 0..20 within 2.5 of the truth are 0..12 (13 of 21).
            ("too long", tree([(0, 0, 0), (20, 0, 0)]), line10, 2.5, 13 / 21, 1.0),
            # Traced covers 0..4 of 0..10: truth points 0..6 are within 2.5 (7 of 11).
            ("too short", tree([(0, 0, 0), (4, 0, 0)]), line10, 2.5, 1.0, 7 / 11),
            # A missed side branch of length 10 from (5, 0, 0): the truth's points are 6 + 6 on the
            # trunk's two segments and 11 on the branch, whose first three (y 0, 1, 2) lie within
            # 2.5 of the trunk.
            ("missed branch", line10, tree([(0, 0, 0), (5, 0, 0), (10, 0, 0)], [(5, 0, 0), (5, 10, 0)]), 2.5,
             1.0, (12 + 3) / (6 + 6 + 11)),
            ("resampled nodes", tree([(0, 0, 0), (3, 0, 0), (7, 0, 0), (10, 0, 0)]), line10, 0.5, 1.0, 1.0),
        ]
        for name, traced, truth, d, p, r in cases:
            with self.subTest(name):
                gp, gr, gf = swc_compare.compare(traced, truth, d)
                self.assertAlmostEqual(p, gp, places=9)
                self.assertAlmostEqual(r, gr, places=9)
                self.assertAlmostEqual(2 * p * r / (p + r) if p + r else 0.0, gf, places=9)

    def test_reads_ids_out_of_order_and_comments(self):
        text = "# a comment\n\n3 3 10 0 0 1 2\n1 1 0 0 0 1 -1\n2 3 5 0 0 1 1\n"
        with tempfile.NamedTemporaryFile("w", suffix=".swc", delete=False) as f:
            f.write(text)
        try:
            pos, parent = swc_compare.read_swc(f.name)
        finally:
            os.remove(f.name)
        self.assertEqual([[10, 0, 0], [0, 0, 0], [5, 0, 0]], pos.tolist())
        self.assertEqual([2, -1, 1], parent.tolist())
        p, r, _ = swc_compare.compare((pos, parent), tree([(0, 0, 0), (10, 0, 0)]), 0.1)
        self.assertEqual((1.0, 1.0), (p, r))

    def test_distance_to_segments_against_brute_force(self):
        rng = np.random.default_rng(5)
        pts = rng.uniform(-5, 5, (300, 3))
        a = rng.uniform(-5, 5, (40, 3))
        b = a + rng.uniform(-2, 2, (40, 3))
        b[3] = a[3]  # a segment of length 0
        got = swc_compare.distance_to_segments(pts, a, b, chunk=37)
        ts = np.linspace(0, 1, 4001)
        for i in range(0, 300, 7):
            dense = a[:, None, :] + ts[None, :, None] * (b - a)[:, None, :]
            want = np.sqrt(((dense - pts[i]) ** 2).sum(-1)).min()
            self.assertLess(got[i], want + 1e-12)
            self.assertGreater(got[i], want - 2e-3)


if __name__ == "__main__":
    unittest.main()
