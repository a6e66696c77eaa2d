"""Distance-maximum regions of a binary volume from scipy.ndimage and scikit-image.

usage: ref_stack_seed.py WIDTH HEIGHT DEPTH PLANEWISE INPUT LABELS REGIONS
INPUT holds WIDTH*HEIGHT*DEPTH uint8 values (x fastest; nonzero is foreground). The squared
Euclidean distance to the background is taken on the mask padded by one background voxel on every
side (per plane when PLANEWISE is 1), saturated at 65534. Its regional maxima above 0
(skimage.morphology.local_maxima, 26-connectivity) are labelled with 26-connectivity.
LABELS receives one int32 per voxel (region number, 0 elsewhere); REGIONS five float64 per region
in label order: the centroid x, y, z, the least squared distance of a region voxel to it, and the
square root of the region's squared distance.
"""
import sys

import numpy as np
from scipy import ndimage
from skimage.morphology import local_maxima


def squared_distance(mask, planewise):
    if planewise:
        out = np.zeros(mask.shape, dtype=np.float64)
        for z in range(mask.shape[0]):
            out[z] = ndimage.distance_transform_edt(np.pad(mask[z], 1))[1:-1, 1:-1]
    else:
        out = ndimage.distance_transform_edt(np.pad(mask, 1))[1:-1, 1:-1, 1:-1]
    return np.minimum(np.rint(out * out), 65534).astype(np.int64)


def main():
    w, h, d, planewise = (int(a) for a in sys.argv[1:5])
    mask = np.fromfile(sys.argv[5], dtype=np.uint8).reshape(d, h, w) != 0
    dist = squared_distance(mask, planewise)
    peaks = local_maxima(dist, connectivity=3, allow_borders=True) & (dist > 0)
    labels, n = ndimage.label(peaks, structure=np.ones((3, 3, 3), dtype=bool))
    regions = np.zeros((n, 5), dtype=np.float64)
    for k in range(1, n + 1):
        zs, ys, xs = np.nonzero(labels == k)
        c = np.array([xs.mean(), ys.mean(), zs.mean()])
        d2 = (xs - c[0]) ** 2 + (ys - c[1]) ** 2 + (zs - c[2]) ** 2
        regions[k - 1] = [c[0], c[1], c[2], d2.min(), np.sqrt(dist[zs[0], ys[0], xs[0]])]
    labels.astype(np.int32).tofile(sys.argv[6])
    regions.tofile(sys.argv[7])


if __name__ == "__main__":
    main()
