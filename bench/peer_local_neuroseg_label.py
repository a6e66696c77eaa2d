#!/usr/bin/python3
"""Times the labelling of bench_local_neuroseg_label.cpp in vectorised numpy: the segment's voxel box
(taken from vastrel through ctypes, so that both sides walk the same box), the voxel coordinates of
the whole box brought into the segment's frame as arrays, Neurofield7 normalised by the sum of its
absolute values (Label_G: the support is where it is above 0) or the distance field (Label_W option
1: inside where it is at most 1), then the masked store into the part of the box inside a
512 x 512 x 100 GREY stack. Each result is checked against vastrel's on the same stack first. Given
the path of bench_local_neuroseg_label, runs it and prints the ratios.

usage: peer_local_neuroseg_label.py [build/release/bench/bench_local_neuroseg_label]
"""
import ctypes
import json
import math
import os
import subprocess
import sys
import timeit

import numpy as np

SHAPES = [(2, 11), (2, 30), (10, 11), (10, 30)]
THETA, PSI = 0.7, -1.1
BOTTOM = (256.3, 255.6, 40.2)
W, H, D = 512, 512, 100


class Neuroseg(ctypes.Structure):
    _fields_ = [(n, ctypes.c_double) for n in ("r1", "c", "h", "theta", "psi", "curvature", "alpha", "scale")]


class Local_Neuroseg(ctypes.Structure):
    _fields_ = [("seg", Neuroseg), ("pos", ctypes.c_double * 3), ("pf", ctypes.c_void_p * 3)]


class Field_Range(ctypes.Structure):
    _fields_ = [("first_corner", ctypes.c_int * 3), ("size", ctypes.c_int * 3)]


class Stack(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int), ("depth", ctypes.c_int),
                ("text", ctypes.c_char_p), ("array", ctypes.POINTER(ctypes.c_uint8))]


def load_library(bench_path):
    root = os.path.dirname(os.path.dirname(os.path.abspath(bench_path)))
    lib = ctypes.CDLL(os.path.join(root, "tracer/plugins/vastrel/libvastrel.so"))
    lib.Make_Stack.restype = ctypes.POINTER(Stack)
    return lib


def box_of(lib, seg, pos):
    c = (ctypes.c_int * 3)()
    off = (ctypes.c_double * 3)()
    lib.Local_Neuroseg_Stack_Position((ctypes.c_double * 3)(*pos), c, off, ctypes.c_double(1.0))
    r = Field_Range()
    lib.Neuroseg_Field_Range(ctypes.byref(seg), ctypes.byref(r), ctypes.c_double(1.0))
    return list(c), list(off), list(r.first_corner), list(r.size)


def frame_coordinates(seg, c, off, first, size):
    """The box voxels in the segment's frame: inverse Rotate_XZ, then inverse Scale_X_Rotate_Z."""
    x = first[0] + np.arange(size[0], dtype=np.float64) - off[0]
    y = first[1] + np.arange(size[1], dtype=np.float64) - off[1]
    z = first[2] + np.arange(size[2], dtype=np.float64) - off[2]
    z, y, x = np.meshgrid(z, y, x, indexing="ij")
    cp, sp = math.cos(seg.psi), math.sin(seg.psi)
    x0 = x * cp + y * sp
    y1 = -x * sp + y * cp
    ct, st = math.cos(seg.theta), math.sin(seg.theta)
    y0 = y1 * ct + z * st
    z0 = -y1 * st + z * ct
    ca, sa = math.cos(seg.alpha), math.sin(seg.alpha)
    xr = (x0 * ca + y0 * sa) / seg.scale
    yr = -x0 * sa + y0 * ca
    return xr, yr, z0


def selection(seg, c, off, first, size, distance):
    x, y, z = frame_coordinates(seg, c, off, first, size)
    r = seg.c * z + seg.r1
    r2 = r * r
    s = (x * x + y * y) / r2
    out = (z < -0.5) | (z > seg.h - 0.5)
    if distance:
        return np.where(out, 2.0, np.sqrt(s)) <= 1.0
    f = np.where(out | (s > 1.01), 0.0, (1.0 - s) * np.exp(-s) / r2 + 0.1)
    total = np.abs(f).sum()
    if total != 0:
        f = f / total
    return f > 0


def label(stack, seg, box, value, distance):
    c, off, first, size = box
    chosen = selection(seg, c, off, first, size, distance)
    o = [c[i] + first[i] for i in range(3)]
    lo = [max(0, -o[i]) for i in range(3)]
    hi = [min(size[i], (W, H, D)[i] - o[i]) for i in range(3)]
    sub = stack[o[2] + lo[2]:o[2] + hi[2], o[1] + lo[1]:o[1] + hi[1], o[0] + lo[0]:o[0] + hi[0]]
    sub[chosen[lo[2]:hi[2], lo[1]:hi[1], lo[0]:hi[0]]] = value


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/release/bench/bench_local_neuroseg_label"
    lib = load_library(bench)
    peer = {}
    for r1, h in SHAPES:
        seg = Neuroseg(r1, 0.0, h, THETA, PSI, 0.0, 0.0, 1.0)
        box = box_of(lib, seg, BOTTOM)
        voxels = box[3][0] * box[3][1] * box[3][2]
        locseg = Local_Neuroseg(seg, (ctypes.c_double * 3)(*BOTTOM))
        for name, distance in (("Label_G", False), ("Label_W", True)):
            stack = np.zeros((D, H, W), dtype=np.uint8)
            label(stack, seg, box, 1, distance)
            theirs = lib.Make_Stack(1, W, H, D)
            ctypes.memset(theirs.contents.array, 0, W * H * D)
            if distance:
                ws = ctypes.create_string_buffer(256)
                lib.Default_Locseg_Label_Workspace(ws)
                # option 1 and value 1 at their offsets: signal pointer, option, flag, colour, value
                ctypes.c_int.from_buffer(ws, 8).value = 1
                ctypes.c_int.from_buffer(ws, 20).value = 1
                lib.Local_Neuroseg_Label_W(ctypes.byref(locseg), theirs, ctypes.c_double(1.0), ws)
            else:
                lib.Local_Neuroseg_Label_G(ctypes.byref(locseg), theirs, -1, 1, ctypes.c_double(1.0))
            ours = np.ctypeslib.as_array(theirs.contents.array, shape=(D, H, W)).copy()
            lib.Kill_Stack(theirs)
            if not np.array_equal(ours, stack):
                sys.exit(f"{name} r1 {r1} h {h}: numpy and vastrel label different voxels "
                         f"({int(np.count_nonzero(ours != stack))})")
            t = min(timeit.repeat(lambda: label(stack, seg, box, 1, distance), number=20, repeat=5)) / 20
            peer[(name, r1, h)] = (t, voxels)
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.2"], check=True,
                         capture_output=True, text=True).stdout
    ours = {b["name"]: b for b in json.loads(out)["benchmarks"]}
    for (name, r1, h), (t, voxels) in peer.items():
        b = ours[f"BM_{name}/r1:{r1}/h:{h}"]
        mine = b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b["time_unit"]]
        print(f"{name} r1 {r1} h {h}: {voxels} box voxels; vastrel {mine * 1e9 / voxels:.2f} ns/voxel,"
              f" numpy {t * 1e9 / voxels:.2f} ns/voxel, vastrel / peer {mine / t:.3f}")


if __name__ == "__main__":
    main()
