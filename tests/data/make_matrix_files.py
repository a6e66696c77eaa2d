#!/usr/bin/python3
"""Writes the malformed matrix files and matrix pool dumps of this directory (little-endian x86-64
layout). Each defect holds for every element size (float, double, int, uint8).

Matrix file: ndim (1 byte), ndim int32 sizes, the elements.
Pool dump: asize (uint64), ndim (1 byte), 3 zero bytes, five int32 sizes, asize bytes of elements."""
import struct


def matrix_file(ndim, dims, data=b""):
    return struct.pack("<B%di" % len(dims), ndim, *dims) + data


def dump(asize, ndim, dims, data=b""):
    dims = list(dims) + [0] * (5 - len(dims))
    return struct.pack("<QB3x5i", asize, ndim, *dims) + data


files = {
    # Matrix files.
    "matrix-file-empty.bin": b"",
    "matrix-file-ndim-zero.bin": matrix_file(0, []),
    "matrix-file-ndim-six.bin": matrix_file(6, [1] * 6, b"\0" * 8),
    "matrix-file-sizes-truncated.bin": matrix_file(3, [2, 2]),
    "matrix-file-size-zero.bin": matrix_file(2, [2, 0]),
    "matrix-file-size-negative.bin": matrix_file(2, [-3, 2], b"\0" * 8),
    "matrix-file-data-truncated.bin": matrix_file(2, [2, 3], b"\1" * 5),
    "matrix-file-count-beyond-file.bin": matrix_file(3, [65536, 65536, 16], b"\0" * 16),
    "matrix-file-count-overflow.bin": matrix_file(5, [0x7FFFFFFF] * 5, b"\0" * 16),
    # Pool dumps.
    "matrix-dump-empty.bin": b"",
    "matrix-dump-short-asize.bin": struct.pack("<I", 16),
    "matrix-dump-short-head.bin": struct.pack("<QB3x2i", 16, 2, 2, 2),
    "matrix-dump-ndim-zero.bin": dump(0, 0, []),
    "matrix-dump-ndim-six.bin": dump(1, 6, [1, 1, 1, 1, 1], b"\0"),
    "matrix-dump-size-zero.bin": dump(0, 2, [2, 0]),
    "matrix-dump-size-negative.bin": dump(16, 2, [-2, -2], b"\0" * 16),
    "matrix-dump-asize-mismatch.bin": dump(12, 2, [2, 2], b"\0" * 12),
    "matrix-dump-truncated-data.bin": dump(16, 2, [2, 2], b"\0" * 8),
    "matrix-dump-trailing-bytes.bin": dump(16, 2, [2, 2], b"\0" * 20),
    "matrix-dump-asize-beyond-file.bin": dump(4 << 36, 3, [65536, 65536, 16], b"\0" * 16),
    "matrix-dump-count-overflow.bin": dump(0, 5, [0x7FFFFFFF] * 5),
}
for name, content in files.items():
    with open(name, "wb") as f:
        f.write(content)
