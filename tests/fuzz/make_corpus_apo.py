#!/usr/bin/python3
"""Writes the seed corpus of the APO and partial raw stack fuzz targets into corpus/<target>/,
each malformed input named after its defect."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGIC = b"raw_image_stack_by_kwarm"


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


GOOD = b"7,,soma,first,3.500,1.250,2.000,255.000,100.500,0.125,4.189,12.000,,,,200,10,5\n"
put("apo_node_file", "two-records.apo", GOOD + b"8,,n,c,1,2,3,4,5,6,7,8\n")
put("apo_node_file", "fields-missing.apo", b"3,,x,y,1,2,3,4,5,6,7\n" + GOOD)
put("apo_node_file", "colour-fields-cut.apo", b"4,,x,y,1,2,3,4,5,6,7,8,,,,1,2\n")
put("apo_node_file", "name-too-long.apo", b"1,," + b"n" * 300 + b",c,1,2,3,4,5,6,7,8\n")
put("apo_node_file", "null-byte-in-line.apo", b"1,,a,b,1,2\x003,4,5,6,7,8,9,10,11\n" + GOOD)
put("apo_node_file", "crlf-lines.apo", GOOD.replace(b"\n", b"\r\n") * 3)
put("apo_node_file", "no-final-newline.apo", GOOD[:-1])
put("apo_node_file", "not-numbers.apo", b"x,,a,b,nan,inf,-1e400,z,,,,,,,,a,b,c\n")
put("apo_node_file", "empty.apo", b"")


def raw16(kind, sizes, data):
    return MAGIC + b"L" + struct.pack("<h4H", kind, *sizes) + data


def raw32(kind, sizes, data):
    return MAGIC + b"L" + struct.pack("<h4i", kind, *sizes) + data


put("part_raw_stack", "uint16-sizes-3x2x2x2.raw", raw16(1, (3, 2, 2, 2), bytes(range(24))))
put("part_raw_stack", "int32-sizes-2x2x1x1-float.raw", raw32(4, (2, 2, 1, 1), struct.pack("<4f", 1, 2, 3, 4)))
put("part_raw_stack", "magic-wrong.raw", b"raw_image_stack_by_kwarn" + raw16(1, (1, 1, 1, 1), b"\x01")[24:])
put("part_raw_stack", "data-cut.raw", raw32(2, (4, 3, 2, 1), bytes(20)))
put("part_raw_stack", "header-cut.raw", MAGIC + b"L\x01\x00\x04")
put("part_raw_stack", "negative-depth.raw", raw32(1, (2, 2, -2, 1), bytes(8)))
put("part_raw_stack", "voxel-size-5.raw", raw16(5, (1, 1, 1, 1), bytes(5)))
put("part_raw_stack", "size-product-overflow.raw", raw32(8, (0x7fffffff, 0x7fffffff, 0x7fffffff, 2), bytes(16)))
put("part_raw_stack", "zero-channels.raw", raw32(1, (2, 2, 2, 0), bytes(8)))
