#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets into corpus/<target>/: small well-formed files of
each format (native little-endian byte order), which the replay then mutates."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# Typed-array files: a 32-bit count, then the elements.
put("darray_file", "three.bin", struct.pack("<i3d", 3, 1.5, -2.0, 1e300))
put("darray_file", "empty.bin", struct.pack("<i", 0))
put("u8array_file", "five.bin", struct.pack("<i5B", 5, 0, 1, 127, 128, 255))

# Type-coded arrays: raw (byte count, bytes) and typed (code, element count, elements).
put("coded_array_file", "raw.bin", struct.pack("<i6B", 6, 1, 2, 3, 4, 5, 6))
put("coded_array_file", "typed-int.bin", struct.pack("<ii3i", 4, 3, -1, 0, 1))

# Pool dumps: asize (8 bytes), int size, 4 zero bytes, then the buffer.
put("object_dump", "object-t.bin", struct.pack("<Qii3i", 12, 3, 0, 7, 8, 9))
put("object_dump", "string-workspace.bin", struct.pack("<Qii", 8, 1, 0) + b"ab\0\0\0\0\0\0")

put("swc_file", "tree.swc",
    b"# a small tree\n1 1 0 0 0 2 -1\n2 3 1.5 0 0 1 1\r\n3 3\t3 0 0 1 2 extra\n5 2 1e2 -4 0 0.5 3\n")
put("text_matrix", "matrix.txt", b"1 2 3\n4 5 6\n")
put("text_matrix", "table.csv", b"# header\n1.5,2.5\n-3.0,4.0\n")
put("parameter_file", "params.txt",
    b"; settings\nsize = 12\nname = \"quoted value\" # note\n!skip\nempty =\n= 3\nq = \"open\n")

# The other typed-array members' files.
put("farray_file", "three.bin", struct.pack("<i3f", 3, 1.5, -2.0, 3e38))
put("iarray_file", "three.bin", struct.pack("<i3i", 3, -1, 0, 2147483647))
put("i64array_file", "two.bin", struct.pack("<i2q", 2, -(1 << 62), 5))
put("u16array_file", "four.bin", struct.pack("<i4H", 4, 0, 1, 32768, 65535))

# Text for the number scanner over streams, the word reader and the string number scanner.
put("tarray_fscanf", "mixed.txt", b"\x081, 2;x 3\n-4.5e2 nan inf 99999999999 -.5 +7\r\n--5 1e 0x1p3\0 9")
put("read_word", "words.txt", b"\x03\x01  hello, world;" + b"q" * 120 + b"\tlast")
put("number_scanner", "numbers.txt", b"1.5e-3,-.5 x 2 1-2 1.2.3 1e 1e+ +-5 .e5 -.x 12e-07")

# SWC lines for the line reader, the concatenation (the first byte chooses where the input is cut
# in two), the renumbering and the sort.
tree = b"# a small tree\n1 1 0 0 0 2 -1\n2 3 1.5 0 0 1 1\r\n3 3\t3 0 0 1 2 extra\n5 2 1e2 -4 0 0.5 3\r"
put("swc_fscan", "tree.swc", tree + b"\n6 2 0.1234567 0 0 1 5")
put("swc_cat", "two-trees.swc", b"\x20" + b"1 1 0 0 0 2 -1\n2 3 1 0 0 1 1\n" + b"4 3 0 2 0 2 -1\n5 3 0 3 0 2 4\n")
put("swc_cat", "near-int-limit.swc", b"\x1e" + b"2147483640 1 0 0 0 2 -1\n" + b"3 3 0 2 0 2 -1\n9 3 0 3 0 2 3\n")
put("swc_normalize", "sparse-ids.swc", b"10 1 0 0 0 1 -1\n20 3 1 0 0 1 10\n30 3 2 0 0 1 20\n20 3 3 0 0 1 99\n")
put("swc_sort", "unsorted.swc", b"5 1 0 0 0 1 -1\n-2 3 1 0 0 1 5\n5 3 2 0 0 1 -2\n2147483647 3 3 0 0 1 5\n")
