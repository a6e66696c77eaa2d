#!/usr/bin/python3
"""A 16-bit stack whose neurites stand thousands of grey levels over the background connects as
the same data in 8 bits: the branching road stack, scaled by FACTOR into GREY16, is traced, and
its trace must be as many trees as the 8-bit stack's, and keep its recall against the true
centre lines. Gaps are judged on the darkest voxel of the brightest route between two chains,
which must be read from the image however bright the neurites are.

  bright_case.py --host HOST --work DIR CASE
CASE is a name of the FACTORS table. Exits 1 when a check fails.
"""
import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "support"))
import road_case  # noqa: E402
import swc_compare  # noqa: E402

BASE = "branching"
# name: the factor from the 8-bit grey levels to the 16-bit ones (255 x 257 = 65535).
FACTORS = {"x16": 16, "x160": 160, "x257": 257}


def trees(path):
    _, parents = swc_compare.read_swc(path)
    return int(np.sum(parents < 0))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case")
    args = ap.parse_args()
    if args.case not in FACTORS:
        print("unknown case " + args.case)
        return 2
    os.makedirs(args.work, exist_ok=True)
    vol, z_scale, truth = road_case.make_stack(BASE, args.work)
    results = []
    for name, data in (("grey", vol), (args.case, vol.astype(np.uint16) * FACTORS[args.case])):
        stack = os.path.join(args.work, name + ".tif")
        road_case.write_stack(data, "tifffile", stack, args)
        out = os.path.join(args.work, name + ".swc")
        road_case.trace(args, stack, out, z_scale)
        p, r, _ = swc_compare.compare(swc_compare.read_swc(out), swc_compare.read_swc(truth), 2.0)
        results.append((trees(out), p, r))
        print("%-6s %d trees, precision %.3f recall %.3f" % (name, *results[-1]))
    (t8, _, r8), (t16, p16, r16) = results
    ok = t16 == t8 and r16 >= r8 - 0.05 and p16 >= 0.9
    print("%s: %d trees against %d in 8 bits, recall %.3f against %.3f%s" %
          (args.case, t16, t8, r16, r8, "" if ok else "  <-- FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
