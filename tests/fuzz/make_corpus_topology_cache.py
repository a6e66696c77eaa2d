#!/usr/bin/python3
"""Writes the seed corpus of the topology cache target into corpus/topology_cache/: small files of
the two cache layouts (well formed, yet not the library's tables) and malformed ones named after
their defect. Records are native int32."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAX = 67108863


def write(name, records, tail=b""):
    d = os.path.join(HERE, "corpus", "topology_cache")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(struct.pack("=%di" % len(records), *records) + tail)


write("cut-layout-small.bn", [0, 5, 9, 1000, -1])
write("dig-layout-small.bn", [3, 8, 70, MAX, -1])
write("empty.bn", [])
write("terminator-only.bn", [-1])
write("truncated-mid-record.bn", [0, 5], b"\x09\x00")
write("no-terminator.bn", [0, 5, 9])
write("record-above-max-code.bn", [0, MAX + 1, -1])
write("decreasing-codes.bn", [0, 9, 5, -1])
write("duplicate-code.bn", [0, 5, 5, -1])
write("terminator-in-the-middle.bn", [0, 5, -1, 9, -1])
write("records-after-terminator.bn", [0, 5, -1, 7])
write("negative-code.bn", [0, -5, 9, -1])
write("cut-without-leading-zero.bn", [5, 9, -1])
write("dig-without-max-code.bn", [3, 8, -1])
write("dig-with-code-zero.bn", [0, 3, MAX, -1])
write("dig-listing-a-cut-code.bn", [3, 14, MAX, -1])
