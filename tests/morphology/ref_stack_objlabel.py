"""Object labels, holes and level codes of a volume from scipy.ndimage and networkx.

usage: ref_stack_objlabel.py MODE WIDTH HEIGHT DEPTH CONN INPUT OUTPUT [SEEDS]
INPUT holds WIDTH*HEIGHT*DEPTH uint8 values (x fastest; nonzero is foreground). CONN is 4 or 8
(each plane on its own) or 6, 18, 26. OUTPUT receives one int32 per voxel:
  label  scipy.ndimage.label numbers, 0 on background;
  holes  1 where binary_fill_holes(mask, structure) adds a voxel, else 0;
  level  1 + the breadth-first step count from the nearest of the SEEDS (a file of int32 linear
         indices) through foreground voxels (networkx multi-source shortest paths), 0 where
         unreached.
"""
import sys

import networkx as nx
import numpy as np
from scipy import ndimage


def structure(conn):
    if conn in (4, 8):
        plane = ndimage.generate_binary_structure(2, 1 if conn == 4 else 2)
        s = np.zeros((3, 3, 3), dtype=bool)
        s[1] = plane
        return s
    return ndimage.generate_binary_structure(3, {6: 1, 18: 2, 26: 3}[conn])


def levels(mask, conn, seeds):
    s = structure(conn)
    steps = [tuple(np.array(p) - 1) for p in zip(*np.nonzero(s)) if tuple(p) != (1, 1, 1)]
    graph = nx.Graph()
    fg = list(zip(*np.nonzero(mask)))
    graph.add_nodes_from(fg)
    shape = mask.shape
    for p in fg:
        for d in steps:
            q = (p[0] + d[0], p[1] + d[1], p[2] + d[2])
            if all(0 <= q[k] < shape[k] for k in range(3)) and mask[q]:
                graph.add_edge(p, q)
    sources = [np.unravel_index(int(i), shape) for i in seeds]
    sources = [tuple(int(c) for c in p) for p in sources if mask[p]]
    out = np.zeros(shape, dtype=np.int32)
    if sources:
        for node, dist in nx.multi_source_dijkstra_path_length(graph, sources).items():
            out[node] = dist + 1
    return out


def main():
    mode = sys.argv[1]
    w, h, d, conn = (int(a) for a in sys.argv[2:6])
    mask = np.fromfile(sys.argv[6], dtype=np.uint8).reshape(d, h, w) != 0
    if mode == "label":
        out, _ = ndimage.label(mask, structure=structure(conn))
    elif mode == "holes":
        filled = ndimage.binary_fill_holes(mask, structure=structure(conn))
        out = (filled & ~mask).astype(np.int32)
    else:
        out = levels(mask, conn, np.fromfile(sys.argv[8], dtype=np.int32))
    out.astype(np.int32).tofile(sys.argv[7])


if __name__ == "__main__":
    main()
