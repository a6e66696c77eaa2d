"""Squared Euclidean distances of a binary volume from scipy.ndimage.distance_transform_edt.

usage: ref_stack_bwdist.py WIDTH HEIGHT DEPTH MASK BARE PADDED
MASK holds WIDTH*HEIGHT*DEPTH uint8 values (x fastest, nonzero is foreground). BARE receives, as
int64 per voxel, the squared distance to the nearest zero voxel, computed as integers from scipy's
nearest-background indices; PADDED the same with the volume padded by one background voxel on
every side (numpy.pad), cropped back.
"""
import sys

import numpy as np
from scipy import ndimage


def squared_distances(mask):
    indices = ndimage.distance_transform_edt(mask, return_distances=False, return_indices=True)
    grid = np.indices(mask.shape)
    return ((indices.astype(np.int64) - grid) ** 2).sum(axis=0)


def main():
    w, h, d = (int(a) for a in sys.argv[1:4])
    mask = np.fromfile(sys.argv[4], dtype=np.uint8).reshape(d, h, w) != 0
    squared_distances(mask).astype(np.int64).tofile(sys.argv[5])
    squared_distances(np.pad(mask, 1))[1:-1, 1:-1, 1:-1].astype(np.int64).tofile(sys.argv[6])


if __name__ == "__main__":
    main()
