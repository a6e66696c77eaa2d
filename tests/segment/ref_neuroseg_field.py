"""Independent oracle of the segment filter fields, written from their definitions with plain
Python floats (IEEE doubles, each formula read left to right as a C expression) and math.exp,
math.sin, math.cos, math.sqrt, which call the C library as the compiled code does.

usage: ref_neuroseg_field.py <cases.bin> <out.bin>
       ref_neuroseg_field.py variants <cases.bin> <out.bin>

cases.bin: records of 14 doubles: r1, c, h, theta, psi, curvature, alpha, scale, kernel id
(0 neurofield, 1..3 the score kernels S1..S3, 4 the test kernel x*x - 0.5*y), z of the single
slice, z_scale, offpos x, y, z.
out.bin, per case, doubles: the 213 + 69 points of both patterns (x, y, w), then Field_S (x, y, z, w
per point), Field_Sp, Field_Z (neurofield), the field range (first corner, size), Neurofilter and
the axis-distance filter over that range.

variants: records of 16 doubles, a model id and its parameters (see VARIANTS); per case the number
of points, then x, y, z, w of each point of the model's field.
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


def iround(x):
    v = x + 0.5 if x > 0.0 else x - 0.5
    return int(v)


def rpi_field(v):
    """Local_Rpi_Neuroseg_Field: theta, psi, L, R, B, T, length, x, y, z."""
    theta, psi, left, right, bottom, top, length = v[:7]
    pattern = []
    for edge, axis, sign in ((left, 0, 1), (right, 0, -1), (bottom, 1, 1), (top, 1, -1)):
        for k in range(-2, 3):
            p = [0.0, 0.0, 0.0]
            p[axis] = edge + float(k)
            pattern.append((p, float(sign * k)))
    n = max(iround(length), 1)
    pts = []
    for j in range(n):
        for p, w in pattern:
            pts.append([p[0], p[1], float(j) if j > 0 else 0.0, w])
    if theta != 0.0 or psi != 0.0:
        for p in pts:
            rotate_xz(p, theta, psi)
    return translate(pts, v[7:10])


def translate(pts, pos):
    for p in pts:
        for i in range(3):
            p[i] += pos[i]
    return pts


def cone(r, c, h, theta, psi):
    return field_s([r, c, h, theta, psi, 0.0, 0.0, 1.0], neurofield)


def bifold_field(v):
    """Local_Bifold_Neuroseg_Field: r1, r2, r3, r4, h, knot, theta2, psi2, theta, psi, x, y, z."""
    r1, r2, r3, r4, h, knot, theta2, psi2, theta, psi = v[:10]
    c1 = (r2 - r1) / h
    c2 = (r4 - r3) / h
    if knot < 0.05:
        pts = cone(r1, c1, h, theta2, psi2)
    elif knot > 0.95:
        pts = cone(r1, c1, h, theta, psi)
    else:
        second = cone(r3, c2, (1.0 - knot) * h, theta2, psi2)
        for p in second:
            p[2] += knot * h
        pts = cone(r1, c1, h, 0.0, 0.0) + second
        for p in pts:
            rotate_xz(p, theta, psi)
    return translate(pts, v[10:13])


def ellipse_receptor_field(v):
    """Local_R2_Ellipse_Field (kind 0), _C (1), _Sp (2), the bare pattern (3): z, l, r, t, b, alpha."""
    z, lo, ro, to, bo, alpha, kind = v[:7]
    pts = [[x, y, z, w] for x, y, w in standard_pattern(neurofield)]
    if kind == 3:
        return pts
    rx = (lo + ro) / 2.0 + 1.0
    ry = (to + bo) / 2.0 + 1.0
    c = math.sqrt(math.sqrt(rx * ry))
    for p in pts:
        if p[3] >= 0.0:
            p[0] *= rx
            p[1] *= ry
            if kind == 1:
                p[3] *= c
        else:
            d = math.sqrt(p[0] * p[0] + p[1] * p[1])
            bx = rx * p[0] / d
            by = ry * p[1] / d
            e = math.sqrt(bx * bx + by * by)
            excess = d - 1.0
            if e < 1.0:
                excess /= e
            elif e > 2.0:
                excess = 2.0 * excess / e
            p[0] = bx * (1.0 + excess)
            p[1] = by * (1.0 + excess)
    total = 0.0
    for p in pts:
        total += abs(p[3])
    if alpha != 0.0:
        for p in pts:
            rotate_z(p, alpha)
    cx = (ro - lo) / 2.0
    cy = (to - bo) / 2.0
    factor = math.sqrt(c) if kind == 1 else c
    for p in pts:
        p[0] += cx
        p[1] += cy
        p[3] = p[3] / total * factor
        if kind == 2 and p[3] < 0.0:
            p[3] = 0.0
    return pts


def rect_receptor_field(v):
    """Local_R2_Rect_Field (kind 0), _Sp (2), the bare pattern (3): z, r, theta, h, x, y."""
    z, r, theta, h, x0, y0, kind = v[:7]
    row = []
    x = -1.6
    for i in range(33):
        if i > 0:
            x += 0.1
        x2 = x * x
        row.append((x, math.exp(-x2) * (1.0 - x2)))
    pts = []
    y = 0.0
    for j in range(11):
        if j > 0:
            y += 0.1
        pts += [[px, y, z, w] for px, w in row]
    if kind == 3:
        return pts
    cf = math.sqrt(math.sqrt(r))
    for p in pts:
        if p[3] < 0.0:
            if r < 1.0:
                p[0] = (p[0] - r) / r + r
            elif r > 2.0:
                p[0] = 2.0 * (p[0] - r) / r + r
        else:
            p[3] *= cf
    total = 0.0
    for p in pts:
        total += abs(p[3])
    ct, st = math.cos(theta), math.sin(theta)
    for p in pts:
        p[3] /= total
        p[1] *= h
        px, py = p[0], p[1]
        p[0] = px * r * ct - py * st + x0
        p[1] = px * r * st + py * ct + y0
        if kind == 2 and p[3] < 0.0:
            p[3] = 0.0
    return pts


VARIANTS = [rpi_field, bifold_field, ellipse_receptor_field, rect_receptor_field]


def variants_main(src, dst):
    data = open(src, "rb").read()
    rec = 16
    out = []
    for k in range(len(data) // (8 * rec)):
        v = struct.unpack_from("<%dd" % rec, data, 8 * rec * k)
        pts = VARIANTS[int(v[0])](list(v[1:]))
        out.append(float(len(pts)))
        for p in pts:
            out += p
    with open(dst, "wb") as fp:
        fp.write(struct.pack("<%dd" % len(out), *out))


if __name__ == "__main__":
    if sys.argv[1] == "variants":
        variants_main(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1], sys.argv[2])
