"""Regions of a labelled image from scipy.ndimage: what the contour of each region must give.

usage: ref_contour_lib.py WIDTH HEIGHT CONN BRIGHT INPUT OUTPUT
INPUT holds WIDTH*HEIGHT uint8 values (x fastest). CONN is 4 or 8. For every comparison (0: at
most, 1: equal, 2: at least) and every level from 0 to the largest value, every connected
component (scipy.ndimage.label in CONN) of the pixels that compare true gives, on OUTPUT, a line
  R cmp level seed size area min_x max_x min_y max_y centre bright
with seed the component's first pixel in raster order, size its pixel count, and for the component with its holes
filled (binary_fill_holes with the other connectivity for the background): its pixel count, the
bounding box from find_objects, center_of_mass rounded as int(c + 0.5) per axis, as the index
y * WIDTH + x, and the same centre over its pixels of value >= BRIGHT (-1 when none). Then
  H n a0 b0 a1 b1 ...   the horizontal runs of the filled component, [first, one past last)
  V n a0 b0 ...         its vertical runs in transposed indices x * HEIGHT + y
"""
import sys

import numpy as np
from scipy import ndimage


def runs(mask, stride):
    out = []
    for i, row in enumerate(mask):
        padded = np.concatenate(([0], row.astype(np.int8), [0]))
        edges = np.flatnonzero(np.diff(padded))
        for a, b in zip(edges[0::2], edges[1::2]):
            out += [i * stride + int(a), i * stride + int(b)]
    return out


def centre(mask, w):
    if not mask.any():
        return -1
    cy, cx = ndimage.center_of_mass(mask)
    return int(cy + 0.5) * w + int(cx + 0.5)


def main():
    w, h, conn, bright = (int(a) for a in sys.argv[1:5])
    image = np.fromfile(sys.argv[5], dtype=np.uint8).reshape(h, w)
    fg = ndimage.generate_binary_structure(2, 1 if conn == 4 else 2)
    bg = ndimage.generate_binary_structure(2, 2 if conn == 4 else 1)
    lines = []
    for cmp in range(3):
        for level in range(int(image.max()) + 1):
            mask = [image <= level, image == level, image >= level][cmp]
            labels, n = ndimage.label(mask, structure=fg)
            for k in range(1, n + 1):
                comp = labels == k
                seed = int(np.flatnonzero(comp)[0])
                filled = ndimage.binary_fill_holes(comp, structure=bg)
                ys, xs = ndimage.find_objects(filled.astype(np.int32))[0]
                lines.append(
                    "R %d %d %d %d %d %d %d %d %d %d %d"
                    % (cmp, level, seed, int(comp.sum()), int(filled.sum()), xs.start, xs.stop - 1, ys.start, ys.stop - 1,
                       centre(filled, w), centre(filled & (image >= bright), w)))
                h_runs = runs(filled, w)
                v_runs = runs(filled.T, h)
                lines.append(" ".join(["H", str(len(h_runs))] + [str(v) for v in h_runs]))
                lines.append(" ".join(["V", str(len(v_runs))] + [str(v) for v in v_runs]))
    with open(sys.argv[6], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
