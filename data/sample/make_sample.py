#!/usr/bin/python3
"""Synthetic neuron stacks and their true centre lines.

A neuron is a soma and branching, curving tubes whose cross-section has a Gaussian profile, on a
flat background with Poisson noise. Positions are in voxels of x; plane z of the stack lies at
z / z_scale, so a stack of depth D spans D / z_scale in z. The true centre lines are written as SWC
in the same units (one node per unit of length, radius the tube's radius).

  make_sample.py [--lib LIBVASTREL] [OUT_DIR]

writes OUT_DIR/neuron.tif (256 x 256 x 64, GREY, z scale 2, LZW-compressed TIFF written by the
library through ctypes) and OUT_DIR/neuron_true.swc. The other functions serve the tests and the
benchmark, which make stacks of other shapes and write them in other ways.
"""
import argparse
import ctypes
import math
import os
import sys

import numpy as np


class Neuron:
    def __init__(self):
        self.nodes = []  # (x, y, z, r, parent index or -1)
        self.paths = []  # one list of node indices per tube

    def add(self, p, r, parent):
        self.nodes.append((float(p[0]), float(p[1]), float(p[2]), float(r), parent))
        return len(self.nodes) - 1

    def swc_text(self):
        lines = ["# true centre lines: x y z in voxels of x, z = plane / z_scale"]
        for i, (x, y, z, r, parent) in enumerate(self.nodes):
            kind = 1 if parent < 0 else 3
            lines.append("%d %d %.3f %.3f %.3f %.3f %d" % (i + 1, kind, x, y, z, r, parent + 1 if parent >= 0 else -1))
        return "\n".join(lines) + "\n"


def _unit(v):
    return v / np.linalg.norm(v)


def grow_path(rng, start, direction, length, box, curvature, margin):
    """Points one unit apart from start, the direction turning by random steps and turning back
    from the box's faces; stops where it cannot."""
    pts = [np.array(start, dtype=float)]
    d = _unit(np.array(direction, dtype=float))
    high = np.array(box) - 1 - margin
    for _ in range(int(length)):
        d = d + rng.normal(0.0, curvature, 3) * np.array([1.0, 1.0, 0.5])
        d[2] = min(max(d[2], -0.35), 0.35)  # neurites run mostly along the planes of a thin stack
        d = _unit(d)
        p = pts[-1] + d
        out = (p < margin) | (p > high)
        if np.any(out):
            d = np.where(out, -d, d)
            p = pts[-1] + d
            if np.any((p < margin) | (p > high)):
                break
        pts.append(p)
    return pts


def make_neuron(rng, box, shape="branching", n_branches=12, radius=(1.0, 4.0), soma=6.0):
    """The centre lines of one neuron in a box (x, y, z extents in model units)."""
    nrn = Neuron()
    box = np.array(box, dtype=float)
    margin = np.array([radius[1] + 2.0, radius[1] + 2.0, min(radius[1] + 1.0, box[2] / 4.0)])
    centre = box / 2.0
    if shape == "straight":
        r = radius[0]
        a = np.array([margin[0] + 2, box[1] * 0.4, box[2] / 2])
        b = np.array([box[0] - margin[0] - 3, box[1] * 0.6, box[2] / 2])
        n = int(np.linalg.norm(b - a))
        prev = -1
        for k in range(n + 1):
            prev = nrn.add(a + (b - a) * k / n, r, prev)
        return nrn
    if shape in ("curved", "crossing"):
        r = radius[0]
        prev = -1
        for k in range(int(box[0] - 2 * margin[0])):
            x = margin[0] + k
            y = box[1] / 2 + box[1] * 0.25 * math.sin(2 * math.pi * k / (box[0] - 2 * margin[0]))
            prev = nrn.add((x, y, box[2] / 2), r, prev)
        if shape == "crossing":
            prev = -1
            for k in range(int(box[1] - 2 * margin[1])):
                y = margin[1] + k
                x = box[0] / 2 + box[0] * 0.2 * math.sin(2 * math.pi * k / (box[1] - 2 * margin[1]))
                z = box[2] / 2 + (box[2] / 2 - margin[2]) * 0.8 * math.cos(math.pi * k / (box[1] - 2 * margin[1]))
                prev = nrn.add((x, y, z), r, prev)
        return nrn
    # A soma with tubes from it, then branches off the tubes.
    root = nrn.add(centre, soma, -1)
    tips = []
    first = max(3, n_branches // 3)
    b = -1
    while len(nrn.paths) < n_branches and b < 20 * n_branches:
        b += 1
        r = rng.uniform(radius[0], radius[1])
        if b < first:
            ang = 2 * math.pi * (b + rng.uniform(-0.2, 0.2)) / first
            d = np.array([math.cos(ang), math.sin(ang), rng.uniform(-0.15, 0.15)])
            start = centre + d * soma
            parent = root
        else:
            host = tips[rng.integers(len(tips))]
            if len(host) < 12:
                continue
            k = int(rng.integers(5, len(host) - 5))
            parent = host[k]
            p0 = np.array(nrn.nodes[host[k - 1]][:3])
            p1 = np.array(nrn.nodes[host[k + 1]][:3])
            axis = _unit(p1 - p0)
            side = _unit(np.cross(axis, rng.normal(0, 1, 3) * np.array([1, 1, 0.3])))
            d = _unit(axis * 0.5 + side)
            start = np.array(nrn.nodes[parent][:3])
            r = min(r, nrn.nodes[parent][3])
        pts = grow_path(rng, start, d, rng.uniform(40, 110), box, 0.12, margin)
        if len(pts) < 8:
            continue
        path = []
        prev = parent
        for p in pts:
            prev = nrn.add(p, r, prev)
            path.append(prev)
        tips.append(path)
        nrn.paths.append(path)
    return nrn


def render(nrn, shape_zyx, z_scale, background=20.0, peak=150.0, noise=True, rng=None, max_value=255):
    """The stack of a neuron: each voxel the largest tube profile peak exp(-(d / r)^2) above the
    background, d the model distance to the nearest centre-line node, then Poisson noise."""
    d, h, w = shape_zyx
    vol = np.zeros(shape_zyx, dtype=np.float64)
    zz_model = np.arange(d) / z_scale
    for x, y, z, r, _ in nrn.nodes:
        reach = 2.5 * r + 1
        x0, x1 = max(0, int(x - reach)), min(w, int(x + reach) + 2)
        y0, y1 = max(0, int(y - reach)), min(h, int(y + reach) + 2)
        z0, z1 = max(0, int((z - reach) * z_scale)), min(d, int((z + reach) * z_scale) + 2)
        if x0 >= x1 or y0 >= y1 or z0 >= z1:
            continue
        dz = (zz_model[z0:z1] - z)[:, None, None]
        dy = (np.arange(y0, y1) - y)[None, :, None]
        dx = (np.arange(x0, x1) - x)[None, None, :]
        v = np.exp(-(dx * dx + dy * dy + dz * dz) / (r * r))
        sub = vol[z0:z1, y0:y1, x0:x1]
        np.maximum(sub, v, out=sub)
    vol = background + peak * vol
    if noise:
        vol = rng.poisson(vol).astype(np.float64)
    return np.clip(np.rint(vol), 0, max_value)


def load_library(path):
    lib = ctypes.CDLL(path)
    for name in ("Make_Mc_Stack", "Mc_Stack_Tiff_Image", "Make_IFD_For_Image", "Open_Tiff_Writer"):
        getattr(lib, name).restype = ctypes.c_void_p
    lib.Make_Mc_Stack.argtypes = [ctypes.c_int] * 5
    lib.Mc_Stack_Tiff_Image.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    lib.Make_IFD_For_Image.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.Open_Tiff_Writer.argtypes = [ctypes.c_char_p, ctypes.c_int]
    lib.Write_Tiff_IFD.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.Close_Tiff_Writer.argtypes = [ctypes.c_void_p]
    for name in ("Kill_Mc_Stack", "Kill_Tiff_Image", "Kill_Tiff_IFD", "Kill_Tiff_Writer"):
        getattr(lib, name).argtypes = [ctypes.c_void_p]
    return lib


class _McStack(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("depth", ctypes.c_int), ("nchannel", ctypes.c_int), ("array", ctypes.c_void_p)]


def write_lzw_tiff(lib, path, vol):
    """One LZW-compressed directory per plane, written by the library."""
    d, h, w = vol.shape
    kind = vol.dtype.itemsize
    mc = lib.Make_Mc_Stack(kind, w, h, d, 1)
    rec = _McStack.from_address(mc)
    ctypes.memmove(rec.array, np.ascontiguousarray(vol).ctypes.data, vol.nbytes)
    writer = lib.Open_Tiff_Writer(path.encode(), 0)
    if not writer:
        raise OSError("cannot write " + path)
    for z in range(d):
        image = lib.Mc_Stack_Tiff_Image(mc, z, None)
        ifd = lib.Make_IFD_For_Image(image, 1)
        if lib.Write_Tiff_IFD(writer, ifd) != 0:
            raise OSError("cannot write " + path)
        lib.Kill_Tiff_IFD(ifd)
        lib.Kill_Tiff_Image(image)
    if lib.Close_Tiff_Writer(writer) != 0:
        raise OSError("cannot write " + path)
    lib.Kill_Tiff_Writer(writer)
    lib.Kill_Mc_Stack(mc)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser(description="Writes the sample neuron stack and its true SWC.")
    ap.add_argument("--lib", default=os.path.join(root, "build/release/tracer/plugins/vastrel/libvastrel.so"))
    ap.add_argument("out", nargs="?", default=here)
    a = ap.parse_args()
    rng = np.random.default_rng(20261212)
    z_scale = 2.0
    w, h, d = 256, 256, 64
    nrn = make_neuron(rng, (w, h, d / z_scale), n_branches=13)
    vol = render(nrn, (d, h, w), z_scale, rng=rng).astype(np.uint8)
    write_lzw_tiff(load_library(a.lib), os.path.join(a.out, "neuron.tif"), vol)
    with open(os.path.join(a.out, "neuron_true.swc"), "w") as f:
        f.write(nrn.swc_text())
    return 0


if __name__ == "__main__":
    sys.exit(main())
