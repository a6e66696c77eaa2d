"""The decode matrix of the TIFF image codec: files made from seeded arrays by tifffile, a small
struct writer (for the bit depths tifffile does not write), libtiff's tiffcp and tiffset, and
ImageMagick, each with the planes the codec must decode it to.

usage: ref_tiff_image.py make
         writes m-*.tif and m-*.raw (the expected planes, little-endian, channel after channel,
         already turned as the file's orientation says) and manifest.txt, one line per file:
         "<name> planes <width> <height> <channels> <bytes per value>" or
         "<name> palette <width> <height>" (the .raw then holds the RGB bytes of each pixel)
       ref_tiff_image.py read FILE OUT
         writes tifffile's reading of every page of FILE to OUT as raw little-endian bytes
"""
import os
import struct
import subprocess
import sys

import numpy as np
import tifffile

W, H = 37, 23
CONVERT = "/usr/bin/convert"


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def oriented(planes, orientation):
    """planes: (channels, H, W) as stored; the image as the orientation says it is seen."""
    p = planes
    if orientation >= 5:
        p = np.swapaxes(p, 1, 2)
    if orientation % 4 in (2, 3):
        p = p[:, :, ::-1]
    if (orientation - 1) % 4 in (2, 3):
        p = p[:, ::-1, :]
    return np.ascontiguousarray(p)


def packed_file(name, values, bits, order):
    """One grey channel of `bits` bits, MSB first, rows padded to whole bytes, one strip."""
    rows = []
    for row in values:
        acc, n, out = 0, 0, bytearray()
        for v in row:
            acc = (acc << bits) | int(v)
            n += bits
            while n >= 8:
                n -= 8
                out.append((acc >> n) & 255)
        if n:
            out.append((acc << (8 - n)) & 255)
        rows.append(bytes(out))
    data = b"".join(rows)
    o = order
    head = (b"II" if o == "<" else b"MM") + struct.pack(o + "HI", 42, 8)
    tags = [(256, 4, W), (257, 4, H), (258, 3, bits), (259, 3, 1), (262, 3, 1), (273, 4, 0),
            (277, 3, 1), (278, 4, H), (279, 4, len(data))]
    ifd_len = 2 + 12 * len(tags) + 4
    data_at = 8 + ifd_len
    body = struct.pack(o + "H", len(tags))
    for tag, typ, val in tags:
        val = data_at if tag == 273 else val
        field = struct.pack(o + "H", val) + b"\0\0" if typ == 3 else struct.pack(o + "I", val)
        body += struct.pack(o + "HHI", tag, typ, 1) + field
    body += struct.pack(o + "I", 0)
    with open(name, "wb") as f:
        f.write(head + body + data)


def make():
    rng = np.random.default_rng(18)
    y, x = np.mgrid[0:H, 0:W]
    ramp = (x * 5 + y * 3)
    sources = {}
    # name: (planes (c, H, W), dtype of the decoded slots, how to write the uncompressed source)
    g8 = (ramp + rng.integers(0, 4, (H, W))).astype(np.uint8)
    g16 = (ramp * 300 + rng.integers(0, 50, (H, W))).astype(np.uint16)
    f32 = (ramp.astype(np.float32) / 7 - 3).astype(np.float32)
    rgb = np.stack([g8, 255 - g8, (g8 * 3) & 255]).astype(np.uint8)
    rgba = np.concatenate([rgb, (g8 // 2)[None]]).astype(np.uint8)
    rgb16 = np.stack([g16, 65535 - g16, g16 // 3]).astype(np.uint16)
    for name, planes in (("g8", g8[None]), ("g16", g16[None]), ("f32", f32[None])):
        tifffile.imwrite(name + ".tif", planes[0], photometric="minisblack")
        sources[name] = planes
    for name, planes in (("rgb", rgb), ("rgba", rgba), ("rgb16", rgb16)):
        tifffile.imwrite(name + ".tif", np.moveaxis(planes, 0, -1), photometric="rgb",
                         extrasamples=["unassalpha"] if len(planes) == 4 else None)
        sources[name] = planes
    for bits in (1, 4, 12):
        planes = ((ramp + rng.integers(0, 3, (H, W))) % (1 << bits)).astype(np.uint16 if bits > 8 else np.uint8)
        packed_file("b%d.tif" % bits, planes, bits, "<")
        sources["b%d" % bits] = planes[None]
    b24 = (ramp * 70001 + rng.integers(0, 9, (H, W))).astype(np.uint32) & 0xFFFFFF
    packed_file("b24.tif", b24, 24, ">")
    sources["b24"] = b24[None]

    # The uncompressed sources decode in tifffile where it can: the files are what they claim.
    for name in ("g8", "g16", "f32", "rgb", "rgba", "rgb16"):
        got = tifffile.imread(name + ".tif")
        want = sources[name]
        want = want[0] if len(want) == 1 else np.moveaxis(want, 0, -1)
        assert np.array_equal(got, want), name

    lines = []
    codings = [("none", "none"), ("lzw", "lzw"), ("lzw2", "lzw:2"), ("pb", "packbits")]
    layouts = [("r1", ["-r", "1"]), ("r5", ["-r", "5"]), ("rall", ["-r", str(H)]),
               ("t16", ["-t", "-w", "16", "-l", "16"])]
    case = 0
    for name, planes in sources.items():
        multi = len(planes) > 1
        for cname, cflag in codings:
            if cname == "lzw2" and name in ("b1", "b4", "b12", "b24"):
                continue  # libtiff's predictor takes 8, 16, 32 and 64 bits only
            for lname, lflags in layouts:
                for planar in (["contig", "separate"] if multi else ["contig"]):
                    case += 1
                    order = "-B" if (case % 2 or name == "b24") else "-L"
                    orientation = 1 + case % 8
                    out = "m-%s-%s-%s-%s-%s-o%d.tif" % (name, cname, lname, planar, order[1:], orientation)
                    try:
                        run("tiffcp", "-c", cflag, "-p", planar, order, *lflags, name + ".tif", out)
                        run("tiffset", "-s", "274", str(orientation), out)
                    except subprocess.CalledProcessError:
                        if os.path.exists(out):
                            os.remove(out)
                        continue
                    want = oriented(planes, orientation)
                    dt = {1: "<u1", 2: "<u2", 4: "<u4"}[want.dtype.itemsize] if want.dtype.kind != "f" else "<f4"
                    want.astype(dt).tofile(out[:-4] + ".raw")
                    lines.append("%s planes %d %d %d %d" % (out, want.shape[2], want.shape[1], len(want),
                                                            want.dtype.itemsize))
    # Palette files: four colours, so that ImageMagick keeps them exactly.
    colours = np.array([[10, 200, 30], [250, 0, 128], [0, 0, 0], [255, 255, 255]], np.uint8)
    index = (ramp // 7 + rng.integers(0, 2, (H, W))) % 4
    pixels = colours[index]
    with open("pal.ppm", "wb") as f:
        f.write(b"P6 %d %d 255\n" % (W, H) + pixels.tobytes())
    run(CONVERT, "pal.ppm", "-type", "Palette", "-colors", "4", "-compress", "none", "m-palette-2.tif")
    cmap = np.zeros((3, 256), np.uint16)
    cmap[:, :4] = colours.T.astype(np.uint16) * 257
    tifffile.imwrite("m-palette-8.tif", index.astype(np.uint8), photometric="palette", colormap=cmap)
    for depth in ("2", "8"):
        out = "m-palette-%s.tif" % depth
        pixels.tofile(out[:-4] + ".raw")
        lines.append("%s palette %d %d" % (out, W, H))
        out2 = "m-palette-%s-lzw.tif" % depth
        run("tiffcp", "-c", "lzw", out, out2)
        pixels.tofile(out2[:-4] + ".raw")
        lines.append("%s palette %d %d" % (out2, W, H))
    # Files the readers refuse, and a file whose wide samples are narrowed.
    tifffile.imwrite("int16.tif", (g16.astype(np.int32) - 30000).astype(np.int16))
    tifffile.imwrite("float64.tif", f32.astype(np.float64))
    tifffile.imwrite("uint32.tif", g16.astype(np.uint32) * 65536 + 77)
    tifffile.imwrite("two-sizes.tif", g8)
    tifffile.imwrite("two-sizes.tif", g8[:, :-1], append=True)
    run("tiffcp", "-c", "lzw:3", "f32.tif", "lzw3.tif")
    run("tiffcp", "-c", "zip", "g8.tif", "zip.tif")
    with open("manifest.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


def read(path, out):
    with tifffile.TiffFile(path) as t:
        with open(out, "wb") as f:
            for page in t.pages:
                a = page.asarray()
                if a.ndim == 3 and int(page.planarconfig) == 2:
                    a = np.moveaxis(a, 0, -1)  # separate planes: back to interleaved pixels
                if a.dtype.byteorder == ">":
                    a = a.astype(a.dtype.newbyteorder("<"))
                f.write(np.ascontiguousarray(a).tobytes())
                f.write(page.tags[36036].value if 36036 in page.tags else b"")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make()
    elif sys.argv[1] == "read":
        read(sys.argv[2], sys.argv[3])
