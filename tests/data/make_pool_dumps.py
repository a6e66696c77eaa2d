#!/usr/bin/python3
"""Writes the malformed Object_T pool dumps of this directory (little-endian x86-64 layout:
8-byte asize, int size and 4 padding bytes, then asize bytes of int data)."""
import struct


def dump(asize, size, data=b""):
    return struct.pack("<Qi4x", asize, size) + data


ints = struct.pack("<3i", 1, 2, 3)
files = {
    "object-t-dump-empty.bin": b"",
    "object-t-dump-short-asize.bin": struct.pack("<I", 12),
    "object-t-dump-short-head.bin": struct.pack("<Qi", 12, 3),
    "object-t-dump-truncated-data.bin": dump(12, 3, ints[:8]),
    "object-t-dump-asize-mismatch.bin": dump(16, 3, ints + b"\0" * 4),
    "object-t-dump-negative-size.bin": dump(0, -1),
    "object-t-dump-trailing-bytes.bin": dump(12, 3, ints + b"\xff" * 4),
    "object-t-dump-asize-beyond-file.bin": dump(4 * 0x7FFFFFFF, 0x7FFFFFFF, ints),
}
for name, content in files.items():
    with open(name, "wb") as f:
        f.write(content)
