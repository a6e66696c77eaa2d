#!/usr/bin/python3
"""scipy and networkx references for the spanning forest, the traversals and the components.

Usage (EDGES int32 pairs, WEIGHTS float64, ORDER int32; all native byte order):
  ref_graph_trees.py forest N EDGES WEIGHTS   Undirected, the lightest of parallel edges counting,
      self-loops not at all, weights > 0. Writes out.bin: float64 total and edge count of scipy's
      minimum_spanning_tree, then its edges as int32 pairs (i < j, sorted).
  ref_graph_trees.py bfs N EDGES ROOTS        Writes out.bin: for each root, int32 count then the
      root followed by the targets of networkx bfs_edges.
  ref_graph_trees.py components N EDGES       Writes out.bin: int32 per vertex, the smallest vertex
      of its networkx connected component.
  ref_graph_trees.py topo N EDGES ORDER       Directed. Writes out.bin: int32 1 when ORDER holds
      every vertex once and networkx finds it a topological order of the DAG, else 0.
"""
import sys

import networkx as nx
import numpy as np
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import minimum_spanning_tree


def load(n, edge_file):
    edges = np.fromfile(edge_file, dtype="=i4").reshape(-1, 2)
    return edges


def forest(n, edge_file, weight_file):
    edges = load(n, edge_file)
    weights = np.fromfile(weight_file, dtype="=f8")
    best = {}
    for (a, b), w in zip(edges.tolist(), weights.tolist()):
        if a == b:
            continue
        key = (min(a, b), max(a, b))
        if key not in best or w < best[key]:
            best[key] = w
    rows = [k[0] for k in best]
    cols = [k[1] for k in best]
    tree = minimum_spanning_tree(csr_matrix((list(best.values()), (rows, cols)), shape=(n, n))).tocoo()
    pairs = sorted((min(i, j), max(i, j)) for i, j in zip(tree.row.tolist(), tree.col.tolist()))
    out = np.array([tree.data.sum(), len(pairs)], dtype="=f8").tobytes()
    out += np.array(pairs, dtype="=i4").reshape(-1, 2).tobytes()
    open("out.bin", "wb").write(out)


def graph(n, edge_file, directed=False):
    g = nx.DiGraph() if directed else nx.Graph()
    g.add_nodes_from(range(n))
    g.add_edges_from(load(n, edge_file).tolist())
    return g


def bfs(n, edge_file, root_file):
    g = graph(n, edge_file)
    out = []
    for root in np.fromfile(root_file, dtype="=i4").tolist():
        order = [root] + [v for _, v in nx.bfs_edges(g, root)]
        out += [len(order)] + order
    np.array(out, dtype="=i4").tofile("out.bin")


def components(n, edge_file):
    label = np.zeros(n, dtype="=i4")
    for comp in nx.connected_components(graph(n, edge_file)):
        label[list(comp)] = min(comp)
    label.tofile("out.bin")


def topo(n, edge_file, order_file):
    g = graph(n, edge_file, directed=True)
    order = np.fromfile(order_file, dtype="=i4").tolist()
    ok = sorted(order) == list(range(n)) and nx.is_directed_acyclic_graph(g)
    if ok:
        place = {v: k for k, v in enumerate(order)}
        ok = all(place[a] < place[b] for a, b in g.edges())
    np.array([1 if ok else 0], dtype="=i4").tofile("out.bin")


def main():
    mode, n = sys.argv[1], int(sys.argv[2])
    if mode == "forest":
        forest(n, sys.argv[3], sys.argv[4])
    elif mode == "bfs":
        bfs(n, sys.argv[3], sys.argv[4])
    elif mode == "components":
        components(n, sys.argv[3])
    elif mode == "topo":
        topo(n, sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
