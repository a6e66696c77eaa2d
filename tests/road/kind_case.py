#!/usr/bin/python3
"""Stacks of floats and of 32-bit integers trace as the same data in 8 bits: a road-test stack
written as 8 bits is traced, then a copy of it in another voxel kind, and the two SWCs must lie
within a pixel of each other: 90 % of the points of each tree (sampled every half pixel) within
1 px of the other tree. Not every point: the road is not invariant under a change of the grey
scale (the same 8-bit stack stretched to fill 0 to 255, or doubled as GREY16, moves a tip or a
branch point by a few pixels), and the copy is scaled from its least and greatest values. The
copy's stack-read line says how its values were brought into range.

  kind_case.py --host HOST --writer STACK_WRITER --work DIR CASE
CASE is a name of the COPIES table. Exits 1 when a check fails.
"""
import argparse
import os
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
#        words of the stack-read line)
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
    # The raw format's float kinds, through the library's raw reader.
    "float32_raw": ("raw", lambda v: v.astype(np.float32) / 255.0, None, "FLOAT32"),
    "float64_raw": ("raw", lambda v: v.astype(np.float64) * 1e-3 - 7.0, None, "FLOAT64"),
}


def write(vol, writer, path, args):
    if writer == "tifffile":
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
    if args.case not in COPIES:
        print("unknown case " + args.case)
        return 2
    os.makedirs(args.work, exist_ok=True)
    writer, copy, reference, words = COPIES[args.case]
    vol, z_scale, _ = road_case.make_stack(BASE, args.work)
    ref = reference(vol) if reference is not None else vol
    ref_stack = os.path.join(args.work, "reference.tif")
    write(ref, "tifffile", ref_stack, args)
    ref_swc = os.path.join(args.work, "reference.swc")
    trace(args, ref_stack, ref_swc, z_scale)

    stack = os.path.join(args.work, args.case + (".raw" if writer == "raw" else ".tif"))
    write(copy(vol), writer, stack, args)
    out = os.path.join(args.work, args.case + ".swc")
    said = trace(args, stack, out, z_scale)
    read_line = said.splitlines()[0] if said else ""

    a, b = swc_compare.read_swc(ref_swc), swc_compare.read_swc(out)
    there, back = near(b, a), near(a, b)
    nodes = len(b[0])
    ok = len(a[0]) > 50 and there <= 1.0 and back <= 1.0
    said_so = words in read_line and "scaled" in read_line
    print("%s: %d nodes against %d of the 8-bit stack; 90 %% within %.2f px of it, %.2f px back%s" %
          (args.case, nodes, len(a[0]), there, back, "" if ok else "  <-- FAILED"))
    print("%s: %s%s" % (args.case, read_line, "" if said_so else "  <-- FAILED (the scaling not said)"))
    return 0 if ok and said_so else 1


if __name__ == "__main__":
    sys.exit(main())
