"""Independent oracle of the segment filter fields, written from their definitions with plain
Python floats (IEEE doubles, each formula read left to right as a C expression) and math.exp,
math.sin, math.cos, math.sqrt, which call the C library as the compiled code does.

usage: ref_neuroseg_field.py <cases.bin> <out.bin>

cases.bin: records of 14 doubles: r1, c, h, theta, psi, curvature, alpha, scale, kernel id
(0 neurofield, 1..3 the score kernels S1..S3, 4 the test kernel x*x - 0.5*y), z of the single
slice, z_scale, offpos x, y, z.
out.bin, per case, doubles: the 213 + 69 points of both patterns (x, y, w), then Field_S (x, y, z, w
per point), Field_Sp, Field_Z (neurofield), the field range (first corner, size), Neurofilter and
the axis-distance filter over that range.
"""
import math
import struct
import sys

PI = math.pi


def neurofield(x, y):
    t = x * x + y * y
    return (1.0 - t) * math.exp(-t)


def kernel_s1(x, y):
    t = x * x + y * y
    v = (1.0 - t) * math.exp(-t)
    return 2.0 * v if v < 0.0 else v


def kernel_s2(x, y):
    t = x * x + y * y
    return math.exp(-t) - 0.36787944117144233


def kernel_s3(x, y):
    return -1.0 if x * x + y * y > 1.0 else 1.0


def kernel_test(x, y):
    return x * x - 0.5 * y


KERNELS = [neurofield, kernel_s1, kernel_s2, kernel_s3, kernel_test]


def pattern(f, axis, limits):
    g = [0.0]
    for _ in range(8):
        g.append(g[-1] + 0.2)
    pts = [(0.0, 0.0, f(0.0, 0.0))]
    for i in range(1, axis + 1):
        w = f(g[i], 0.0)
        pts += [(g[i], 0.0, w), (-g[i], 0.0, w)]
    for j in range(1, axis + 1):
        w = f(0.0, g[j])
        pts += [(0.0, g[j], w), (0.0, -g[j], w)]
    for j in range(1, len(limits) + 1):
        for i in range(1, limits[j - 1] + 1):
            w = f(g[i], g[j])
            pts += [(g[i], g[j], w), (-g[i], g[j], w), (g[i], -g[j], w), (-g[i], -g[j], w)]
    return pts


def standard_pattern(f):
    return pattern(f, 8, [8, 7, 7, 7, 6, 5, 4, 1])


def small_pattern(f):
    return pattern(f, 4, [4, 4, 3, 2])


def effective_c(r1, c, h):
    if h == 1.0:
        return c
    v = (0.5 - r1) / (h - 1.0)
    return c if c > v else v


def normalise(ws):
    total = 0.0
    for w in ws:
        total += abs(w)
    return [w / total for w in ws]


def scale_point(x, y, w, r, s):
    if w >= 0.0:
        return x * (r * s), y * r, w * (math.sqrt(r) * math.sqrt(math.sqrt(s)))
    n = math.sqrt(x * x + y * y)
    m = n - 1.0
    x = (r * s) * x / n
    y = r * y / n
    a = x * x + y * y
    if a < 1.0:
        m = m / math.sqrt(a)
    elif a > 4.0:
        m = 2.0 * m / math.sqrt(a)
    return x * (1.0 + m), y * (1.0 + m), w


def scaled_slice(pat, r, s, z):
    out = [scale_point(x, y, w, r, s) for x, y, w in pat]
    ws = normalise([p[2] for p in out])
    return [[p[0], p[1], z, w] for p, w in zip(out, ws)]


def rotate_z(p, alpha):
    c, s = math.cos(alpha), math.sin(alpha)
    x, y = p[0], p[1]
    p[0] = x * c - y * s
    p[1] = x * s + y * c


def bend(p, c):
    r = c - p[1]
    if r == 0.0:
        p[1] = 0.0
        p[2] = 0.0
    else:
        a = p[2] / r
        p[1] = p[1] + r - r * math.cos(a)
        p[2] = r * math.sin(a)


def rotate_xz(p, theta, psi):
    ct, st, cp, sp = math.cos(theta), math.sin(theta), math.cos(psi), math.sin(psi)
    x, y, z = p[0], p[1], p[2]
    y1 = y * ct - z * st
    z1 = y * st + z * ct
    p[0] = x * cp - y1 * sp
    p[1] = x * sp + y1 * cp
    p[2] = z1


def place(seg, pts):
    r1, c, h, theta, psi, curv, alpha, scale = seg
    for p in pts:
        if alpha != 0.0:
            rotate_z(p, alpha)
        if curv >= 0.2:
            bend(p, h / min(curv, PI))
        if theta != 0.0 or psi != 0.0:
            rotate_xz(p, theta, psi)
    return pts


def slices(seg):
    """(z_j, r_j) of the 11 slices: the steps added once per slice from 0 and r1."""
    r1, c, h = seg[0], seg[1], seg[2]
    zstep = (h - 1.0) / 10
    rstep = effective_c(r1, c, h) * zstep
    z, r = 0.0, r1
    for j in range(11):
        if j > 0:
            z += zstep
            if rstep != 0.0:
                r += rstep
        yield z, r


def field_s(seg, f):
    pat = standard_pattern(f)
    pts = []
    for z, r in slices(seg):
        pts += scaled_slice(pat, r, seg[7], z)
    return place(seg, pts)


def field_sp(seg, f):
    scale = seg[7]
    pat = small_pattern(f)
    pts = []
    for z, r in slices(seg):
        ws = normalise([w for _, _, w in pat])
        pts += [[x * (scale * r), y * r, z, w] for (x, y, _), w in zip(pat, ws)]
    return place(seg, pts)


def field_z(seg, z):
    r1, c, h = seg[0], seg[1], seg[2]
    r = r1 + effective_c(r1, c, h) * z
    return place(seg, scaled_slice(standard_pattern(neurofield), r, seg[7], z))


def field_range(seg, z_scale):
    pts = field_s(seg, neurofield)
    lo = [min(p[i] for p in pts) for i in range(3)]
    hi = [max(p[i] for p in pts) for i in range(3)]
    corner = [int(lo[0] - 1.5), int(lo[1] - 1.5), int(lo[2] * z_scale - 1.5)]
    top = [hi[0], hi[1], hi[2] * z_scale]
    size = [int(top[i] - corner[i] + 1.5) for i in range(3)]
    return corner, size


def neurofield7(coef, base, x, y, z, zmin, zmax):
    if z < zmin or z > zmax:
        return 0.0
    rr = coef * z + base
    r2 = rr * rr
    d2 = x * x + y * y
    s = d2 / r2
    if s > 1.01:
        return 0.0
    return (1.0 - s) * math.exp(-s) / r2 + 0.1


def dist_field(coef, base, x, y, z, zmin, zmax):
    if z < zmin or z > zmax:
        return 2.0
    rr = coef * z + base
    return math.sqrt((x * x + y * y) / (rr * rr))


def voxel_filter(seg, corner, size, offpos, z_scale, kernel):
    r1, c, h, theta, psi, curv, alpha, scale = seg
    ct, st, cp, sp = math.cos(theta), math.sin(theta), math.cos(psi), math.sin(psi)
    ca, sa = math.cos(alpha), math.sin(alpha)
    out = []
    for k in range(size[2]):
        for j in range(size[1]):
            for i in range(size[0]):
                x = float(corner[0] + i)
                y = float(corner[1] + j)
                z = float(corner[2] + k)
                if abs(z_scale - 1.0) >= 1e-5:
                    z = z / z_scale
                x, y, z = x - offpos[0], y - offpos[1], z - offpos[2]
                # inverse Rotate_XZ
                x1 = x * cp + y * sp
                y1 = y * cp - x * sp
                y = y1 * ct + z * st
                z = z * ct - y1 * st
                x = x1
                # inverse Scale_X_Rotate_Z
                x, y = (x * ca + y * sa) / scale, y * ca - x * sa
                out.append(kernel(c, r1, x, y, z, -0.5, h - 0.5))
    return out


def main(src, dst):
    data = open(src, "rb").read()
    rec = 14
    n = len(data) // (8 * rec)
    out = []
    for k in range(n):
        v = struct.unpack_from("<%dd" % rec, data, 8 * rec * k)
        seg = list(v[:8])
        f = KERNELS[int(v[8])]
        zslice, z_scale, offpos = v[9], v[10], v[11:14]
        for pat in (standard_pattern(f), small_pattern(f)):
            for p in pat:
                out += p
        for pts in (field_s(seg, f), field_sp(seg, f), field_z(seg, zslice)):
            for p in pts:
                out += p
        corner, size = field_range(seg, z_scale)
        out += [float(x) for x in corner + size]
        nf = voxel_filter(seg, corner, size, offpos, z_scale, neurofield7)
        total = 0.0
        for w in nf:
            total += abs(w)
        if total != 0.0:
            nf = [w / total for w in nf]
        out += nf
        out += voxel_filter(seg, corner, size, offpos, z_scale, dist_field)
    with open(dst, "wb") as fp:
        fp.write(struct.pack("<%dd" % len(out), *out))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
