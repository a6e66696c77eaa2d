#!/usr/bin/python3
"""Writes the binary graph files of this directory: a header of four native int32 (weighted flag,
nvertex, directed, nedge), nedge int32 pairs, then nedge float64 weights when the flag is 1.
Well-formed files come first; every other file is named after its one defect."""
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def graph_bytes(flag, nvertex, directed, nedge, edges, weights=None):
    data = np.array([flag, nvertex, directed, nedge], dtype="=i4").tobytes()
    data += np.array(edges, dtype="=i4").reshape(-1, 2).tobytes()
    if weights is not None:
        data += np.array(weights, dtype="=f8").tobytes()
    return data


def save(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


edges = [[0, 1], [1, 2], [-1, -1], [3, 4]]
weights = [0.5, 1.25, 0.0, 1e300]
save("graph-numpy-weighted.bin", graph_bytes(1, 5, 0, 4, edges, weights))
save("graph-flag-two-unweighted.bin", graph_bytes(2, 2, 0, 1, [[0, 1]]))

save("graph-nedge-negative.bin", graph_bytes(0, 5, 0, -1, []))
save("graph-nvertex-negative.bin", graph_bytes(0, -5, 0, 0, []))
save("graph-header-truncated.bin", graph_bytes(1, 5, 0, 4, edges, weights)[:12])
save("graph-edges-truncated.bin", graph_bytes(0, 5, 0, 4, edges)[:-4])
save("graph-weights-truncated.bin", graph_bytes(1, 5, 0, 4, edges, weights)[:-8])
save("graph-trailing-bytes.bin", graph_bytes(0, 5, 0, 4, edges) + b"\0")
save("graph-vertex-out-of-range.bin", graph_bytes(0, 5, 0, 4, [[0, 1], [1, 5], [2, 3], [3, 4]]))
save("graph-vertex-negative.bin", graph_bytes(0, 5, 0, 2, [[0, 1], [-1, 2]]))
save("graph-nedge-huge.bin", graph_bytes(1, 5, 1, 0x7FFFFFFF, [[0, 1]], [1.0]))
