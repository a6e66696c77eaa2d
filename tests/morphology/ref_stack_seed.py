"""Distance-maximum regions of a binary volume from scipy.ndimage and scikit-image.

usage: ref_stack_seed.py WIDTH HEIGHT DEPTH PLANEWISE INPUT LABELS REGIONS
                         [WEIGHT DTYPE KERNEL DISTANCE]
INPUT holds WIDTH*HEIGHT*DEPTH uint8 values (x fastest; nonzero is foreground). The squared
Euclidean distance to the background is taken on the mask padded by one background voxel on every
side (per plane when PLANEWISE is 1), saturated at 65534. Its regional maxima above 0
(skimage.morphology.local_maxima, 26-connectivity) are labelled with 26-connectivity.
LABELS receives one int32 per voxel (region number, 0 elsewhere); REGIONS five float64 per region
in label order: the centroid x, y, z, the least squared distance of a region voxel to it, and the
square root of the region's squared distance.

With a weight, the maxima are those of the squared distance times the weight smoothed by a
Gaussian of sigma 1, 1, 0.5 (x, y, z). WEIGHT holds the weight voxels of numpy type DTYPE; KERNEL
the 7x7x7 float32 kernel to smooth with, which is first checked against the Gaussian computed here
(exit status 3 when it differs). The smoothing is a correlation with zero borders in float32, the
terms added in kernel order (x fastest), and the product is rounded to float32 once; the maxima
must come out bit for bit, plateaus included. DISTANCE receives the squared distance as int32 per
voxel: a plateau of the product may join voxels of different distances, so a seed's value is read
there at the seed.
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


SIGMA = (1.0, 1.0, 0.5)
RADIUS = 3


def gaussian_kernel():
    r = np.arange(-RADIUS, RADIUS + 1, dtype=np.float64)
    z, y, x = np.meshgrid(r, r, r, indexing="ij")
    g = np.exp(-0.5 * ((x / SIGMA[0]) ** 2 + (y / SIGMA[1]) ** 2 + (z / SIGMA[2]) ** 2))
    return g / g.sum()


def smoothed(weight, kernel):
    d, h, w = weight.shape
    padded = np.pad(weight.astype(np.float32), RADIUS)
    acc = np.zeros(weight.shape, dtype=np.float32)
    n = 2 * RADIUS + 1
    for c in range(n):
        for b in range(n):
            for a in range(n):
                acc = acc + kernel[c, b, a] * padded[c:c + d, b:b + h, a:a + w]
    return acc


def main():
    w, h, d, planewise = (int(a) for a in sys.argv[1:5])
    mask = np.fromfile(sys.argv[5], dtype=np.uint8).reshape(d, h, w) != 0
    dist = squared_distance(mask, planewise)
    level = dist
    if len(sys.argv) > 8:
        weight = np.fromfile(sys.argv[8], dtype=np.dtype(sys.argv[9])).reshape(d, h, w)
        n = 2 * RADIUS + 1
        kernel = np.fromfile(sys.argv[10], dtype=np.float32).reshape(n, n, n)
        if not np.allclose(kernel, gaussian_kernel(), rtol=1e-5, atol=1e-9):
            print("the kernel is not the Gaussian of sigma", SIGMA, file=sys.stderr)
            sys.exit(3)
        level = (smoothed(weight, kernel).astype(np.float64) * dist).astype(np.float32)
        dist.astype(np.int32).tofile(sys.argv[11])
    peaks = local_maxima(level, connectivity=3, allow_borders=True) & (level > 0)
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
