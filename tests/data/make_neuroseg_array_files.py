#!/usr/bin/python3
"""Writes the malformed segment-array files of this directory (little-endian x86-64 layout). A
segment-array file is an int32 count n and n records of 112 bytes: the eight shape doubles (r1, c,
h, theta, psi, curvature, alpha, scale), the position x, y, z and three 8-byte feature slots."""
import struct


def record(k):
    return struct.pack("<11d", 1.0 + k, -0.1 * k, 11.0, 0.5, -0.25, 0.0, 0.125 * k, 1.5,
                       10.0 * k, 20.0 + k, 3.0) + bytes(24)


files = {
    "neuroseg-array-count-negative.bin": struct.pack("<i", -2) + record(0) + record(1),
    "neuroseg-array-count-beyond-file.bin": struct.pack("<i", 5) + record(0) + record(1) + record(2)[:50],
}
for name, content in files.items():
    with open(name, "wb") as f:
        f.write(content)
