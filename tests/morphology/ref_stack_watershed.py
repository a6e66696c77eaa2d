"""Seeded watershed from scikit-image, flooding from bright to dark.

usage: ref_stack_watershed.py WIDTH HEIGHT DEPTH CONN MIN_LEVEL IMAGE SEEDS LABELS
IMAGE holds WIDTH*HEIGHT*DEPTH uint16 values, SEEDS as many uint8 seed-mask codes (x fastest):
0 free, 1..244 a seed of that label, 245..255 never flooded. The negated image is flooded from the
seeds (skimage.segmentation.watershed with markers; connectivity 1, 2, 3 for CONN 6, 18, 26)
within the voxels that are seeds, or free with a value of at least MIN_LEVEL.
LABELS receives one uint8 label per voxel (0 where nothing flooded).
"""
import sys

import numpy as np
from skimage.segmentation import watershed


def main():
    w, h, d, conn, min_level = (int(a) for a in sys.argv[1:6])
    image = np.fromfile(sys.argv[6], dtype=np.uint16).reshape(d, h, w).astype(np.int64)
    codes = np.fromfile(sys.argv[7], dtype=np.uint8).reshape(d, h, w)
    seeds = (codes >= 1) & (codes <= 244)
    markers = np.where(seeds, codes, 0).astype(np.int32)
    allowed = seeds | ((codes == 0) & (image >= min_level))
    connectivity = {6: 1, 18: 2, 26: 3}[conn]
    labels = watershed(-image, markers=markers, connectivity=connectivity, mask=allowed)
    labels.astype(np.uint8).tofile(sys.argv[8])


if __name__ == "__main__":
    main()
