#!/usr/bin/python3
"""Writes the seed corpus of the geometry fuzz targets into corpus/<target>/: small well-formed
scalar-field files, fit-score records and APO point lists (native little-endian byte order)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# Field files: int32 size, size points (three doubles), size values.
put("scalar_field_file", "two-points.bin", struct.pack("<i6d2d", 2, 1, 2, 3, 4.5, -5, 6, 0.25, -1))
put("scalar_field_file", "empty.bin", struct.pack("<i", 0))
put("scalar_field_file", "no-bytes.bin", b"")

# Score records: int32 n, n doubles, n int32 codes.
put("fit_score_record", "two-scores.bin", struct.pack("<i2d2i", 2, 1.5, -0.5, 0, 10))
put("fit_score_record", "ten-scores.bin", struct.pack("<i10d10i", 10, *range(10), *range(10)))
put("fit_score_record", "no-score.bin", struct.pack("<i", 0))

# APO lists: a header, then n,orderinfo,name,comment,z,x,y,pixmax,intensity,...
put("apo_file", "markers.apo",
    b"##n,orderinfo,name,comment,z,x,y,pixmax,intensity,sdev,volsize,mass\n"
    b"1,,,,10.5,20,30.25,255,100,0,50,0\r\n2,,a,,1e1,-2,3,0,7\n3,,,,4,5\n")
