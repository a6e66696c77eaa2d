#!/usr/bin/python3
"""Writes the seed corpora of the matrix fuzz targets: into corpus/matrix_dump/ well-formed matrix
pool dumps (little-endian: asize as uint64, ndim, 3 zero bytes, five int32 sizes, then the
elements) of each element size and of one to five dimensions; into corpus/matrix_file/ matrix files
(ndim, ndim int32 sizes, the elements)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "matrix_dump")


def dump(elem, dims, fill):
    count = 1
    for d in dims:
        count *= d
    sizes = list(dims) + [0] * (5 - len(dims))
    return struct.pack("<QB3x5i", count * elem, len(dims), *sizes) + bytes(fill(i) for i in range(count * elem))


def matrix_file(elem, dims, fill):
    count = 1
    for d in dims:
        count *= d
    return struct.pack("<B%di" % len(dims), len(dims), *dims) + bytes(fill(i) for i in range(count * elem))


os.makedirs(OUT, exist_ok=True)
seeds = {
    "float-2x2.bin": dump(4, [2, 2], lambda i: (i * 37) & 0xFF),
    "double-3.bin": dump(8, [3], lambda i: (i * 11) & 0xFF),
    "uint8-1x2x3.bin": dump(1, [1, 2, 3], lambda i: i),
    "int-5d.bin": dump(4, [1, 2, 1, 2, 1], lambda i: 0xFF - i),
}
for name, content in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(content)

FILES = os.path.join(HERE, "corpus", "matrix_file")
os.makedirs(FILES, exist_ok=True)
files = {
    "float-2x3.bin": matrix_file(4, [2, 3], lambda i: (i * 37) & 0xFF),
    "uint8-4x1x2.bin": matrix_file(1, [4, 1, 2], lambda i: i),
    "five-dims.bin": matrix_file(4, [1, 2, 1, 2, 1], lambda i: 0xFF - i),
}
for name, content in files.items():
    with open(os.path.join(FILES, name), "wb") as f:
        f.write(content)
