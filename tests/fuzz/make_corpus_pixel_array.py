#!/usr/bin/python3
"""Writes the seed corpora of the pixel_array_file and pixel_array_read targets: pixel-array files
in the plain layout (int32 kind, int32 size, kind x size bytes) and in the pool's dump layout
(uint64 byte count, int32 kind, int32 size, the bytes), little-endian, well formed and malformed,
each malformed one named after its defect."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def plain(kind, size, body):
    return struct.pack("<ii", kind, size) + body


def dump(kind, size, body, count=None):
    count = kind * size if count is None else count
    return struct.pack("<Qii", count, kind, size) + body


plain_seeds = {
    "grey16-three-values.bin": plain(2, 3, struct.pack("<3H", 1, 515, 65535)),
    "float64-two-values.bin": plain(8, 2, struct.pack("<2d", 1.5, -0.25)),
    "color-empty.bin": plain(3, 0, b""),
    "kind-five.bin": plain(5, 1, b"\0" * 5),
    "negative-size.bin": plain(1, -1, b""),
    "data-short.bin": plain(4, 3, b"\0" * 11),
    "trailing-bytes.bin": plain(1, 2, b"\1\2\3"),
    "huge-size.bin": plain(8, 0x7FFFFFFF, b"\0" * 8),
    "short-head.bin": b"\2\0\0\0\3",
}
dump_seeds = {
    "dump-grey-four.bin": dump(1, 4, b"\1\2\3\4"),
    "dump-count-mismatch.bin": dump(3, 2, b"\0" * 6, count=4),
    "dump-truncated.bin": dump(4, 2, b"\0" * 7),
}
for target, seeds in (("pixel_array_file", {**plain_seeds, **dump_seeds}), ("pixel_array_read", plain_seeds)):
    out = os.path.join(HERE, "corpus", target)
    os.makedirs(out, exist_ok=True)
    for name, content in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)
