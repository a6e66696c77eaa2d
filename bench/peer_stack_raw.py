#!/usr/bin/python3
"""Times the numpy peers of bench_stack_raw.cpp on the same input and, given the path of that
program, runs it in the working directory (it writes the files the peers read) and prints the
ratio of the two.

usage: peer_stack_raw.py [build/release/bench/bench_stack_raw]
Prints one line per operation: peer ms, vastrel ms, vastrel / peer.
"""
import json
import subprocess
import sys
import timeit

import numpy as np

W, H, D = 512, 512, 100


def volume():
    i = np.arange(W * H * D, dtype=np.uint32)
    x = i.copy()
    x ^= x >> 16
    x *= np.uint32(0x7FEB352D)
    x ^= x >> 15
    x *= np.uint32(0x846CA68B)
    x ^= x >> 16
    xs, ys, zs = i % W, (i // W) % H, i // (W * H)
    return (((xs >> 4) + (ys >> 4) + zs) * 40 + (x & 3)).astype(np.uint16)


def grey16_to_8(a):
    lo, hi = int(a.min()), int(a.max())
    span = hi - lo
    lut = ((np.arange(span + 1, dtype=np.int64) * 500 // span + 1) // 2).astype(np.uint8)
    return lut[a - np.uint16(lo)]


def peers(v):
    three = np.stack([v + np.uint16(1000 * c) for c in range(3)])
    return {
        "BM_Read_Raw_Stack": lambda: np.fromfile("bench_stack_raw.raw", dtype=np.uint16, offset=43),
        "BM_Mc_Stack_To_Stack": lambda: np.clip(three.mean(axis=0, dtype=np.float64), 0, 65535).astype(np.uint16),
        "BM_Mc_Stack_Grey16_To_8/1": lambda: grey16_to_8(v),
    }


def peer_ms(fn):
    runs = timeit.repeat(fn, number=1, repeat=7)
    return min(runs) * 1e3


def main():
    ours = {}
    if len(sys.argv) > 1:
        out = subprocess.run([sys.argv[1], "--benchmark_format=json", "--benchmark_repetitions=3",
                              "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True)
        for b in json.loads(out.stdout)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                ours[b["run_name"]] = b["real_time"]
    v = volume()
    read = np.fromfile("bench_stack_raw.raw", dtype=np.uint16, offset=43)
    assert np.array_equal(read, v), "the volume differs from the bench's"
    for name, fn in peers(v).items():
        p = peer_ms(fn)
        mine = ours.get(name)
        print("%-28s numpy %8.2f ms  vastrel %s  ratio %s" % (
            name, p, "%8.2f ms" % mine if mine else "-", "%.2f" % (mine / p) if mine else "-"))
    for name in ("BM_Read_Kzmpbd/0", "BM_Read_Kzmpbd/1", "BM_Mc_Stack_Grey16_To_8/3"):
        if name in ours:
            print("%-28s vastrel %8.2f ms  (%.0f M voxels/s)" % (name, ours[name], W * H * D / ours[name] / 1e3))


if __name__ == "__main__":
    main()
