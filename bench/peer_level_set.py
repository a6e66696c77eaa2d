#!/usr/bin/python3
"""Times skimage.morphology.max_tree on the input of bench_level_set.cpp and, given the path of that
program, prints the ratio of the two.

usage: peer_level_set.py [build/release/bench/bench_level_set]
The input is the stack of peer_water_shed.py after one pass of the box mean. max_tree builds the
same tree of upper level sets (one parent per voxel in place of vastrel's reshaped child lists);
connectivity 1 (6 neighbours) or 3 (26). The number of level sets is counted from its parent
array: the canonical voxels (the root, and every voxel whose value differs from its parent's).
"""
import json
import os
import subprocess
import sys
import time

import numpy as np
from skimage.morphology import max_tree

from peer_water_shed import smoothed


def main():
    ours = {}
    if len(sys.argv) > 1:
        out = subprocess.run([os.path.abspath(sys.argv[1]), "--benchmark_format=json", "--benchmark_repetitions=3",
                              "--benchmark_report_aggregates_only=true"], capture_output=True, text=True,
                             check=True).stdout
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                ours[int(b["run_name"].split("/")[1])] = (b["real_time"], b["sets"])
    image = smoothed(1)
    flat = image.ravel()
    for conn, rank in ((6, 1), (26, 3)):
        # One call: it takes minutes on this input.
        start = time.perf_counter()
        parent, _ = max_tree(image, connectivity=rank)
        t = time.perf_counter() - start
        p = parent.ravel()
        idx = np.arange(p.size)
        sets = int(np.count_nonzero((p == idx) | (flat[p] != flat)))
        line = "%2d-connected: skimage max_tree %d level sets, %.0f ms" % (conn, sets, t * 1e3)
        if conn in ours:
            ms, n = ours[conn]
            line += "; vastrel %d level sets, %.0f ms, ratio %.3f" % (n, ms, ms / (t * 1e3))
        print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
