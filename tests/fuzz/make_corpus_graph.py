#!/usr/bin/python3
"""Writes the seed corpus of the graph_file target into corpus/graph_file/: binary graph files
(native int32 weighted flag, nvertex, directed, nedge; nedge int32 pairs; nedge float64 weights
when the flag is 1), weighted and not, directed and not, with a moved (-1, -1) slot."""
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "graph_file")


def graph_bytes(flag, nvertex, directed, edges, weights=None):
    data = np.array([flag, nvertex, directed, len(edges)], dtype="=i4").tobytes()
    data += np.array(edges, dtype="=i4").reshape(-1, 2).tobytes()
    if weights is not None:
        data += np.array(weights, dtype="=f8").tobytes()
    return data


os.makedirs(OUT, exist_ok=True)
seeds = {
    "empty.bin": graph_bytes(0, 3, 0, []),
    "path-unweighted.bin": graph_bytes(0, 4, 0, [[0, 1], [1, 2], [2, 3]]),
    "cycle-weighted-directed.bin": graph_bytes(1, 3, 1, [[0, 1], [1, 2], [2, 0]], [0.5, 2.0, -1.0]),
    "moved-slot-weighted.bin": graph_bytes(1, 5, 0, [[0, 1], [-1, -1], [3, 4]], [1.0, 0.0, 1e300]),
}
for name, content in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(content)
