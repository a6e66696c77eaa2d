"""TIFF files for the container's oracle tests, and their comparison through tifffile.

usage: ref_tiff_io.py make
         writes grey8.tif, grey16.tif and rgb.tif (seeded content, one directory each, then a
         second directory in grey8.tif), extratags.tif (big-endian, one private tag of every
         TIFF type), many-strips.tif and many-tiles.tif (three 70 x 120 pages of one row per
         strip, or of 16 x 16 tiles) with their voxels in many-chunks.u8, all in the current
         directory
       ref_tiff_io.py compare A B
         exits 0 when every page of B has the tags (apart from where the data lie) and the pixels
         of the same page of A; prints what differs otherwise
"""
import sys

import numpy as np
import tifffile

PLACEMENT = {273, 279, 324, 325}  # where the data lie: offsets, and counts that may be cut


def make():
    rng = np.random.default_rng(11)
    # Smooth ramps with noise: LZW fills its table more than once per strip.
    y, x = np.mgrid[0:200, 0:300]
    grey8 = ((x + 2 * y) % 256 + rng.integers(0, 40, (200, 300))).astype(np.uint8)
    tifffile.imwrite("grey8.tif", grey8, description="first page")
    tifffile.imwrite("grey8.tif", grey8[::-1].copy(), append=True)
    grey16 = (x * 200 + y * 3 + rng.integers(0, 500, (200, 300))).astype(np.uint16)
    tifffile.imwrite("grey16.tif", grey16)
    rgb = np.stack([grey8, grey8 // 2, 255 - grey8], axis=-1)
    tifffile.imwrite("rgb.tif", rgb, photometric="rgb")
    extra = [
        (65000, 1, 3, (1, 2, 255), False),
        (65001, 2, 0, "hello\tworld", False),
        (65002, 3, 3, (1, 65535, 7), False),
        (65003, 4, 2, (4000000000, 5), False),
        (65004, 5, 2, (1, 3, 72, 1), False),
        (65005, 6, 3, (-1, 5, -128), False),
        (65006, 7, 5, b"\x00\x01\xfe\xff\x10", False),
        (65007, 8, 2, (-300, 300), False),
        (65008, 9, 2, (-70000, 70000), False),
        (65009, 10, 2, (-1, 3, 5, -7), False),
        (65010, 11, 2, (1.5, -2.25), False),
        (65011, 12, 2, (1e300, -3.5), False),
        (65012, 3, 1, (9,), False),
        (65013, 1, 4, (1, 2, 3, 4), False),
    ]
    tifffile.imwrite("extratags.tif", grey16[:40, :50], byteorder=">", extratags=extra)
    # Three pages of one row per strip, and of 16 x 16 tiles (edge tiles padded), with the voxels.
    pages = rng.integers(0, 256, (3, 120, 70), dtype=np.uint8)
    tifffile.imwrite("many-strips.tif", pages, rowsperstrip=1, photometric="minisblack")
    tifffile.imwrite("many-tiles.tif", pages, tile=(16, 16), photometric="minisblack")
    pages.tofile("many-chunks.u8")


def tags(page):
    out = {}
    for tag in page.tags.values():
        if tag.code not in PLACEMENT:
            out.setdefault(tag.code, (tag.dtype, tag.count, tag.value))
    return out


def same(a, b):
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        return np.array_equal(np.asarray(a), np.asarray(b))
    if isinstance(a, (tuple, list)) and isinstance(b, (tuple, list)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def segments(tif, page):
    fh = tif.filehandle
    out = []
    for offset, count in zip(page.dataoffsets, page.databytecounts):
        fh.seek(offset)
        out.append(fh.read(count))
    return out


def same_pixels(a, pa, b, pb):
    """The decoded pixels; where this tifffile has no codec for the compression (LZW needs the
    imagecodecs package), the compressed segments, which decode to the same pixels."""
    try:
        return np.array_equal(pa.asarray(), pb.asarray())
    except ValueError as e:
        if "imagecodecs" not in str(e):
            raise
    return segments(a, pa) == segments(b, pb)


def compare(a_path, b_path):
    problems = []
    with tifffile.TiffFile(a_path) as a, tifffile.TiffFile(b_path) as b:
        if len(a.pages) != len(b.pages):
            problems.append("pages %d != %d" % (len(a.pages), len(b.pages)))
        for k, (pa, pb) in enumerate(zip(a.pages, b.pages)):
            ta, tb = tags(pa), tags(pb)
            # A written ImageDescription beginning with "ImageJ" is dropped; tifffile writes none here.
            for code in sorted(set(ta) | set(tb)):
                if code not in ta or code not in tb or not same(ta[code], tb[code]):
                    problems.append("page %d tag %d: %r != %r" % (k, code, ta.get(code), tb.get(code)))
            if not same_pixels(a, pa, b, pb):
                problems.append("page %d: pixels differ" % k)
    for p in problems:
        print(p)
    return 1 if problems else 0


def main():
    if sys.argv[1] == "make":
        make()
        return 0
    return compare(sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    sys.exit(main())
