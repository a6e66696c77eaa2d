#!/usr/bin/python3
"""Writes the seed corpus of the trace-record and chain-node fuzz targets into corpus/<target>/.
Each input starts with one byte whose value mod 4 is the record version, then the stream (native
little-endian byte order): trace records, or nodes (a shape record followed by a trace record)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def record(version, n=2, mask=0b11111110):
    if mask == 0:
        return struct.pack("<I", 0)
    if version == 0:
        scores = [0.5 + k for k in range(n)] + [0.0] * (10 - n)
        options = list(range(n)) + [0] * (10 - n)
        return struct.pack("<I4xi4x10d10i6i", mask, n, *scores, *options, 3, 7, 1, 1, 0, -1)
    body = struct.pack("<Ii", mask, n) + struct.pack("<%dd" % n, *[0.5 + k for k in range(n)]) + \
        struct.pack("<%di" % n, *range(n)) + struct.pack("<6i", 3, 7, 1, 1, 0, -1)
    return body + (struct.pack("<d", 0.25) if version >= 2 else b"")


SHAPES = {
    "locseg_node": struct.pack("<11d", 2.0, 0.1, 11.0, 0.5, -1.0, 0.0, 0.25, 1.5, 10.0, 20.0, 3.5),
    "locne_node": struct.pack("<10d", 2.0, 1.5, 0.5, -1.0, 0.25, 0.5, -0.5, 10.0, 20.0, 3.5),
    "locnp_node": struct.pack("<8d", 2.0, 0.5, -1.0, 0.5, -0.5, 10.0, 20.0, 3.5),
}

for v in range(4):
    put("trace_record", "v%d-two.bin" % v, bytes([v]) + record(v) + record(v, n=0))
    put("trace_record", "v%d-cut.bin" % v, bytes([v]) + record(v)[:-3])
put("trace_record", "v1-count-11.bin", bytes([1]) + struct.pack("<Ii", 6, 11) + bytes(200))
put("trace_record", "v1-zero-mask-ends.bin", bytes([1]) + record(1) + record(1, mask=0) + record(1))

for target, shape in SHAPES.items():
    for v in range(4):
        put(target, "v%d-three.bin" % v,
            bytes([v]) + shape + record(v) + shape + record(v, mask=0) + shape + record(v, n=10))
    put(target, "v3-shape-only.bin", bytes([3]) + shape)
    put(target, "v1-cut-shape.bin", bytes([1]) + shape[:-5])

# Voxel-resolution text files: three numbers, or fewer, among any other bytes.
RESOLUTIONS = {
    "three-numbers.txt": b"0.3 0.3 1.5\n",
    "labelled-numbers.txt": b"x=0.25, y=0.5; z=2 and 7\n",
    "two-numbers.txt": b"0.3 0.4\n",
    "empty.txt": b"",
    "no-digits.txt": b"resolution unknown\n",
    "huge-exponents.txt": b"1e400 -1e400 1e-400\n",
    "signs-and-dots-only.txt": b"- . -. +.e5 1e\n",
    "very-long-line.txt": b"7" * 70000 + b" 1 2\n",
}
for name, text in RESOLUTIONS.items():
    put("resolution_file", name, text)
