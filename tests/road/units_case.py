#!/usr/bin/python3
"""The voxel size a plain TIFF's resolution tags give: a branching neurite written by a small TIFF
writer of this script (so that every tag is as the case says, a missing one included), traced by
vastrel-trace with default options and compared with the trace of the same stack with
--voxel-size 1,1,1 (pixels and plane indices).

  units_case.py --host HOST --work DIR CASE

CASE is a name of the CASES or IMAGEJ table. A case of an ImageJ description must write the SWC
of the voxel size it gives and name that size. A case without calibration must write exactly the SWC in
pixels and say "no calibration" on the stack-read line; a calibrated one writes that SWC scaled
by its pixel size in micrometres (planes as far apart as pixels) and names the size. The SWC's '#'
header says the unit, the voxel size and the threshold each run used. Exits 1 when a check fails.
"""
import os
import struct
import subprocess
import sys

import numpy as np

import tree_case as tc

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import swc_compare  # noqa: E402

INCH, CENTIMETRE, NONE = 2, 3, 1

# name: (pixels per unit, as a TIFF rational (numerator, denominator), or None for no tags;
#        ResolutionUnit, or None for no tag; the micrometres a pixel is, or None for no calibration)
CASES = {
    "inch_72": ((72, 1), INCH, None),
    "no_unit_tag": ((72, 1), None, None),
    "no_unit_tag_300": ((300, 1), None, None),
    "unit_none": ((1, 1), NONE, None),
    "centimetre_0_33um": ((10000 * 100, 33), CENTIMETRE, 0.33),
    "inch_300": ((300, 1), INCH, 25400.0 / 300.0),
}


# name: (pixels per unit, ResolutionUnit, an ImageJ description, the voxel size it gives, the unit
#        as the header and the stack-read line say it). The description gives the plane spacing,
#        without a unit or with one in Latin-1 on a line ended by CR LF (escaped, the header's line
#        kept whole); tags of 72 pixels per inch beside it still record no size of a pixel.
IMAGEJ = {
    "imagej_spacing_inch_72": ((72, 1), INCH, "ImageJ=1.11a\nimages=24\nslices=24\nspacing=3\n", (1.0, 1.0, 3.0),
                               None),
    "imagej_spacing_unit_none": ((1, 1), NONE, "ImageJ=1.11a\nimages=24\nslices=24\nspacing=3\n", (1.0, 1.0, 3.0),
                                 None),
    "imagej_unit_latin1_crlf": ((72, 1), INCH, "ImageJ=1.11a\nimages=24\nslices=24\nunit=\xb5m\r\nspacing=3\n",
                                (1.0, 1.0, 3.0), "\\265m\\015"),
}


def write_tiff(path, vol, resolution, unit, description=None):
    """vol (planes, rows, columns of uint8) as a little-endian TIFF, one uncompressed strip a
    plane, with XResolution and YResolution `resolution`, ResolutionUnit `unit` and an
    ImageDescription (in the first directory) when given."""
    d, h, w = vol.shape
    out = bytearray(b"II*\x00\x00\x00\x00\x00")
    offset_at = 4
    for z in range(d):
        data_at = len(out)
        out += vol[z].tobytes()
        if len(out) % 2:
            out += b"\x00"
        rational_at = len(out)
        if resolution is not None:
            out += struct.pack("<IIII", *resolution, *resolution)
        text_at = len(out)
        if description is not None and z == 0:
            out += description.encode("latin-1") + b"\x00"
            if len(out) % 2:
                out += b"\x00"
        tags = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                (273, 4, 1, data_at), (277, 3, 1, 1), (278, 3, 1, h), (279, 4, 1, w * h)]
        if resolution is not None:
            tags += [(282, 5, 1, rational_at), (283, 5, 1, rational_at + 8)]
        if unit is not None:
            tags.append((296, 3, 1, unit))
        if description is not None and z == 0:
            tags.append((270, 2, len(description) + 1, text_at))
        ifd_at = len(out)
        struct.pack_into("<I", out, offset_at, ifd_at)
        out += struct.pack("<H", len(tags))
        for tag, kind, count, value in sorted(tags):
            packed = struct.pack("<H", value) + b"\x00\x00" if kind == 3 else struct.pack("<I", value)
            out += struct.pack("<HHI", tag, kind, count) + packed
        offset_at = len(out)
        out += b"\x00\x00\x00\x00"
    with open(path, "wb") as f:
        f.write(out)


def nodes(path):
    return np.array([[float(v) for v in l.split()[2:6]] for l in open(path).read().splitlines()
                     if l.strip() and not l.startswith("#")])


def header(path):
    """The SWC's '#' header as {key: value}: the lines "# key: value" before the first node."""
    fields = {}
    for l in open(path).read().splitlines():
        if not l.startswith("#"):
            break
        key, _, value = l[2:].partition(": ")
        fields[key] = value
    return fields


def said_voxel(fields):
    return tuple(float(v) for v in fields.get("voxel size", "nan x nan x nan").split(" x "))


def main():
    a = tc.case_args(CASES, IMAGEJ)
    if a is None:
        return 2
    if a.case in IMAGEJ:
        resolution, unit, description, voxel, unit_said = IMAGEJ[a.case]
        micron = None
    else:
        (resolution, unit, micron), description, voxel = CASES[a.case], None, (1.0, 1.0, 1.0)
    box = (96, 80, 24)
    nrn = tc.arbor(np.random.default_rng(7), box, (8, 40, 12), (1.0, 0.0, 0.0), 2)
    vol = tc.render([nrn], (box[2], box[1], box[0]), 1, (1.0, 1.0, 1.5), np.random.default_rng(8))
    stack = os.path.join(a.work, a.case + ".tif")
    write_tiff(stack, vol, resolution, unit, description)
    out, ref = os.path.join(a.work, a.case + ".swc"), os.path.join(a.work, a.case + "_pixels.swc")
    r = subprocess.run([a.host, stack, "-o", out], capture_output=True, text=True)
    p = subprocess.run([a.host, stack, "-o", ref, "--voxel-size", "%g,%g,%g" % voxel], capture_output=True, text=True)
    if r.returncode != 0 or p.returncode != 0:
        print(r.stderr + p.stderr)
        return 1
    line = r.stderr.splitlines()[0]
    print(line)
    traced, pixels = nodes(out), nodes(ref)
    same_nodes = swc_compare.node_lines(out) == swc_compare.node_lines(ref)
    said, given = header(out), header(ref)
    checks = [("a neurite traced", len(pixels) > 10),
              ("the header names a size given on the command line",
               given.get("unit") == "not named (--voxel-size)" and said_voxel(given) == voxel)]
    if description is not None:
        named = "not named" if unit_said is None else unit_said
        checks += [("the SWC in the description's voxel size", same_nodes),
                   ("the stack-read line names it",
                    "voxel %g x %g x %g%s (ImageJ description)" % (*voxel, "" if unit_said is None else " " + unit_said)
                    in line),
                   ("the header names it", said.get("unit") == named + " (ImageJ description)" and
                    said_voxel(said) == voxel),
                   ("the comparer reads every node", len(swc_compare.read_swc(out)[0]) == len(traced))]
    elif micron is None:
        checks += [("the SWC in pixels and plane indices", same_nodes),
                   ("the stack-read line says so", "no calibration" in line and "pixels and plane indices" in line),
                   ("the header says so", said.get("unit") == "pixel (no calibration)" and
                    said_voxel(said) == (1.0, 1.0, 1.0))]
    else:
        checks += [("the SWC in micrometres", traced.shape == pixels.shape and
                    np.allclose(traced, pixels * micron, rtol=1e-3, atol=2e-3)),
                   ("the stack-read line names the size",
                    "voxel %g x %g x %g micron (TIFF resolution)" % ((micron,) * 3) in line),
                   ("the header names the size", said.get("unit") == "micron (TIFF resolution)" and
                    np.allclose(said_voxel(said), (micron,) * 3, rtol=1e-12, atol=0))]
    checks += [("the header's threshold the one used",
                said.get("threshold", "").endswith(" (automatic)") and
                "threshold: %s (auto)" % said.get("threshold", "?").split()[0] in r.stderr)]
    ok = True
    for what, good in checks:
        print("%s, %s: %s" % (a.case, what, "ok" if good else "FAILED"))
        ok &= bool(good)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
