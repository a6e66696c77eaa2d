#!/usr/bin/python3
"""Writes the malformed scalar-field files and fit-score records of this directory (little-endian
x86-64 layout). A field file is int32 size, size points of three doubles, size value doubles; a
score record is int32 n, n doubles, n int32 codes."""
import struct

files = {
    "scalar-field-size-negative.bin": struct.pack("<i", -1) + struct.pack("<4d", 1, 2, 3, 4),
    "scalar-field-size-beyond-file.bin": struct.pack("<i", 1000) + struct.pack("<4d", 1, 2, 3, 4),
    "scalar-field-values-truncated.bin": struct.pack("<i", 2) + struct.pack("<6d", 1, 2, 3, 4, 5, 6)
    + struct.pack("<d", 0.5),
    "scalar-field-size-missing.bin": b"\2\0",
    "fit-score-count-11.bin": struct.pack("<i", 11) + struct.pack("<11d", *range(11)) + struct.pack("<11i", *range(11)),
    "fit-score-count-negative.bin": struct.pack("<i", -1) + struct.pack("<d", 1.0) + struct.pack("<i", 0),
    "fit-score-truncated.bin": struct.pack("<i", 2) + struct.pack("<2d", 1.5, 2.5) + struct.pack("<i", 0),
}
for name, content in files.items():
    with open(name, "wb") as f:
        f.write(content)
