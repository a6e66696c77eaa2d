#!/usr/bin/python3
"""numpy's side of the matrix reference tests. Matrix files hold ndim (1 byte), ndim int32 sizes and
the elements with dimension 0 fastest, so numpy sees them as reshape(dims, order='F').

  matrix_files.py gradient <in> <out-prefix> <dtype>
                                               writes numpy.gradient(axis=k) of the matrix in <in>
                                               as matrix files <out-prefix><k>.bin, one per axis
                                               longer than one element
  matrix_files.py check <in>                   exits 0 when element (x, y) of the 2-D matrix is
                                               10 x + y (the 33-byte file of a 2 x 3 float matrix)
  matrix_files.py make <out> <dtype>           writes a 4 x 3 x 2 matrix of dtype whose element
                                               (x, y, z) is x + 10 y + 100 z
"""
import sys

import numpy as np


def read(path, dtype):
    raw = open(path, "rb").read()
    ndim = raw[0]
    dims = np.frombuffer(raw, "<i4", ndim, 1)
    data = np.frombuffer(raw, dtype, offset=1 + 4 * ndim)
    return data.reshape(tuple(dims), order="F")


def write(path, a):
    with open(path, "wb") as f:
        f.write(bytes([a.ndim]))
        f.write(np.asarray(a.shape, "<i4").tobytes())
        f.write(a.ravel(order="F").tobytes())


def main():
    cmd = sys.argv[1]
    if cmd == "gradient":
        dtype = sys.argv[4]
        a = read(sys.argv[2], dtype)
        for k in range(a.ndim):
            if a.shape[k] > 1:
                write("%s%d.bin" % (sys.argv[3], k), np.gradient(a, axis=k))
    elif cmd == "check":
        a = read(sys.argv[2], "<f4")
        x, y = np.meshgrid(np.arange(a.shape[0]), np.arange(a.shape[1]), indexing="ij")
        ok = a.shape == (2, 3) and np.array_equal(a, (10 * x + y).astype(np.float32))
        sys.exit(0 if ok else 1)
    elif cmd == "make":
        x, y, z = np.meshgrid(np.arange(4), np.arange(3), np.arange(2), indexing="ij")
        write(sys.argv[2], (x + 10 * y + 100 * z).astype(sys.argv[3]))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
