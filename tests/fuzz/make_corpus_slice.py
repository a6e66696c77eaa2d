#!/usr/bin/python3
"""Writes the seed corpus of the slice record fuzz targets into corpus/<target>/: streams of
80-byte elliptic and 64-byte circular slice records (native little-endian byte order), whole and
with a short last record."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def ellipse(k):
    """rx, ry, theta, psi, alpha, offset_x, offset_y, then the position x, y, z."""
    return struct.pack("<10d", 2.0 + k, 1.5, 0.5, -1.0, 0.25, 0.5, -0.5, 10.0 + k, 20.0, 3.5)


def plane(k):
    """r, theta, psi, offset_x, offset_y, then the position x, y, z."""
    return struct.pack("<8d", 2.0 + k, 0.5, -1.0, 0.5, -0.5, 10.0 + k, 20.0, 3.5)


put("ellipse_slice_record", "three.bin", ellipse(0) + ellipse(1) + ellipse(2))
put("ellipse_slice_record", "short-last-record.bin", ellipse(0) + ellipse(1)[:60])
put("ellipse_slice_record", "shape-without-position.bin", ellipse(0)[:56])
put("plane_slice_record", "two.bin", plane(0) + plane(1))
put("plane_slice_record", "short-last-record.bin", plane(0) + plane(1)[:50])
