#!/usr/bin/python3
"""scipy and networkx references for the graph searches and the dense-matrix algorithms.

Usage:
  ref_graph.py dijkstra N EDGES WEIGHTS STARTS   EDGES int32 pairs, WEIGHTS float64 (empty file
      for an unweighted graph), STARTS int32. Edges are undirected; parallel edges count by their
      lightest copy, self-loops not at all. Writes scipy.bin and networkx.bin: float64 distances,
      one row of N per start (inf when unreached).
  ref_graph.py mst N MATRIX             MATRIX float64 N x N, symmetric, positive. Writes out.bin:
      float64 total of scipy's minimum spanning tree, then the tree's edges as int32 pairs (i < j,
      sorted).
  ref_graph.py components N MATRIX      MATRIX int32 N x N. Writes out.bin: int32 1 when
      connected_components finds one component, else 0.
  ref_graph.py assignment M N MATRIX    MATRIX float64 M x N. Writes out.bin: float64 minimum cost
      of linear_sum_assignment.
"""
import sys

import networkx as nx
import numpy as np
from scipy.optimize import linear_sum_assignment
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import connected_components, dijkstra, minimum_spanning_tree


def lightest_pairs(edges, weights):
    keep = edges[:, 0] != edges[:, 1]
    edges, weights = edges[keep], weights[keep]
    lo = np.minimum(edges[:, 0], edges[:, 1])
    hi = np.maximum(edges[:, 0], edges[:, 1])
    order = np.lexsort((weights, hi, lo))
    lo, hi, weights = lo[order], hi[order], weights[order]
    first = np.ones(len(lo), dtype=bool)
    first[1:] = (lo[1:] != lo[:-1]) | (hi[1:] != hi[:-1])
    return lo[first], hi[first], weights[first]


def run_dijkstra(n, edge_file, weight_file, start_file):
    edges = np.fromfile(edge_file, dtype="<i4").reshape(-1, 2)
    weights = np.fromfile(weight_file, dtype="<f8")
    if len(weights) == 0:
        weights = np.ones(len(edges))
    starts = np.fromfile(start_file, dtype="<i4")
    lo, hi, w = lightest_pairs(edges, weights)
    graph = csr_matrix((w, (lo, hi)), shape=(n, n))
    dijkstra(graph, directed=False, indices=starts).astype("<f8").tofile("scipy.bin")
    g = nx.Graph()
    g.add_nodes_from(range(n))
    g.add_weighted_edges_from(zip(lo.tolist(), hi.tolist(), w.tolist()))
    rows = []
    for s in starts.tolist():
        d = np.full(n, np.inf)
        for v, x in nx.single_source_dijkstra_path_length(g, s).items():
            d[v] = x
        rows.append(d)
    np.array(rows, dtype="<f8").tofile("networkx.bin")


def run_mst(n, matrix_file):
    m = np.fromfile(matrix_file, dtype="<f8").reshape(n, n)
    tree = minimum_spanning_tree(csr_matrix(np.triu(m, 1))).tocoo()
    pairs = sorted(zip(np.minimum(tree.row, tree.col).tolist(), np.maximum(tree.row, tree.col).tolist()))
    with open("out.bin", "wb") as f:
        f.write(np.array([tree.data.sum()], dtype="<f8").tobytes())
        f.write(np.array(pairs, dtype="<i4").tobytes())


def run_components(n, matrix_file):
    m = np.fromfile(matrix_file, dtype="<i4").reshape(n, n)
    count, _ = connected_components(csr_matrix(m == 1), directed=False)
    np.array([1 if count == 1 else 0], dtype="<i4").tofile("out.bin")


def run_assignment(m, n, matrix_file):
    c = np.fromfile(matrix_file, dtype="<f8").reshape(m, n)
    rows, cols = linear_sum_assignment(c)
    np.array([c[rows, cols].sum()], dtype="<f8").tofile("out.bin")


def main():
    mode = sys.argv[1]
    if mode == "dijkstra":
        run_dijkstra(int(sys.argv[2]), *sys.argv[3:6])
    elif mode == "mst":
        run_mst(int(sys.argv[2]), sys.argv[3])
    elif mode == "components":
        run_components(int(sys.argv[2]), sys.argv[3])
    elif mode == "assignment":
        run_assignment(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
