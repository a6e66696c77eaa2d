#!/usr/bin/python3
"""The peer of bench_eval.py: the naive tracing pipeline a user can assemble from scikit-image.

usage: peer_eval.py STACK OUT.swc

Box smoothing (3 x 3 x 3 mean), a triangle threshold, `skeletonize_3d`, and the skeleton's voxels
as the trees' nodes: each connected piece of the skeleton (26-neighbours) one tree, every voxel's
parent the voxel it was first reached from in a breadth-first walk from the piece's first voxel
in scan order. Coordinates are x and y pixels and the plane index, as vastrel-trace writes them
with default options. Prints the seconds from reading the stack to the SWC written (the
modules' import left out) and the number of nodes.
"""
import collections
import sys
import time

import numpy as np


def naive_trace(vol):
    from scipy import ndimage
    from skimage.filters import threshold_triangle
    from skimage.morphology import skeletonize_3d
    smooth = ndimage.uniform_filter(vol.astype(np.float32), size=3)
    mask = smooth > threshold_triangle(smooth)
    skeleton = skeletonize_3d(mask) > 0
    points = [tuple(p) for p in np.argwhere(skeleton)]  # (z, y, x) in scan order
    ids = {p: i + 1 for i, p in enumerate(points)}
    parent = {}
    steps = [(dz, dy, dx) for dz in (-1, 0, 1) for dy in (-1, 0, 1) for dx in (-1, 0, 1) if (dz, dy, dx) != (0, 0, 0)]
    order = []
    for p in points:
        if p in parent:
            continue
        parent[p] = None
        queue = collections.deque([p])
        while queue:
            q = queue.popleft()
            order.append(q)
            for d in steps:
                n = (q[0] + d[0], q[1] + d[1], q[2] + d[2])
                if n in ids and n not in parent:
                    parent[n] = q
                    queue.append(n)
    return order, parent, ids


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    import tifffile
    start = time.perf_counter()
    vol = tifffile.imread(sys.argv[1])
    order, parent, ids = naive_trace(vol)
    with open(sys.argv[2], "w") as fp:
        for q in order:
            up = parent[q]
            fp.write("%d 2 %d %d %d 1 %d\n" % (ids[q], q[2], q[1], q[0], ids[up] if up is not None else -1))
    print("%.2f s, %d nodes" % (time.perf_counter() - start, len(order)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
