"""Independent references for voxel objects and pixel arrays (numpy, scipy, struct).

usage:
  ref_object_3d.py objects OUT FILE...   parse each object file with struct (checking L = 12 size
                                         and the file length); OUT gets per file, as float64: size,
                                         conn, numpy.cov (9), eigenvalues ascending (3) and the
                                         eigenvectors of the largest and the smallest (3 + 3)
  ref_object_3d.py mst OUT N MATRIX      MATRIX holds N x N float64 distances; OUT gets the total
                                         weight of scipy's minimum spanning tree
  ref_object_3d.py pixels OUT FILE       parse a plain pixel-array file with struct; OUT gets kind,
                                         size and the values as float64
"""
import struct
import sys

import numpy as np
from scipy.sparse.csgraph import minimum_spanning_tree


def objects(out, paths):
    rows = []
    for path in paths:
        data = open(path, "rb").read()
        l_bytes, size, conn = struct.unpack_from("<QQi", data, 0)
        assert l_bytes == 12 * size and len(data) == 24 + l_bytes, path
        vox = np.array(struct.unpack_from("<%di" % (3 * size), data, 24), dtype=np.float64).reshape(-1, 3)
        cov = np.cov(vox.T, ddof=1)
        w, v = np.linalg.eigh(cov)
        rows.append(np.concatenate([[size, conn], cov.ravel(), w, v[:, 2], v[:, 0]]))
    np.array(rows, dtype=np.float64).tofile(out)


def mst(out, n, matrix):
    d = np.fromfile(matrix, dtype=np.float64).reshape(n, n)
    np.array([minimum_spanning_tree(d).sum()], dtype=np.float64).tofile(out)


def pixels(out, path):
    data = open(path, "rb").read()
    kind, size = struct.unpack_from("<ii", data, 0)
    fmt = {1: "B", 2: "H", 4: "f", 8: "d"}[kind]
    assert len(data) == 8 + kind * size
    values = struct.unpack_from("<%d%s" % (size, fmt), data, 8)
    np.array([kind, size] + list(values), dtype=np.float64).tofile(out)


def main():
    mode, out = sys.argv[1], sys.argv[2]
    if mode == "objects":
        objects(out, sys.argv[3:])
    elif mode == "mst":
        mst(out, int(sys.argv[3]), sys.argv[4])
    else:
        pixels(out, sys.argv[3])


if __name__ == "__main__":
    main()
