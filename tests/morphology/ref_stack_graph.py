"""Voxel-graph distances from networkx.

usage: ref_stack_graph.py box W H D CONN RX RY RZ WEIGHT STACK X0 X1 Y0 Y1 Z0 Z1 SOURCE OUT
       ref_stack_graph.py grow W H D CONN RX RY RZ WEIGHT STACK FLAGS OUT
STACK holds W*H*D uint8 voxels, x fastest. CONN is 6, 18 or 26; RX RY RZ the voxel size. WEIGHT
names the edge weight of a step of length d between voxels of values a (from) and b (to): step,
plain d (a + b + 0.1)^2, ramp d times the mean of 1/sqrt(1 + v) over a to b, inverse
d/(1 + a) + d/(1 + b), or rsigmoid d (1/(1 + e^((120 - a)/30)) + 1/(1 + e^((120 - b)/30)) + 1e-5).
box: the undirected graph of the box's voxels (vertex x + sw (y + sh z) relative to the box); OUT
receives the float64 distance of every box vertex from vertex SOURCE (inf when unreached).
grow: FLAGS holds a code per voxel (1 target, 2 source, 3 barrier, 4 conductor); a directed graph
leaves barriers out, has no edge out of a target or into a source, and joins neighbouring
conductors both ways at no cost; OUT receives every voxel's float64 distance from the nearest
source (inf when unreached).
"""
import math
import sys

import networkx as nx
import numpy as np


def weight(name, d, a, b):
    if name == "step":
        return d
    if name == "plain":
        t = a + b + 0.1
        return d * (t * t)
    if name == "ramp":
        if a == b:
            return d / math.sqrt(1 + a)
        return 2 * d * (math.sqrt(1 + a) - math.sqrt(1 + b)) / (a - b)
    if name == "inverse":
        return d / (1 + a) + d / (1 + b)
    if name == "rsigmoid":
        return d * (1 / (1 + math.exp((120 - a) / 30)) + 1 / (1 + math.exp((120 - b) / 30)) + 0.00001)
    raise ValueError(name)


def offsets(conn):
    out = []
    for dz in (-1, 0, 1):
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                l1 = abs(dx) + abs(dy) + abs(dz)
                if l1 == 0 or (conn == 6 and l1 > 1) or (conn == 18 and l1 > 2):
                    continue
                out.append((dx, dy, dz))
    return out


def main():
    mode = sys.argv[1]
    w, h, d, conn = (int(a) for a in sys.argv[2:6])
    res = [float(a) for a in sys.argv[6:9]]
    name = sys.argv[9]
    v = np.fromfile(sys.argv[10], dtype=np.uint8).astype(np.float64).reshape(d, h, w)
    steps = [(o, math.sqrt((o[0] * res[0]) ** 2 + (o[1] * res[1]) ** 2 + (o[2] * res[2]) ** 2))
             for o in offsets(conn)]
    if mode == "box":
        x0, x1, y0, y1, z0, z1, source = (int(a) for a in sys.argv[11:18])
        sw, sh, sd = x1 - x0 + 1, y1 - y0 + 1, z1 - z0 + 1
        g = nx.Graph()
        g.add_nodes_from(range(sw * sh * sd))
        for z in range(sd):
            for y in range(sh):
                for x in range(sw):
                    for (dx, dy, dz), s in steps:
                        nx_, ny, nz = x + dx, y + dy, z + dz
                        if not (0 <= nx_ < sw and 0 <= ny < sh and 0 <= nz < sd):
                            continue
                        a = v[z0 + z, y0 + y, x0 + x]
                        b = v[z0 + nz, y0 + ny, x0 + nx_]
                        u1 = x + sw * (y + sh * z)
                        u2 = nx_ + sw * (ny + sh * nz)
                        if u2 > u1:
                            g.add_edge(u1, u2, weight=weight(name, s, a, b))
        lengths = nx.single_source_dijkstra_path_length(g, source)
        out = np.full(sw * sh * sd, np.inf)
        for node, length in lengths.items():
            out[node] = length
        out.tofile(sys.argv[18])
        return
    flags = np.fromfile(sys.argv[11], dtype=np.uint8).reshape(d, h, w)
    g = nx.DiGraph()
    idx = lambda x, y, z: x + w * (y + h * z)
    for z in range(d):
        for y in range(h):
            for x in range(w):
                f = flags[z, y, x]
                if f == 3:
                    continue
                g.add_node(idx(x, y, z))
                if f == 1:
                    continue
                for (dx, dy, dz), s in steps:
                    nx_, ny, nz = x + dx, y + dy, z + dz
                    if not (0 <= nx_ < w and 0 <= ny < h and 0 <= nz < d):
                        continue
                    fn = flags[nz, ny, nx_]
                    if fn in (2, 3):
                        continue
                    c = 0.0 if (f == 4 and fn == 4) else weight(name, s, v[z, y, x], v[nz, ny, nx_])
                    g.add_edge(idx(x, y, z), idx(nx_, ny, nz), weight=c)
    sources = [int(i) for i in np.flatnonzero(flags.ravel() == 2)]
    out = np.full(w * h * d, np.inf)
    if sources:
        for node, length in nx.multi_source_dijkstra_path_length(g, sources).items():
            out[node] = length
    out.tofile(sys.argv[12])


if __name__ == "__main__":
    main()
