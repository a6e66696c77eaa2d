#!/usr/bin/python3
"""Writes the malformed raw-stack files of the partial reader's tests, named after their defect."""
import os
import struct

MAGIC = b"raw_image_stack_by_kwarm"
HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# int32 sizes 4 x 3 x 2 x 1 of GREY16: 48 voxel bytes announced, 20 present.
write("raw-part-data-cut.raw", MAGIC + b"L" + struct.pack("<h4i", 2, 4, 3, 2, 1) + bytes(range(20)))
# The magic and the endian code, then the header stops inside the sizes.
write("raw-part-header-cut.raw", MAGIC + b"L" + struct.pack("<h", 1) + b"\x04\x00")
