#!/usr/bin/python3
"""Writes the raw-stack and packbits-difference files of this directory: readable headers in both
size layouts and both endian codes, packbits-difference files of every body, width and byte
order (encoded by ../support/pbd_encode.py), and malformed files named after their defect.

Voxel i of a file (counted over all channels) holds sample_value(i, bits) for the integer kinds
and i * 0.5 - 3 for FLOAT32, so that the tests can rebuild every value."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pbd_encode  # noqa: E402

MAGIC = b"raw_image_stack_by_kwarm"


def sample_value(i, bits):
    """Runs of 10: a repeat, a +2 ramp, a -3 ramp, then scattered values."""
    m = 1 << bits
    block, j = divmod(i, 10)
    kind = block % 4
    if kind == 0:
        return (block * 37) % m
    if kind == 1:
        return (block * 37 + j * 2) % m
    if kind == 2:
        return (block * 37 - j * 3) % m
    return (block * 2654435761 + j * 40503) % m


def raw(endian, nbytes, sizes, layout, voxels, magic=MAGIC):
    """A raw file; the header in the endian code's order (the voxels come in that order too)."""
    e = ">" if endian == b"B" else "<"
    size_fmt = "4H" if layout == "uint16" else "4i"
    return magic + endian + struct.pack(e + "h", nbytes) + struct.pack(e + size_fmt, *sizes) + voxels


def grey(count):
    return bytes(sample_value(i, 8) for i in range(count))


def grey16(count, order="<"):
    return struct.pack("%s%dH" % (order, count), *[sample_value(i, 16) for i in range(count)])


files = {
    # Readable headers.
    "raw-uint16-sizes-6x5x4.raw": raw(b"L", 2, (6, 5, 4, 1), "uint16", grey16(120)),
    "raw-uint16-sizes-big-endian-6x5x4x2.raw": raw(b"B", 2, (6, 5, 4, 2), "uint16", grey16(240, ">")),
    "raw-int32-sizes-big-endian-3x4x2x3.raw": raw(b"B", 1, (3, 4, 2, 3), "int32", grey(72)),
    "raw-int32-sizes-3x4x2x2-float.raw": raw(
        b"L", 4, (3, 4, 2, 2), "int32", struct.pack("<48f", *[i * 0.5 - 3 for i in range(48)])),
    # Malformed.
    "raw-magic-wrong.raw": raw(b"L", 1, (2, 2, 2, 1), "int32", grey(8), magic=b"raw_image_stack_by_kwarn"),
    "raw-size-product-overflow.raw": raw(b"L", 8, (2147483647, 2147483647, 2147483647, 1), "int32", grey(8)),
    "raw-negative-depth.raw": raw(b"L", 1, (4, 4, -1, 1), "int32", grey(16)),
    "raw-voxels-truncated.raw": raw(b"L", 1, (4, 4, 4, 1), "int32", grey(60)),
}

sizes = (5, 4, 3, 2)
for body in ("plain", "channels", "volume"):
    for nbytes in (1, 2):
        for endian in ("L", "B"):
            values = [sample_value(i, 8 * nbytes) for i in range(120)]
            name = "pbd-%s-%dbit-%s-5x4x3x2.pbd" % (body, 8 * nbytes, "big-endian" if endian == "B" else "little-endian")
            files[name] = pbd_encode.encode_file(body, nbytes, endian, sizes, values)

good = pbd_encode.encode_file("channels", 2, "L", (10, 10, 1, 1), [sample_value(i, 16) for i in range(100)])
stream = good[43 + 8:]
files["pbd-endian-code-invalid.pbd"] = good[:24] + b"X" + good[25:]
files["pbd-stream-length-past-eof.pbd"] = good[:43] + struct.pack("<q", len(stream) + 1000) + stream
cut = stream[:len(stream) // 2]
files["pbd-stream-truncated.pbd"] = good[:43] + struct.pack("<q", len(cut)) + cut
files["pbd-voxels-beyond-stream.pbd"] = (pbd_encode.header(b"kzm_volume_pkbitdf_encod", 1, "L", (1000, 1000, 1000, 1))
                                         + bytes([0x80 + 127, 7]) * 5)

for name, content in files.items():
    with open(name, "wb") as f:
        f.write(content)
