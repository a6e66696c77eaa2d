#!/usr/bin/python3
"""Writes the seed corpus of the object_file target into corpus/object_file/: object files
(uint64 voxel byte count L, uint64 size, int32 conn, 4 padding bytes, then size int32 triples,
little-endian), well formed and malformed, each malformed one named after its defect."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "object_file")


def object_bytes(voxels, conn=26, l_bytes=None, size=None, pad=b"\0" * 4):
    size = len(voxels) if size is None else size
    l_bytes = 12 * size if l_bytes is None else l_bytes
    body = b"".join(struct.pack("<3i", *v) for v in voxels)
    return struct.pack("<QQi", l_bytes, size, conn) + pad + body


three = [(1, 2, 3), (-4, 5, 6), (7, 8, -9)]
seeds = {
    "object-three-voxels.bin": object_bytes(three),
    "object-empty.bin": object_bytes([], conn=0),
    "object-nonzero-padding.bin": object_bytes([(0, 0, 0)], pad=b"\xff\xfe\xfd\xfc"),
    "object-l-not-12-size.bin": object_bytes(three, l_bytes=24),
    "object-truncated.bin": object_bytes(three)[:-5],
    "object-trailing-bytes.bin": object_bytes(three) + b"\0\0\0\0",
    "object-huge-size.bin": object_bytes(three, size=(1 << 62), l_bytes=(12 * (1 << 62)) % (1 << 64)),
    "object-short-head.bin": object_bytes(three)[:20],
}
os.makedirs(OUT, exist_ok=True)
for name, content in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(content)
