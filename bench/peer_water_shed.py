#!/usr/bin/python3
"""Times skimage.segmentation.watershed on the inputs of bench_water_shed.cpp and, given the path of
that program, prints the ratio of the two.

usage: peer_water_shed.py [build/release/bench/bench_water_shed]
The input: hash(i) mod 256 at voxel i of a 512 x 512 x 100 stack, then 1 or 2 passes of a
3 x 3 x 3 box mean with wrap-around borders, truncated to an integer. The peer computes the same
segmentation task: markers are the regional minima (its default with markers=None), connectivity
1 (6 neighbours) or 3 (26). The benchmark program runs in a temporary directory, because each build
writes "watershed.tif" into the working directory.
"""
import json
import os
import subprocess
import sys
import tempfile
import timeit

import numpy as np
from skimage.segmentation import watershed

from peer_stack_objlabel import D, H, W, vmix


def smoothed(passes):
    v = (vmix(np.arange(W * H * D, dtype=np.uint64)) % 256).astype(np.uint32).reshape(D, H, W)
    for _ in range(passes):
        v = np.roll(v, 1, 2) + v + np.roll(v, -1, 2)
        v = np.roll(v, 1, 1) + v + np.roll(v, -1, 1)
        v = (np.roll(v, 1, 0) + v + np.roll(v, -1, 0)) // 27
    return v.astype(np.uint8)


def main():
    ours = {}
    if len(sys.argv) > 1:
        binary = os.path.abspath(sys.argv[1])
        with tempfile.TemporaryDirectory() as tmp:
            out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=3",
                                  "--benchmark_report_aggregates_only=true"], capture_output=True, text=True,
                                 check=True, cwd=tmp).stdout
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                passes, conn = (int(a) for a in b["run_name"].split("/")[1:3])
                ours[(passes, conn)] = (b["real_time"], b["basins"])
    for passes in (1, 2):
        image = smoothed(passes)
        for conn, rank in ((6, 1), (26, 3)):
            labels = watershed(image, connectivity=rank)
            t = min(timeit.repeat(lambda: watershed(image, connectivity=rank), number=1, repeat=2))
            line = "passes %d, %2d-connected: skimage %d basins, %.0f ms" % (passes, conn, labels.max(), t * 1e3)
            if (passes, conn) in ours:
                ms, basins = ours[(passes, conn)]
                line += "; vastrel %d basins, %.0f ms, ratio %.3f" % (basins, ms, ms / (t * 1e3))
            print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
