#!/usr/bin/python3
"""Stacks of floats and of 24- and 32-bit integers trace as the same data in 8 bits: a road-test stack
written as 8 bits is traced, then a copy of it in another voxel kind, and the two SWCs must lie
within a pixel of each other: 90 % of the points of each tree (sampled every half pixel) within
1 px of the other tree. Not every point: the road is not invariant under a change of the grey
scale (the same 8-bit stack stretched to fill 0 to 255, or doubled as GREY16, moves a tip or a
branch point by a few pixels), and the copy is scaled from its least and greatest values. The
copy's stack-read line says how its values were brought into range.

  kind_case.py --host HOST --writer STACK_WRITER --work DIR CASE
CASE is a name of the COPIES table (24-bit little-endian samples also against libtiff's big-endian
copy of the file), "uint32_codings" (the same 32-bit stack in other codings: the
same SWC) or "uint32_hostile" (malformed 32-bit stacks: refused in one line, or traced). Exits 1
when a check fails.
"""
import argparse
import os
import struct
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "support"))
import road_case  # noqa: E402
import swc_compare  # noqa: E402

BASE = "branching"


def nan_background(vol):
    """The stack with a block of the field's corner unmeasured (NaN), as registration leaves it:
    the 8-bit reference holds the stack's least value there, as the host takes NaN for it."""
    ref = vol.copy()
    ref[:, :12, :12] = vol.min()
    return ref


# name: (writer, how the copy is made from the 8-bit voxels, reference from the voxels or None,
#        words of the stack-read line, {lo} and {hi} standing for the least and greatest value of the copy)
COPIES = {
    # Deconvolution and normalisation write values in [0, 1].
    "float_unit": ("tifffile", lambda v: v.astype(np.float32) / 255.0, None, "FLOAT32"),
    # Background subtraction leaves negative values.
    "float_negative": ("tifffile", lambda v: v.astype(np.float32) - 100.0, None, "FLOAT32"),
    "float_nan": ("tifffile", lambda v: np.where(nan_background(v) == v, v.astype(np.float32) / 64.0, np.nan)
                  .astype(np.float32), nan_background, "NaN"),
    # Integers beyond 16 bits, whose high 16 bits alone hold little.
    "uint32": ("tifffile", lambda v: v.astype(np.uint32) * 1000 + 100000, None, "32-bit"),
    "uint32_big_endian": ("tifffile_be", lambda v: v.astype(np.uint32) * 1000 + 100000, None, "32-bit"),
    # 24-bit samples (three bytes each, in the file's byte order), which the host reads itself.
    "uint24_little_endian": ("tiff24_le", lambda v: v.astype(np.uint32) * 1000 + 100000, None,
                             "24-bit integers scaled to GREY from its values {lo} to {hi}"),
    "uint24_big_endian": ("tiff24_be", lambda v: v.astype(np.uint32) * 1000 + 100000, None,
                          "24-bit integers scaled to GREY from its values {lo} to {hi}"),
    # The raw format's float kinds, through the library's raw reader.
    "float32_raw": ("raw", lambda v: v.astype(np.float32) / 255.0, None, "FLOAT32"),
    "float64_raw": ("raw", lambda v: v.astype(np.float64) * 1e-3 - 7.0, None, "FLOAT64"),
}


# The same 32-bit stack coded otherwise by libtiff's tiffcp: it must give the very same SWC.
CODINGS = {
    "lzw_predictor": ["-c", "lzw:2"],
    "packbits": ["-c", "packbits"],
    "strips_of_3_rows": ["-r", "3"],
    "tiles_lzw": ["-t", "-w", "32", "-l", "32", "-c", "lzw:2"],
    "big_endian_strips": ["-B", "-r", "5"],
}


def codings_case(args):
    """A 32-bit stack in strips, tiles, LZW with the predictor, PackBits and big-endian: each traces
    to the SWC of the plain file."""
    vol, z_scale, _ = road_case.make_stack(BASE, args.work)
    plain = os.path.join(args.work, "plain.tif")
    import tifffile
    tifffile.imwrite(plain, vol.astype(np.uint32) * 1000 + 100000)
    trace(args, plain, plain + ".swc", z_scale)
    ref = swc_compare.node_lines(plain + ".swc")
    ok = ref.count(b"\n") > 50
    for name, how in CODINGS.items():
        coded = os.path.join(args.work, name + ".tif")
        subprocess.run(["tiffcp"] + how + [plain, coded], check=True)
        trace(args, coded, coded + ".swc", z_scale)
        same = swc_compare.node_lines(coded + ".swc") == ref
        print("%-20s %s" % (name, "the plain file's SWC" if same else "another SWC  <-- FAILED"))
        ok &= same
    return ok


def tag_place(tag, size, k):
    return (tag.offset + 8 if tag.count * size <= 4 else tag.valueoffset) + k * size


def hostile_case(args):
    """Malformed 32-bit stacks, which the host reads directory by directory: the third of six
    directories broken. Each is refused in one line with nothing left beside the output, or, where
    the damage leaves whole strips inside the file and within twice its size, traced."""
    import tifffile
    rng = np.random.default_rng(5)
    vol = rng.integers(0, 50, (6, 40, 48)).astype(np.uint32) * 1000 + 100000
    good = os.path.join(args.work, "good.tif")
    tifffile.imwrite(good, vol, rowsperstrip=8)
    with open(good, "rb") as f:
        data = f.read()
    with tifffile.TiffFile(good) as tf:
        assert tf.byteorder == "<"
        tags = {t.code: t for t in tf.pages[2].tags.values()}
        last, first = tf.pages[-1], tf.pages[0].offset
        last_link = last.offset + 2 + 12 * len(last.tags)

    def with_values(code, values):
        d = bytearray(data)
        t = tags[code]
        size = 2 if int(t.dtype) == 3 else 4
        for k, v in values.items():
            struct.pack_into("<H" if size == 2 else "<I", d, tag_place(t, size, k), min(v, (1 << 8 * size) - 1))
        return bytes(d)

    n_strips = tags[273].count
    refused, traced = "refused", "traced"
    cases = [
        ("strip_offset_past_eof", with_values(273, {1: len(data) + 100}), refused),
        ("strip_count_zero", with_values(279, {2: 0}), refused),
        ("width_huge", with_values(256, {0: 0xFFFF}), refused),
        ("height_huge", with_values(257, {0: 0xFFFF}), refused),
        ("truncated_in_strips", data[:len(data) // 2], refused),
        # The file ends inside the third directory's entry table.
        ("truncated_in_directory", data[:tags[256].offset + 6], refused),
        ("directory_loop", bytes(bytearray(data[:last_link]) + struct.pack("<I", first) + data[last_link + 4:]),
         refused),
        # The counts array is shared by the five directories from the second on: in each, the last
        # strip, cut at the end of the file, then takes in the later directories' strips, and their
        # data add up past twice the file, which the reader refuses.
        ("strip_count_past_eof", with_values(279, {n_strips - 1: 0xFFFFFFFF}), refused),
        ("strips_overlapping", with_values(273, {k: 8 for k in range(n_strips)}), traced),
    ]
    ok = True
    for name, content, outcome in cases:
        stack = os.path.join(args.work, name + ".tif")
        with open(stack, "wb") as f:
            f.write(content)
        outdir = os.path.join(args.work, name)
        os.makedirs(outdir, exist_ok=True)
        for e in os.listdir(outdir):
            os.remove(os.path.join(outdir, e))
        r = subprocess.run([args.host, stack, "-o", os.path.join(outdir, "out.swc"), "--quiet"], capture_output=True,
                           text=True)
        lines = r.stderr.strip().splitlines()
        left = sorted(os.listdir(outdir))
        if outcome == refused:
            good_case = (r.returncode == 1 and lines == ["vastrel-trace: error: cannot read '%s': corrupt or unsupported "
                                                         "file" % stack] and not left)
        else:
            good_case = r.returncode == 0 and not lines and left == ["out.swc"]
        print("%-24s %s: exit %d, left %s, said %r%s" % (name, outcome, r.returncode, left, r.stderr.strip(),
                                                         "" if good_case else "  <-- FAILED"))
        ok &= good_case
    return ok


def write_tiff24(vol, path, little):
    """vol (planes, rows, columns; values below 2^24) as a TIFF of 24-bit samples, one strip a plane."""
    e = "<" if little else ">"
    d, h, w = vol.shape
    out = bytearray((b"II" if little else b"MM") + struct.pack(e + "HI", 42, 0))
    link = 4
    for z in range(d):
        data_at = len(out)
        out += b"".join(int(v).to_bytes(3, "little" if little else "big") for v in vol[z].ravel())
        out += b"\0" * (len(out) % 2)
        struct.pack_into(e + "I", out, link, len(out))
        entries = [(256, 3, w), (257, 3, h), (258, 3, 24), (259, 3, 1), (262, 3, 1), (273, 4, data_at), (277, 3, 1),
                   (278, 3, h), (279, 4, 3 * w * h)]
        out += struct.pack(e + "H", len(entries))
        for tag, kind, value in entries:
            value_field = struct.pack(e + "HH", value, 0) if kind == 3 else struct.pack(e + "I", value)
            out += struct.pack(e + "HHI", tag, kind, 1) + value_field
        link = len(out)
        out += b"\0\0\0\0"
    with open(path, "wb") as f:
        f.write(out)


def write(vol, writer, path, args):
    if writer.startswith("tiff24"):
        write_tiff24(vol, path, writer == "tiff24_le")
    elif writer == "tifffile":
        import tifffile
        tifffile.imwrite(path, vol)
    elif writer == "tifffile_be":
        import tifffile
        tifffile.imwrite(path, vol, byteorder=">")
    else:
        raw = path + ".bin"
        vol.tofile(raw)
        d, h, w = vol.shape
        subprocess.run([args.writer, raw, str(vol.dtype.itemsize), str(w), str(h), str(d), path], check=True)
        os.remove(raw)


def trace(args, stack, out, z_scale):
    r = subprocess.run([args.host, stack, "-o", out, "--z-scale", "%g" % z_scale], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("%s: exit %d\n%s" % (stack, r.returncode, r.stderr))
    return r.stderr


def near(a, b):
    """The 90th percentile of the distances from the points of tree a (sampled every half pixel) to
    tree b."""
    pa = swc_compare.resample(*a, spacing=0.5)
    sa, sb = swc_compare.segments(*b)
    return float(np.percentile(swc_compare.distance_to_segments(pa, sa, sb), 90)) if len(pa) and len(sa) else \
        float("inf")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--writer", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("case")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    special = {"uint32_codings": codings_case, "uint32_hostile": hostile_case}
    if args.case in special:
        return 0 if special[args.case](args) else 1
    if args.case not in COPIES:
        print("unknown case " + args.case)
        return 2
    writer, copy, reference, words = COPIES[args.case]
    vol, z_scale, _ = road_case.make_stack(BASE, args.work)
    ref = reference(vol) if reference is not None else vol
    ref_stack = os.path.join(args.work, "reference.tif")
    write(ref, "tifffile", ref_stack, args)
    ref_swc = os.path.join(args.work, "reference.swc")
    trace(args, ref_stack, ref_swc, z_scale)

    stack = os.path.join(args.work, args.case + (".raw" if writer == "raw" else ".tif"))
    copied = copy(vol)
    write(copied, writer, stack, args)
    out = os.path.join(args.work, args.case + ".swc")
    said = trace(args, stack, out, z_scale)
    read_line = said.splitlines()[0] if said else ""

    a, b = swc_compare.read_swc(ref_swc), swc_compare.read_swc(out)
    there, back = near(b, a), near(a, b)
    nodes = len(b[0])
    ok = len(a[0]) > 50 and there <= 1.0 and back <= 1.0
    said_so = words.format(lo=copied.min(), hi=copied.max()) in read_line and "scaled" in read_line
    print("%s: %d nodes against %d of the 8-bit stack; 90 %% within %.2f px of it, %.2f px back%s" %
          (args.case, nodes, len(a[0]), there, back, "" if ok else "  <-- FAILED"))
    print("%s: %s%s" % (args.case, read_line, "" if said_so else "  <-- FAILED (the scaling not said)"))
    if writer == "tiff24_le":
        # libtiff's copy in the other byte order holds the same numbers: the very same nodes.
        swapped = os.path.join(args.work, args.case + "_tiffcp_B.tif")
        subprocess.run(["tiffcp", "-B", stack, swapped], check=True)
        trace(args, swapped, swapped + ".swc", z_scale)
        same = swc_compare.node_lines(swapped + ".swc") == swc_compare.node_lines(out)
        print("%s: libtiff's big-endian copy traces to %s" % (args.case, "the same nodes" if same else
                                                             "other nodes  <-- FAILED"))
        ok &= same
    return 0 if ok and said_so else 1


if __name__ == "__main__":
    sys.exit(main())
