"""Skeleton of a binary volume by scikit-image, and the topology of volumes by scipy and skimage.

usage: ref_stack_bwthin.py WIDTH HEIGHT DEPTH INPUT THINNED SKELETON TOPOLOGY
INPUT and THINNED hold WIDTH*HEIGHT*DEPTH uint8 values (x fastest; nonzero is foreground).
SKELETON receives skimage.morphology.skeletonize_3d of INPUT as uint8 0/1 in the same layout.
TOPOLOGY receives int64 triples for INPUT, THINNED and SKELETON in that order: the number of
26-connected objects, of 6-connected background components with the outside counted as one
(the volume padded by one background voxel), and the Euler number in 26-connectivity.
"""
import sys

import numpy as np
from scipy import ndimage
from skimage.measure import euler_number
from skimage.morphology import skeletonize_3d


def topology(vol):
    objects = ndimage.label(vol, structure=np.ones((3, 3, 3), dtype=int))[1]
    background = ndimage.label(np.pad(vol == 0, 1, constant_values=True),
                               structure=ndimage.generate_binary_structure(3, 1))[1]
    return [objects, background, int(euler_number(np.pad(vol, 1), connectivity=3))]


def main():
    w, h, d = (int(a) for a in sys.argv[1:4])
    vol = np.fromfile(sys.argv[4], dtype=np.uint8).reshape(d, h, w) != 0
    thinned = np.fromfile(sys.argv[5], dtype=np.uint8).reshape(d, h, w) != 0
    skeleton = skeletonize_3d(vol.astype(np.uint8)) != 0
    skeleton.astype(np.uint8).tofile(sys.argv[6])
    np.array(topology(vol) + topology(thinned) + topology(skeleton), dtype=np.int64).tofile(sys.argv[7])


if __name__ == "__main__":
    main()
