#!/usr/bin/python3
"""Writes the seed corpus of the segment fuzz targets into corpus/<target>/: small well-formed
segment-array files and segment record streams (native little-endian byte order)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def record(k):
    """Shape r1, c, h, theta, psi, curvature, alpha, scale, then the position x, y, z."""
    return struct.pack("<11d", 1.0 + k, 0.1, 11.0, 0.5, -1.0, 0.0, 0.25, 1.5, 10.0 + k, 20.0, 3.5)


# Segment-array files: int32 count, then 112-byte records (88 bytes and three zero feature slots).
put("neuroseg_array_file", "two.bin", struct.pack("<i", 2) + record(0) + bytes(24) + record(1) + bytes(24))
put("neuroseg_array_file", "none.bin", struct.pack("<i", 0))
# Segment records: 88 bytes each.
put("local_neuroseg_record", "three.bin", record(0) + record(1) + record(2))
put("local_neuroseg_record", "one.bin", record(5))
