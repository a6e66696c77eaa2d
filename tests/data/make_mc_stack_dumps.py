#!/usr/bin/python3
"""Writes the malformed multichannel stack dumps of this directory (little-endian x86-64 layout:
uint64 byte size n, int32 kind, width, height, depth, nchannel, 4 padding bytes, n voxel bytes)."""
import struct


def dump(n, kind, w, h, d, c, data):
    return struct.pack("<Q5i4x", n, kind, w, h, d, c) + data


files = {
    # 2*2*2*1*2 = 16 voxel bytes are needed, 12 are announced and present.
    "mc-dump-size-mismatch.bin": dump(12, 2, 2, 2, 1, 2, bytes(12)),
    # A consistent header for 16 bytes with only 10 of them present.
    "mc-dump-truncated.bin": dump(16, 2, 2, 2, 1, 2, bytes(10)),
    # Kind 5 is no voxel kind; the sizes are consistent with it.
    "mc-dump-kind-invalid.bin": dump(20, 5, 2, 2, 1, 1, bytes(20)),
}
for name, content in files.items():
    with open(name, "wb") as f:
        f.write(content)
