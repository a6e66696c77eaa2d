"""Files for the annotator's oracle tests, and what tifffile reads in them.

usage: ref_tiff_annotator.py make
         writes plain.tif (tifffile, one 8-bit page, no tag 36036), and multi.tif: three pages of
         8- and 16-bit images joined by tiffcp, strips of 5 rows
       ref_tiff_annotator.py same A B
         exits 0 when B has as many pages as A, each with the same pixels (LSM files are read as
         plain TIFF); prints what differs otherwise
       ref_tiff_annotator.py tag FILE OUT
         writes the bytes of the first page's tag 36036, as stored, to OUT
       ref_tiff_annotator.py rgb FILE OUT
         checks that the first page is an RGB image of three 8-bit samples (contiguous or planar)
         and writes its pixels (height x width x 3) to OUT
"""
import subprocess
import sys

import numpy as np
import tifffile


def make():
    rng = np.random.default_rng(38)
    a = rng.integers(0, 256, (30, 40), dtype=np.uint8)
    tifffile.imwrite("plain.tif", a, description="made by tifffile")
    tifffile.imwrite("p1.tif", a[::-1].copy())
    tifffile.imwrite("p2.tif", (rng.integers(0, 65536, (17, 23))).astype(np.uint16))
    tifffile.imwrite("p3.tif", rng.integers(0, 256, (9, 11, 3), dtype=np.uint8), photometric="rgb")
    subprocess.run(["tiffcp", "-s", "-r", "5", "p1.tif", "p2.tif", "p3.tif", "multi.tif"], check=True)


def pages(path):
    with tifffile.TiffFile(path, is_lsm=False) as t:
        return [p.asarray() for p in t.pages]


def same(a_path, b_path):
    a, b = pages(a_path), pages(b_path)
    problems = []
    if len(a) != len(b):
        problems.append("pages %d != %d" % (len(a), len(b)))
    for k, (x, y) in enumerate(zip(a, b)):
        if x.dtype != y.dtype or x.shape != y.shape or not np.array_equal(x, y):
            problems.append("page %d differs: %s %s / %s %s" % (k, x.dtype, x.shape, y.dtype, y.shape))
    for p in problems:
        print(p)
    return 1 if problems else 0


def tag(path, out):
    with tifffile.TiffFile(path) as t:
        tg = t.pages[0].tags[36036]
        size = tg.count * {1: 1, 2: 1, 7: 1}[tg.dtype]
        t.filehandle.seek(tg.valueoffset)
        data = t.filehandle.read(size)
    with open(out, "wb") as f:
        f.write(data)
    return 0


def rgb(path, out):
    with tifffile.TiffFile(path) as t:
        p = t.pages[0]
        if p.photometric != tifffile.PHOTOMETRIC.RGB or p.samplesperpixel != 3:
            print("not RGB: photometric %s, %d samples" % (p.photometric, p.samplesperpixel))
            return 1
        a = p.asarray()
        if p.planarconfig == tifffile.PLANARCONFIG.SEPARATE:
            a = np.moveaxis(a, 0, -1)
    if a.dtype != np.uint8 or a.ndim != 3 or a.shape[2] != 3:
        print("shape %s, %s" % (a.shape, a.dtype))
        return 1
    a.tofile(out)
    return 0


def main():
    cmd = sys.argv[1]
    if cmd == "make":
        make()
        return 0
    if cmd == "same":
        return same(sys.argv[2], sys.argv[3])
    return {"tag": tag, "rgb": rgb}[cmd](sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    sys.exit(main())
