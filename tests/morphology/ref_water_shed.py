"""Catchment basins of a volume from scikit-image, and the pixels whose basin is unambiguous.

usage: ref_water_shed.py WIDTH HEIGHT DEPTH CONNECTIVITY INPUT LABELS DOWNSTREAM
INPUT holds WIDTH*HEIGHT*DEPTH uint16 values (x fastest), all distinct. CONNECTIVITY is the
scipy/skimage rank (1: 4 or 6 neighbours, 2: 8, 3: 26). LABELS receives one int32 per voxel:
skimage.segmentation.watershed with the regional minima as markers. DOWNSTREAM receives one int32
per voxel: the marker label of the only regional minimum that strictly descending paths from the
voxel reach, or -1 when they reach more than one.
"""
import sys

import numpy as np
from scipy import ndimage
from skimage.segmentation import watershed


def main():
    w, h, d, rank = (int(a) for a in sys.argv[1:5])
    image = np.fromfile(sys.argv[5], dtype=np.uint16).reshape(d, h, w)
    if d == 1:
        image = image[0]
    labels = watershed(image, connectivity=rank)
    footprint = ndimage.generate_binary_structure(image.ndim, rank)
    offsets = [tuple(int(c) - 1 for c in idx) for idx in np.argwhere(footprint) if any(c != 1 for c in idx)]

    flat = image.ravel()
    shape = image.shape
    down = np.full(flat.size, -2, dtype=np.int64)
    for p in np.argsort(flat, kind="stable"):
        coord = np.unravel_index(p, shape)
        reached = set()
        lower = False
        for off in offsets:
            q = tuple(c + o for c, o in zip(coord, off))
            if all(0 <= c < s for c, s in zip(q, shape)):
                qi = np.ravel_multi_index(q, shape)
                if flat[qi] < flat[p]:
                    lower = True
                    reached.add(int(down[qi]))
        if not lower:
            down[p] = labels.ravel()[p]
        elif len(reached) == 1 and -1 not in reached:
            down[p] = reached.pop()
        else:
            down[p] = -1
    labels.astype(np.int32).tofile(sys.argv[6])
    down.astype(np.int32).tofile(sys.argv[7])


if __name__ == "__main__":
    main()
