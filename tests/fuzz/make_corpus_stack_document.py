#!/usr/bin/python3
"""Writes the seed corpus of the stack_document target. The target takes a file starting with the
raw magic as a raw document and any other by its size modulo 3: 0 a TIFF document, 1 an LSM
document, 2 the one plane of a series. Seeds are padded with trailing zeros to reach their road;
the malformed ones are named after their defect."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
OUT = os.path.join(HERE, "corpus", "stack_document")


def tiff(planes, strip_offset_shift=0, strip_count_cut=0, orientation=None):
    """Little-endian uncompressed TIFF: planes is a list of (width, height, bits, samples, bytes);
    an Orientation tag on every plane when one is given."""
    out = bytearray(b"II*\0\0\0\0\0")
    first_link = 4
    link = first_link
    for (w, h, bits, spp, body) in planes:
        data_at = len(out)
        out += body
        if len(out) % 2:
            out += b"\0"
        bits_at = 0
        if spp > 1:
            bits_at = len(out)
            out += struct.pack("<%dH" % spp, *([bits] * spp))
        ifd_at = len(out)
        struct.pack_into("<I", out, link, ifd_at)
        entries = [
            (256, 3, 1, w), (257, 3, 1, h),
            (258, 3, spp, bits if spp == 1 else bits_at),
            (259, 3, 1, 1), (262, 3, 1, 2 if spp == 3 else 1),
            (273, 4, 1, data_at + strip_offset_shift), (277, 3, 1, spp), (278, 3, 1, max(h, 1)),
            (279, 4, 1, len(body) - strip_count_cut), (284, 3, 1, 1),
        ]
        if orientation is not None:
            entries.insert(6, (274, 3, 1, orientation))
        out += struct.pack("<H", len(entries))
        for tag, typ, count, value in entries:
            if typ == 3 and count == 1:
                out += struct.pack("<HHIHH", tag, typ, count, value, 0)
            else:
                out += struct.pack("<HHII", tag, typ, count, value)
        link = len(out)
        out += struct.pack("<I", 0)
    return bytes(out)


def grey(w, h, seed):
    return bytes((seed + 7 * i) % 251 for i in range(w * h))


def raw(kind, sizes, body, endian=b"L"):
    e = ">" if endian == b"B" else "<"
    return b"raw_image_stack_by_kwarm" + endian + struct.pack(e + "h4i", kind, *sizes) + body


def to_road(content, road):
    return content + b"\0" * ((road - len(content)) % 3)


def put(name, content):
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(content)


# Few seeds: most mutated inputs end a child process, and every child costs a fork.
two_planes = [(5, 3, 8, 1, grey(5, 3, 1)), (5, 3, 8, 1, grey(5, 3, 2))]
rgb = [(4, 2, 8, 3, bytes((3 * i) % 256 for i in range(24)))]
put("tiff-grey-two-planes.tif", to_road(tiff(two_planes), 0))
put("tiff-rgb-one-plane.tif", to_road(tiff(rgb), 0))
put("series-grey-plane.tif", to_road(tiff([(6, 2, 8, 1, grey(6, 2, 3))]), 2))
put("tiff-planes-differ-in-size.tif", to_road(tiff([(5, 3, 8, 1, grey(5, 3, 1)), (4, 3, 8, 1, grey(4, 3, 2))]), 0))
put("tiff-strip-past-eof.tif", to_road(tiff(two_planes, strip_offset_shift=4000), 0))
put("series-plane-width-zero.tif", to_road(tiff([(0, 2, 8, 1, b"")]), 2))
with open(os.path.join(DATA, "lsm-every-subblock.lsm"), "rb") as f:
    put("lsm-every-subblock.lsm", to_road(f.read(), 1))
put("raw-grey-three-channels.raw", raw(1, (3, 2, 2, 3), bytes(range(36))))
put("raw-voxels-short.raw", raw(1, (4, 4, 4, 1), bytes(10)))
# Orientations 5 to 8 exchange width and height: the eight on the TIFF road, the four that
# transpose on the series road, and empty planes transposed.
for o in range(1, 9):
    put("tiff-orientation-%d.tif" % o, to_road(tiff([(3, 2, 8, 1, grey(3, 2, o))], orientation=o), 0))
for o in range(5, 9):
    put("series-orientation-%d.tif" % o, to_road(tiff([(3, 2, 8, 1, grey(3, 2, o))], orientation=o), 2))
put("series-plane-width-zero-orientation-8.tif", to_road(tiff([(0, 2, 8, 1, b"")], orientation=8), 2))
put("tiff-plane-height-zero-orientation-5.tif", to_road(tiff([(3, 0, 8, 1, b"")], orientation=5), 0))
