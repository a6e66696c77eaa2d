"""LSM and offset-tag files against tifffile.

make <path>: a two-channel 8-bit LSM file of 3 planes of 7 x 5, each followed by a 2 x 2
  thumbnail page, written with tifffile's TiffWriter; its information block is built by hand with
  every field distinct and five sub-records (ChannelColors, ScanInformation, TimeStamps,
  ChannelDataTypes, ChannelWavelength) appended after the pages. The planes go to <path>.planes
  (uint8, plane after plane, channel after channel).
check-lsm <file> <planes> <depth> [<template>]: tifffile's pages of <file> equal the planes in
  <planes> (values of the pages' type, one page per plane with its channels one after another,
  thumbnails skipped), its block holds the stack's dimensions and value types, and with a template
  the sub-records equal the template's.
check-dtype <file> <dtype>: the full pages of <file> hold values of numpy type <dtype>.
check-offset <file> <x> <y> <z>: the first page's tags 31232-31234 hold the offsets as LONG.
check-no-text <file>: the first page has no tag 36036.
check-mc <file> <voxels> <channels> <depth>: each page of the TIFF holds the channels of one
  plane of the multichannel record whose bytes (uint8, channel after channel) are in <voxels>.
"""
import struct
import sys

import numpy as np
import tifffile

W, H, D = 7, 5, 3


def planes():
    z, c, y, x = np.indices((D, 2, H, W))
    return ((z * 40 + c * 90 + y * W + x) % 256).astype(np.uint8)


def block(sub):
    b = bytearray(500)
    struct.pack_into("<Ii8i", b, 0, 0x0400494C, 500, W, H, D, 2, 1, 1, 2, 2)
    struct.pack_into("<6d", b, 40, 0.2e-6, 0.3e-6, 1.5e-6, 1.0, 2.0, 3.0)
    struct.pack_into("<HHI", b, 88, 0, 0, 0)
    struct.pack_into("<d", b, 112, 0.25)
    struct.pack_into("<4d", b, 152, 1.5, 2.5, 3.5, 4.5)
    struct.pack_into("<II", b, 200, 3, 0)
    struct.pack_into("<d", b, 212, 0.125)
    for word, offset in sub.items():
        struct.pack_into("<I", b, 4 * word, offset)
    return b


def sub_records():
    colors = struct.pack("<6I", 40, 2, 2, 24, 32, 0) + bytes([255, 0, 0, 0, 0, 255, 0, 0]) + struct.pack("<I", 4) + b"Ch1\0"
    colors += b"\0\0"  # the container reads the record's size plus the channel count
    scan = struct.pack("<3I", 0x10000000, 0, 0) + struct.pack("<3I", 0x10000001, 2, 5) + b"Demo\0" + struct.pack(
        "<3I", 0xFFFFFFFF, 0, 0)
    stamps = struct.pack("<ii2d", 24, 2, 1.5, 2.5)
    types = struct.pack("<2I", 1, 1)
    wavelength = struct.pack("<i2d", 1, 500.5, 550.5) + bytes(24 * 2 - 20)
    return {27: colors, 31: scan, 33: stamps, 30: types, 51: wavelength}


def make(path):
    data = planes()
    with tifffile.TiffWriter(path) as tw:
        for z in range(D):
            extratags = [(254, "I", 1, 0, True)]
            if z == 0:
                extratags.append((34412, "B", 500, bytes(block({})), True))
            tw.write(data[z], photometric="minisblack", planarconfig="separate", extratags=extratags,
                     metadata=None, contiguous=False)
            tw.write(np.full((2, 2), 0xEE, np.uint8), photometric="minisblack", subfiletype=1, metadata=None,
                     contiguous=False)
    with open(path, "rb") as f:
        raw = f.read()
    # Where LSM files keep them: a two-value BitsPerSample out of line, the block's offset.
    at = None
    moves = []
    ifd = struct.unpack_from("<I", raw, 4)[0]
    while ifd:
        n = struct.unpack_from("<H", raw, ifd)[0]
        for i in range(n):
            e = ifd + 2 + 12 * i
            tag, typ, count = struct.unpack_from("<HHI", raw, e)
            if tag == 34412 and at is None:
                at = struct.unpack_from("<I", raw, e + 8)[0]
            if tag == 258 and count == 2:
                moves.append((e + 8, raw[e + 8:e + 12]))
        ifd = struct.unpack_from("<I", raw, ifd + 2 + 12 * n)[0]
    with open(path, "r+b") as f:
        f.seek(0, 2)
        for field, shorts in moves:
            where = f.tell()
            f.write(shorts)
            f.seek(field)
            f.write(struct.pack("<I", where))
            f.seek(0, 2)
        offsets = {}
        for word, record in sub_records().items():
            offsets[word] = f.tell()
            f.write(record)
        f.seek(at)
        f.write(block(offsets))
    data.tofile(path + ".planes")


def check_lsm(path, planes_path, depth, template=None):
    raw = np.fromfile(planes_path, np.uint8)
    with tifffile.TiffFile(path) as t:
        meta = t.lsm_metadata
        pages = [p for p in t.pages if not (p.subfiletype & 1)]
        assert len(pages) == depth, (len(pages), depth)
        dtype = pages[0].dtype
        per_plane = raw.view(dtype).size // depth
        expected = raw.view(dtype).reshape(depth, per_plane)
        for z, page in enumerate(pages):
            got = page.asarray()
            assert got.size == per_plane and got.tobytes() == expected[z].tobytes(), z
        w, h = pages[0].imagewidth, pages[0].imagelength
        assert (meta["DimensionX"], meta["DimensionY"], meta["DimensionZ"]) == (w, h, depth), meta
        if template is not None:
            with tifffile.TiffFile(template) as tt:
                ref = tt.lsm_metadata
            keys = ["ChannelColors", "ScanInformation", "TimeStamps", "ChannelWavelength", "TimeIntervall",
                    "VoxelSizeX", "DisplayAspectZ", "DisplayAspectTime", "ToolbarFlags", "ObjectiveSphereCorrection"]
            if pages[0].samplesperpixel == 1:
                keys.append("ChannelDataTypes")  # rewritten for several channels
            for key in keys:
                a, b = meta[key], ref[key]
                same = np.array_equal(a, b) if isinstance(a, np.ndarray) else a == b
                assert same, (key, a, b)
        code = {1: 1, 2: 2, 4: 5}[pages[0].dtype.itemsize]
        channels = pages[0].samplesperpixel
        assert meta["DimensionTime"] == 1, meta
        if template is not None:
            assert meta["DataType"] == (code if channels == 1 else 0), meta
        elif channels == 1:
            assert meta["DataType"] == code and meta["DimensionChannels"] == 1, meta
        else:
            # A made block: per-channel value types in their own record, one word a channel from its
            # start (tifffile takes its first word for a count, so the words are read here).
            assert meta["DataType"] == 0 and meta["DimensionChannels"] == channels, meta
            with open(path, "rb") as f:
                f.seek(meta["OffsetChannelDataTypes"])
                types = struct.unpack("<%dI" % channels, f.read(4 * channels))
            assert list(types) == [code] * channels, types


def check_offset(path, x, y, z):
    with tifffile.TiffFile(path) as t:
        tags = t.pages[0].tags
        for label, value in zip((31232, 31233, 31234), (x, y, z)):
            assert tags[label].dtype == 4, tags[label].dtype
            assert tags[label].value == value % (1 << 32), (label, tags[label].value)


def main():
    cmd = sys.argv[1]
    if cmd == "make":
        make(sys.argv[2])
    elif cmd == "check-lsm":
        check_lsm(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else None)
    elif cmd == "check-dtype":
        with tifffile.TiffFile(sys.argv[2]) as t:
            for page in t.pages:
                if not page.subfiletype & 1:
                    assert page.dtype == np.dtype(sys.argv[3]), (page.dtype, sys.argv[3])
    elif cmd == "check-offset":
        check_offset(sys.argv[2], *(int(v) for v in sys.argv[3:6]))
    elif cmd == "check-mc":
        channels, depth = int(sys.argv[4]), int(sys.argv[5])
        raw = np.fromfile(sys.argv[3], np.uint8)
        with tifffile.TiffFile(sys.argv[2]) as t:
            assert len(t.pages) == depth, len(t.pages)
            h, w = t.pages[0].imagelength, t.pages[0].imagewidth
            record = raw.reshape(channels, depth, h, w)
            for z, page in enumerate(t.pages):
                got = page.asarray()
                assert got.shape == (channels, h, w), got.shape
                assert np.array_equal(got, record[:, z]), z
    elif cmd == "check-no-text":
        with tifffile.TiffFile(sys.argv[2]) as t:
            assert 36036 not in t.pages[0].tags
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
