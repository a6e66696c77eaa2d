#!/usr/bin/python3
"""Times scipy's Dijkstra on the graph of bench_graph.cpp and, given the path of that program,
prints the ratios of the two.

usage: peer_graph.py [build/release/bench/bench_graph]
"From edges" is CSR construction from the edge arrays plus dijkstra(directed=False, indices=0);
"search" is dijkstra alone on the CSR matrix. Duplicate removal is set beside numpy's
unique(axis=0, return_index=True) on the ordered pairs, for scale. Kruskal's forest is set beside CSR
construction plus minimum_spanning_tree (distinct weights on all edges; 16 levels on the first 10^5),
the breadth-first order beside CSR construction plus breadth_first_order(directed=False) from 0,
and the order alone (neighbour lists ready) beside breadth_first_order alone on the CSR matrix.
"""
import json
import subprocess
import sys
import timeit

import numpy as np
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import breadth_first_order, dijkstra, minimum_spanning_tree

N_VERTEX = 200000
N_EDGE = 1000000


def splitmix64(x):
    with np.errstate(over="ignore"):
        z = x + np.uint64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        return z ^ (z >> np.uint64(31))


def graph():
    i = np.arange(N_EDGE, dtype=np.uint64) * np.uint64(3)
    a = (splitmix64(i) % np.uint64(N_VERTEX)).astype(np.int32)
    b = (splitmix64(i + np.uint64(1)) % np.uint64(N_VERTEX)).astype(np.int32)
    w = 1.0 + (splitmix64(i + np.uint64(2)) % np.uint64(100)).astype(np.float64)
    return a, b, w


def best_ms(f):
    return min(timeit.Timer(f).repeat(repeat=5, number=1)) * 1e3


def vastrel_ms(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=5"],
                            check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(report)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            times[b["run_name"]] = b["real_time"]
    return times


def main():
    a, b, w = graph()
    csr = csr_matrix((w, (a, b)), shape=(N_VERTEX, N_VERTEX))
    peer = {
        "BM_Shortest_Path_From_Edges":
            best_ms(lambda: dijkstra(csr_matrix((w, (a, b)), shape=(N_VERTEX, N_VERTEX)), directed=False, indices=0)),
        "BM_Shortest_Path_Search": best_ms(lambda: dijkstra(csr, directed=False, indices=0)),
        "BM_Remove_Duplicated_Edge": best_ms(lambda: np.unique(np.stack([a, b], 1), axis=0, return_index=True)),
        "BM_Traverse_B":
            best_ms(lambda: breadth_first_order(csr_matrix((w, (a, b)), shape=(N_VERTEX, N_VERTEX)), 0,
                                                directed=False, return_predecessors=False)),
        "BM_Traverse_B_Search": best_ms(lambda: breadth_first_order(csr, 0, directed=False, return_predecessors=False)),
    }
    s = splitmix64(np.arange(N_EDGE, dtype=np.uint64) * np.uint64(3) + np.uint64(2))
    distinct = (s >> np.uint64(11)).astype(np.float64) * 2.0 ** -53
    tied = 1.0 + (s[:100000] % np.uint64(16)).astype(np.float64)
    m = 100000
    peer["BM_To_Mst2/1000000/0"] = best_ms(
        lambda: minimum_spanning_tree(csr_matrix((distinct, (a, b)), shape=(N_VERTEX, N_VERTEX))))
    peer["BM_To_Mst2/100000/16"] = best_ms(
        lambda: minimum_spanning_tree(csr_matrix((tied, (a[:m], b[:m])), shape=(N_VERTEX, N_VERTEX))))
    mine = vastrel_ms(sys.argv[1] if len(sys.argv) > 1 else "build/release/bench/bench_graph")
    for name, ms in mine.items():
        theirs = peer.get(name)
        ratio = f"{ms / theirs:.2f}" if theirs else "-"
        print(f"{name}: vastrel {ms:.1f} ms, peer {theirs if theirs is None else round(theirs, 1)} ms, ratio {ratio}")


if __name__ == "__main__":
    main()
