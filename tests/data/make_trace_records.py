#!/usr/bin/python3
"""Writes the malformed trace-record files trace-record-*.bin (native little-endian byte order).

A version-1 record is: int32 mask, int32 n, n float64 scores, n int32 options, then six int32
fields (hit_region, index, refit, fit_height[0], fit_height[1], direction); versions 2 and 3 add a
float64 fix point. Each file is named after its defect."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def score_block(n, count=None):
    count = n if count is None else count
    return struct.pack("<i", count) + struct.pack("<%dd" % n, *[0.5 + k for k in range(n)]) + \
        struct.pack("<%di" % n, *range(n))


def fields():
    return struct.pack("<6i", 3, 7, 1, 1, 0, -1)


MASK = struct.pack("<I", 0b11111110)

files = {
    # 11 scores do not fit the record's ten.
    "trace-record-count-11.bin": MASK + score_block(11),
    "trace-record-count-negative.bin": MASK + score_block(0, -1) + fields(),
    # n = 2 but the file ends within the second score.
    "trace-record-cut-in-score-block.bin": MASK + score_block(2)[:4 + 8 + 3],
    # A whole version-3 record without its 8-byte fix point.
    "trace-record-cut-before-fix-point.bin": MASK + score_block(2) + fields(),
}

for name, data in files.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
