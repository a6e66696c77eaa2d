"""numpy's side of the typed-array file tests.

  check <file> <dtype> <n>   the file is a 4-byte count n and n elements of dtype holding value(i)
  write <file> <dtype> <n>   writes such a file
  csv <file> <rows> <cols>   numpy.savetxt of the rows x cols matrix value(c + cols * r) as '%.6f',
                             comma-separated, under a '#' header line
"""
import sys

import numpy as np


def values(dtype, n):
    i = np.arange(n, dtype=np.int64)
    kind = np.dtype(dtype)
    if kind.kind == "f":
        return (i * 1.25 - 2.5).astype(kind)
    if kind == np.dtype("<i8"):
        return i * 3000000007 - 9
    if kind.kind == "i":
        return (i * 7 - 9).astype(kind)
    return ((i * 37 + 200) % (1 << (8 * kind.itemsize))).astype(kind)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "check":
        dtype, n = sys.argv[3], int(sys.argv[4])
        count = np.fromfile(path, dtype="<i4", count=1)
        data = np.fromfile(path, dtype=dtype, offset=4)
        if count.size != 1 or count[0] != n or data.size != n or not np.array_equal(data, values(dtype, n)):
            print(f"{path}: count {count}, data {data}, expected {values(dtype, n)}")
            return 1
        return 0
    if mode == "write":
        dtype, n = sys.argv[3], int(sys.argv[4])
        with open(path, "wb") as f:
            np.array([n], dtype="<i4").tofile(f)
            values(dtype, n).tofile(f)
        return 0
    if mode == "csv":
        rows, cols = int(sys.argv[3]), int(sys.argv[4])
        matrix = values("<f8", rows * cols).reshape(rows, cols)
        np.savetxt(path, matrix, fmt="%.6f", delimiter=",", header="written by numpy.savetxt")
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
