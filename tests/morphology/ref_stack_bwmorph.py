"""Binary morphology of a mask from scipy.ndimage, for the comparisons of ref_stack_bwmorph.cpp.

usage: ref_stack_bwmorph.py OP WIDTH HEIGHT DEPTH MASK ELEMENT|CONN OUT
MASK holds WIDTH*HEIGHT*DEPTH uint8 values (x fastest). ELEMENT holds int32 quadruples
(dx, dy, dz, value) of a structuring element; CONN is 4, 6, 8, 18 or 26. OUT receives one uint8
per voxel.
  hitmiss   1 where every element inside the volume finds its value (1 or 0): two erosions with
            the outside counted as a match (border_value=1)
  dilate    1 where the voxel or any voxel at voxel + offset is nonzero (binary_dilation with the
            element mirrored)
  fill      nonzero voxels and the holes of the CONN-connected background (binary_fill_holes;
            4 and 8 plane by plane, and a single plane has no z faces: it is filled in 2D with
            the in-plane part of CONN)
  boundary  nonzero voxels less the erosion by the 3 x 3 x 3 cube (outside counted as foreground)
"""
import sys

import numpy as np
from scipy import ndimage


def structures(element):
    r = int(np.abs(element[:, :3]).max()) if len(element) else 0
    hits = np.zeros((2 * r + 1,) * 3, dtype=bool)
    misses = np.zeros_like(hits)
    for dx, dy, dz, v in element:
        (hits if v == 1 else misses)[r + dz, r + dy, r + dx] = True
    return hits, misses


def main():
    op = sys.argv[1]
    w, h, d = (int(a) for a in sys.argv[2:5])
    mask = np.fromfile(sys.argv[5], dtype=np.uint8).reshape(d, h, w)
    if op in ("hitmiss", "dilate"):
        element = np.fromfile(sys.argv[6], dtype=np.int32).reshape(-1, 4)
        hits, misses = structures(element)
        if op == "hitmiss":
            out = np.ones(mask.shape, dtype=bool)
            if hits.any():
                out &= ndimage.binary_erosion(mask == 1, hits, border_value=1)
            if misses.any():
                out &= ndimage.binary_erosion(mask == 0, misses, border_value=1)
        else:
            out = ndimage.binary_dilation(mask != 0, hits[::-1, ::-1, ::-1]) | (mask != 0)
    elif op == "fill":
        conn = int(sys.argv[6])
        if conn in (4, 8) or d == 1:
            s = ndimage.generate_binary_structure(2, 1 if conn in (4, 6) else 2)
            out = np.stack([ndimage.binary_fill_holes(p != 0, structure=s) for p in mask])
        else:
            s = ndimage.generate_binary_structure(3, {6: 1, 18: 2, 26: 3}[conn])
            out = ndimage.binary_fill_holes(mask != 0, structure=s)
    elif op == "boundary":
        m = mask != 0
        out = m & ~ndimage.binary_erosion(m, np.ones((3, 3, 3), dtype=bool), border_value=1)
    else:
        raise SystemExit("unknown operation " + op)
    out.astype(np.uint8).tofile(sys.argv[7])


if __name__ == "__main__":
    main()
