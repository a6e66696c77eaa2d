#!/usr/bin/python3
"""Seed corpus of the LSM, neuron-mask, descriptor, region and plane raw targets: small sound files
and the malformed files of tests/data named after their defect."""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def copy(target, name):
    with open(os.path.join(DATA, name), "rb") as f:
        put(target, name, f.read())


for name in ("lsm-info-block-past-eof.lsm", "lsm-every-subblock.lsm"):
    copy("lsm_file", name)
# The target reads the stack only of inputs whose size is a multiple of 4 (all channels when also of
# 3): copies padded at the end, which a TIFF reader never looks at, reach it.
for name, multiple in (("lsm-every-subblock.lsm", 12), ("lsm-every-subblock-swapped.lsm", 4),
                       ("lsm-toolbar-flags-3.lsm", 12), ("lsm-lzw-strips.lsm", 4), ("lsm-no-subfiletype.lsm", 12),
                       ("lsm-big-endian.lsm", 12), ("lsm-big-endian-file-little-endian-block.lsm", 4)):
    with open(os.path.join(DATA, name), "rb") as f:
        data = f.read()
    while len(data) % multiple != 0 or (multiple == 4 and len(data) % 3 == 0):
        data += b"\0"
    put("lsm_file", name[:-4] + "-padded.lsm", data)
for name in ("neurons-1ch.nsp", "neurons-2ch.nsp", "prolog-name-length-500.nsp", "neurons-count-negative.nsp",
             "neurons-region-missing.nsp", "nsp-run-beyond-stack.nsp", "nsp-run-partly-beyond-stack.nsp",
             "nsp-huge-declared-size.nsp", "nsp-declared-size-past-64-bits.nsp"):
    copy("neuron_file", name)
for name in ("region-rastlen-odd.bin", "region-surflen-past-eof.bin", "region-run-beyond-dims.bin"):
    copy("region_record", name)
put("region_record", "region-two-runs.bin",
    b"Region" + struct.pack("<qqqiiqqq", 4, 0, 5, 0, 2, 0, 0, 6) + struct.pack("<5q", 0, 4, 10, 10, 3) +
    bytes(2) + struct.pack("<2i", 5, 3))

put("fbd_file", "series.fbd", b"prefix = img\r\nsuffix=.tif\nnum_width=3\nfirst_num = 7")
put("fbd_file", "fbd-self.fbd", b"prefix=fbd-sel\nsuffix=f.fbd\nnum_width=1\nfirst_num=1\n")
put("fbd_file", "fbd-nested.fbd", b"prefix=inner\nsuffix=.fbd\nnum_width=2\nfirst_num=0\n")
put("fbd_file", "long-line.fbd", b"prefix=" + b"p" * 3000 + b"\nsuffix=" + b"s" * 1200 + b"\n")
put("fbd_file", "fbd-num-width-int-max.fbd", b"prefix=w\nsuffix=.tif\nnum_width=2147483646\nfirst_num=0\n")
put("fbd_file", "fbd-num-width-two-billion.fbd", b"prefix=w\nsuffix=.tif\nnum_width=2000000000\nfirst_num=0\n")

put("plane_raw", "plane.raw", struct.pack("<ii", 3, 2) + bytes(range(6)))
put("plane_raw", "plane-raw-size-overflow.raw", struct.pack("<ii", 0x7FFFFFFF, 0x7FFFFFFF) + bytes(16))
