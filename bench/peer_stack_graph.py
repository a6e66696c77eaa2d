#!/usr/bin/python3
"""Times the route of bench_stack_graph.cpp in scipy and, given the path of that program, prints
the ratios of the two.

usage: peer_stack_graph.py [build/release/bench/bench_stack_graph]
The stack is bench_inputs.hpp's hashed GREY stack of 256 x 256 x 64 voxels; the route runs from
(10, 20, 5) to (245, 236, 58) in the box that the margin rule gives (here the whole stack). The peer
builds the box's 26-neighbour graph with numpy (one edge per voxel pair, weight
step * (a + b + 0.1)^2), converts it to CSR and runs csgraph.dijkstra(directed=False) from the
smaller vertex of the two; scipy cannot stop at the target, so it settles the whole box. Both the
build and the search are timed, as Stack_Route's time includes its graph.
"""
import json
import math
import subprocess
import sys
import time

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import dijkstra

W, H, D = 256, 256, 64
START = (10, 20, 5)
END = (245, 236, 58)


def hashed_stack():
    i = np.arange(W * H * D, dtype=np.uint64)
    with np.errstate(over="ignore"):
        u = ((i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)).astype(np.float64) / 4294967296.0
    return (u * 256).astype(np.uint8).reshape(D, H, W)


def route_box(p, q):
    dist = math.sqrt(sum((b - a) ** 2 for a, b in zip(p, q)))
    size = (W, H, D)
    box = []
    for k in range(3):
        m = max(0, int(math.floor(dist - abs(q[k] - p[k] + 1) + 0.5)))
        box.append((max(0, min(p[k], q[k]) - m), min(size[k] - 1, max(p[k], q[k]) + m)))
    return box


def axis_slices(d, n):
    if d == 1:
        return slice(0, n - 1), slice(1, n)
    if d == -1:
        return slice(1, n), slice(0, n - 1)
    return slice(0, n), slice(0, n)


def route_cost(stack):
    (x0, x1), (y0, y1), (z0, z1) = route_box(START, END)
    box = stack[z0:z1 + 1, y0:y1 + 1, x0:x1 + 1].astype(np.float64)
    sd, sh, sw = box.shape
    n = box.size
    vid = np.arange(n, dtype=np.int32).reshape(sd, sh, sw)
    rows, cols, data = [], [], []
    for dz in (0, 1):
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                if (dz, dy, dx) <= (0, 0, 0):
                    continue
                zs, zd = axis_slices(dz, sd)
                ys, yd = axis_slices(dy, sh)
                xs, xd = axis_slices(dx, sw)
                t = box[zs, ys, xs] + box[zd, yd, xd] + 0.1
                rows.append(vid[zs, ys, xs].ravel())
                cols.append(vid[zd, yd, xd].ravel())
                data.append((math.sqrt(dx * dx + dy * dy + dz * dz) * (t * t)).ravel())
    graph = coo_matrix((np.concatenate(data), (np.concatenate(rows), np.concatenate(cols))), shape=(n, n)).tocsr()
    del rows, cols, data

    def vertex(p):
        return (p[0] - x0) + sw * ((p[1] - y0) + sh * (p[2] - z0))

    source, target = sorted((vertex(START), vertex(END)))
    dist = dijkstra(graph, directed=False, indices=source)
    return float(dist[target])


def vastrel_ms(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=3"],
                            check=True, capture_output=True, text=True).stdout
    times, costs = {}, {}
    for b in json.loads(report)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = b["run_name"].split("/")[0]
            times[name] = b["real_time"]
            if "cost" in b:
                costs[name] = b["cost"]
    return times, costs


def main():
    stack = hashed_stack()
    runs = []
    cost = None
    for _ in range(3):
        t0 = time.perf_counter()
        cost = route_cost(stack)
        runs.append((time.perf_counter() - t0) * 1e3)
    peer = sorted(runs)[1]
    print(f"scipy graph + dijkstra: {peer:.0f} ms (runs {', '.join(f'{r:.0f}' for r in runs)}), cost {cost!r}")
    if len(sys.argv) > 1:
        times, costs = vastrel_ms(sys.argv[1])
        for name, t in times.items():
            extra = f", cost {costs[name]!r}" if name in costs else ""
            print(f"{name}: {t:.0f} ms, ratio {t / peer:.3f}{extra}")


if __name__ == "__main__":
    main()
