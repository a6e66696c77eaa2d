"""Independent oracle of the slice scoring fields, written from their definitions with plain Python
floats (each formula read left to right as a C expression), on the cross-section pattern and the
turns of ref_neuroseg_field.py.

usage: ref_neuroseg_slice.py <cases.bin> <out.bin>

cases.bin: records of 14 doubles: rx, ry, theta, psi, alpha, offset_x, offset_y, pos x, y, z
(one elliptic slice; the circular slices take r = rx and the same angles and offsets), grid step,
three unused.
out.bin, per case, doubles (x, y, z, w per point): the ellipse field, the local ellipse field, the
plane field, the local plane field, then the grid field preceded by its point count.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ref_neuroseg_field import neurofield, normalise, rotate_xz, standard_pattern  # noqa: E402

PATTERN = standard_pattern(neurofield)


def translate(pts, dx, dy, dz):
    for p in pts:
        p[0] = p[0] + dx
        p[1] = p[1] + dy
        p[2] = p[2] + dz
    return pts


def normalise_points(pts):
    for p, w in zip(pts, normalise([p[3] for p in pts])):
        p[3] = w


def ellipse_field(rx, ry, theta, psi, alpha, ox, oy):
    core = math.sqrt(rx * ry)
    pts = [[x * rx, y * ry, 0.0, w * core if w > 0.0 else w] for x, y, w in PATTERN]
    normalise_points(pts)
    if alpha != 0.0:
        for p in pts:
            rotate_xz(p, 0.0, alpha)
    translate(pts, ox, oy, 0.0)
    for p in pts:
        rotate_xz(p, theta, psi)
    return pts


def plane_field(r, theta, psi, ox, oy):
    core = math.sqrt(r)
    pts = [[r * x + ox, r * y + oy, 0.0, w * core if w > 0.0 else w] for x, y, w in PATTERN]
    normalise_points(pts)
    if theta != 0.0 or psi != 0.0:
        for p in pts:
            rotate_xz(p, theta, psi)
    return pts


def neurofield5(base, x, y):
    """Neurofield5(0, base, x, y, 0, -0.5, 0.5): the Mexican hat of radius base, core times base."""
    rr = 0.0 * 0.0 + base
    r2 = rr * rr
    s = (x * x + y * y) / r2
    v = (1.0 - s) * math.exp(-s) / r2
    return v * (0.0 * 0.0 + base) if v > 0.0 else v


def grid_field(r, theta, psi, ox, oy, step):
    pts = []
    limit = 2.0 * r
    x = 0.0
    while x <= limit:
        y = 0.0
        while y <= limit:
            if not (x * x + y * y > limit * limit or (x == 0.0 and y == 0.0)):
                w = neurofield5(r, x, y)
                pts.append([ox + x, oy + y, 0.0, w])
                if x != 0.0:
                    pts.append([ox - x, oy + y, 0.0, w])
                if y != 0.0:
                    pts.append([ox + x, oy - y, 0.0, w])
                if x != 0.0 and y != 0.0:
                    pts.append([ox - x, oy - y, 0.0, w])
            y += step
        x += step
    pts.append([ox, oy, 0.0, neurofield5(r, 0.0, 0.0)])
    normalise_points(pts)
    if theta != 0.0 or psi != 0.0:
        for p in pts:
            rotate_xz(p, theta, psi)
    return pts


def main(src, dst):
    data = open(src, "rb").read()
    rec = 14
    out = []
    for k in range(len(data) // (8 * rec)):
        v = struct.unpack_from("<%dd" % rec, data, 8 * rec * k)
        rx, ry, theta, psi, alpha, ox, oy, px, py, pz, step = v[:11]
        e = ellipse_field(rx, ry, theta, psi, alpha, ox, oy)
        le = translate(ellipse_field(rx, ry, theta, psi, alpha, ox, oy), px, py, pz)
        p = plane_field(rx, theta, psi, ox, oy)
        lp = translate(plane_field(rx, theta, psi, ox, oy), px, py, pz)
        for pts in (e, le, p, lp):
            for q in pts:
                out += q
        g = grid_field(rx, theta, psi, ox, oy, step)
        out.append(float(len(g)))
        for q in g:
            out += q
    with open(dst, "wb") as fp:
        fp.write(struct.pack("<%dd" % len(out), *out))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
