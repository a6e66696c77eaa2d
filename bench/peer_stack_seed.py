#!/usr/bin/python3
"""Times the seed search of bench_stack_seed.cpp in scipy and scikit-image and, given the path of
that program, prints the ratio of the two.

usage: peer_stack_seed.py [build/release/bench/bench_stack_seed]
The pipeline: the squared Euclidean distance of the mask padded by one background voxel
(ndimage.distance_transform_edt), rounded and saturated at 65534; its regional maxima above 0
(skimage.morphology.local_maxima, 26-connectivity); their 26-connected regions (ndimage.label);
in each, the voxel nearest the region's centroid (ndimage.center_of_mass and a per-region arg
min). Prints seeds and ms for each, and the ratio vastrel / scipy.
"""
import json
import subprocess
import sys
import timeit

import numpy as np
from scipy import ndimage
from skimage.morphology import local_maxima

from peer_stack_objlabel import balls


def seeds(mask):
    dist = ndimage.distance_transform_edt(np.pad(mask, 1))[1:-1, 1:-1, 1:-1]
    dist = np.minimum(np.rint(dist * dist), 65534).astype(np.uint16)
    peaks = local_maxima(dist, connectivity=3, allow_borders=True) & (dist > 0)
    labels, n = ndimage.label(peaks, structure=np.ones((3, 3, 3), dtype=bool))
    centres = np.array(ndimage.center_of_mass(peaks, labels, range(1, n + 1)))
    idx = np.nonzero(labels)
    lab = labels[idx] - 1
    pos = np.stack(idx, axis=1).astype(np.float64)
    d2 = ((pos - centres[lab]) ** 2).sum(1)
    order = np.lexsort((d2, lab))
    first = order[np.r_[0, np.nonzero(np.diff(lab[order]))[0] + 1]]
    return pos[first], np.sqrt(dist[tuple(idx[k][first] for k in range(3))])


def main():
    mask = balls()
    t = min(timeit.repeat(lambda: seeds(mask), number=1, repeat=3))
    n = len(seeds(mask)[0])
    print("scipy/skimage: %d seeds, %.1f ms" % (n, t * 1e3))
    if len(sys.argv) > 1:
        out = subprocess.run([sys.argv[1], "--benchmark_format=json", "--benchmark_repetitions=3",
                              "--benchmark_report_aggregates_only=true"], capture_output=True, text=True,
                             check=True).stdout
        runs = [b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"]
        ms = runs[0]["real_time"]
        print("vastrel: %d seeds, %.1f ms, ratio %.3f" % (runs[0]["seeds"], ms, ms / (t * 1e3)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
