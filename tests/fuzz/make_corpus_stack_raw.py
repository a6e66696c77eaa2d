#!/usr/bin/python3
"""Writes the seed corpora of the multichannel and raw fuzz targets: well-formed multichannel
dumps into corpus/mc_stack_dump/, raw stacks of both size layouts and endian codes into
corpus/raw_stack/, and packbits-difference files of every body, width and byte order into
corpus/kzmpbd/ (streams from ../support/pbd_encode.py)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import pbd_encode  # noqa: E402


def write(target, name, content):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(content)


def values(n, bits):
    m = 1 << bits
    return [((i // 7) * 31 + (i % 7) * (1 if (i // 7) % 2 else 0)) % m for i in range(n)]


# Few seeds: every replayed input costs a file round trip and a leak check.
for kind, sizes in ((2, (2, 2, 3, 2)), (3, (2, 1, 2, 1))):
    n = kind * sizes[0] * sizes[1] * sizes[2] * sizes[3]
    write("mc_stack_dump", "kind-%d.bin" % kind,
          struct.pack("<Q5i4x", n, kind, *sizes) + bytes((i * 7) & 0xFF for i in range(n)))

magic = b"raw_image_stack_by_kwarm"
for endian, layout, kind, sizes in ((b"L", "4i", 1, (4, 3, 2, 3)), (b"B", "4i", 2, (3, 3, 2, 2)),
                                    (b"L", "4H", 2, (3, 3, 2, 2)), (b"B", "4H", 4, (2, 2, 2, 1)),
                                    (b"B", "4i", 8, (2, 2, 2, 2)), (b"B", "4H", 1, (3, 2, 2, 3))):
    e = ">" if endian == b"B" else "<"
    n = kind * sizes[0] * sizes[1] * sizes[2] * sizes[3]
    body = bytes((i * 13) & 0xFF for i in range(n))
    write("raw_stack", "%s-%s-%d.raw" % ("int32" if layout == "4i" else "uint16", endian.decode(), kind),
          magic + endian + struct.pack(e + "h" + layout, kind, *sizes) + body)

for body, nbytes, endian in (("channels", 1, "L"), ("channels", 2, "B"), ("volume", 2, "L"), ("volume", 1, "B"),
                             ("plain", 2, "B")):
    write("kzmpbd", "%s-%d-%s.pbd" % (body, nbytes, endian),
          pbd_encode.encode_file(body, nbytes, endian, (6, 5, 2, 2), values(120, 8 * nbytes)))
