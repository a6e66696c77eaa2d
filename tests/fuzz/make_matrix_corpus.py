#!/usr/bin/python3
"""Writes the seed corpus of the matrix_dump fuzz target into corpus/matrix_dump/: well-formed
matrix pool dumps (little-endian: asize as uint64, ndim, 3 zero bytes, five int32 sizes, then the
elements) of each element size and of one to five dimensions."""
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
