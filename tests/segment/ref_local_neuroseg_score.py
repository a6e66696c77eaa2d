"""Oracle of a positioned segment's scores, composed from independent pieces: the filter-field
oracle (ref_neuroseg_field.py), the move of the field to the segment's bottom, the trilinear formula
of the sampler written out in its grouping, the masked sampling rules, and the fit-statistics
oracle (../geometry/ref_fit_score.py).

usage: ref_local_neuroseg_score.py <stack.bin> <mask.bin> <cases.bin> <out.bin>
stack.bin: int32 width, height, depth, then float32 voxels (x fastest). mask.bin: the same header,
then uint8 voxels. cases.bin: records of 13 doubles: r1, c, h, theta, psi, curvature, alpha, scale,
x, y, z (the bottom), z_scale, kernel id (as in ref_neuroseg_field.py).
out.bin, per case: the plain weighted sum with neurofield, the plain statistics 0..9 with
neurofield, the plain statistics 1, 10, 0 with the case's kernel, the masked statistics 0..9 with
the case's kernel.
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "geometry"))

import ref_fit_score as stats  # noqa: E402
import ref_neuroseg_field as fields  # noqa: E402

NAN = float("nan")


class Volume:
    def __init__(self, path, fmt, size):
        data = open(path, "rb").read()
        self.w, self.h, self.d = struct.unpack_from("<3i", data, 0)
        n = self.w * self.h * self.d
        self.v = [float(x) for x in struct.unpack_from("<%d%s" % (n, fmt), data, 12)]

    def at(self, x, y, z):
        return self.v[(z * self.h + y) * self.w + x]

    def sample(self, x, y, z):
        if not (0 < x < self.w - 1 and 0 < y < self.h - 1 and 0 < z < self.d - 1):
            return NAN
        x0, y0, z0 = int(x), int(y), int(z)
        fx, fy, fz = x - x0, y - y0, z - z0
        V = lambda a, b, c: self.at(x0 + a, y0 + b, z0 + c)  # noqa: E731
        return ((1 - fx) * V(0, 0, 1) + fx * V(1, 0, 1)) * (1 - fy) * fz + (
            (fx * V(1, 1, 1) + (1 - fx) * V(0, 1, 1)) * fy * fz
            + (((1 - fx) * V(0, 1, 0) + fx * V(1, 1, 0)) * fy * (1 - fz)
               + (1 - fy) * (1 - fz) * (fx * V(1, 0, 0) + (1 - fx) * V(0, 0, 0))))

    def hit(self, x, y, z):
        """The nearest-voxel test."""
        c = [int(x + 0.5), int(y + 0.5), int(z + 0.5)]
        if any(v < 0 for v in c) or c[0] >= self.w or c[1] >= self.h or c[2] >= self.d:
            return False
        return self.at(*c) != 0


def placed_field(seg, pos, f):
    pts = fields.field_s(seg, f)
    shape_bottom = [0.0, 0.0, 0.0]
    fields.rotate_xz(shape_bottom, seg[3], seg[4])
    off = [pos[i] - shape_bottom[i] for i in range(3)]
    for p in pts:
        for i in range(3):
            p[i] = p[i] + off[i]
    return pts


def samples(stack, mask, pts, z_scale):
    out = []
    for x, y, z, _ in pts:
        if z_scale != 1.0:
            z = z * z_scale
            if mask is not None and mask.sample(x, y, z) > 0:
                out.append(NAN)
                continue
        elif mask is not None and mask.hit(x, y, z):
            out.append(NAN)
            continue
        out.append(stack.sample(x, y, z))
    return out


def main(stack_path, mask_path, cases_path, dst):
    stack = Volume(stack_path, "f", 4)
    mask = Volume(mask_path, "B", 1)
    data = open(cases_path, "rb").read()
    rec = 13
    out = []
    for k in range(len(data) // (8 * rec)):
        v = struct.unpack_from("<%dd" % rec, data, 8 * rec * k)
        seg, pos, z_scale, kernel = list(v[:8]), v[8:11], v[11], fields.KERNELS[int(v[12])]
        pts = placed_field(seg, pos, fields.neurofield)
        points = [p[:3] for p in pts]
        w = [p[3] for p in pts]
        s = samples(stack, None, pts, z_scale)
        out.append(stats.dot_n(w, s))
        out += [stats.score(code, points, w, s, False) for code in range(10)]
        pts = placed_field(seg, pos, kernel)
        points = [p[:3] for p in pts]
        w = [p[3] for p in pts]
        s = samples(stack, None, pts, z_scale)
        out += [stats.score(code, points, w, s, False) for code in (1, 10, 0)]
        s = samples(stack, mask, pts, z_scale)
        out += [stats.score(code, points, w, s, True) for code in range(10)]
    with open(dst, "wb") as fp:
        fp.write(struct.pack("<%dd" % len(out), *out))


if __name__ == "__main__":
    main(*sys.argv[1:5])
