#!/usr/bin/python3
"""Times the numpy and scikit-image peers of bench_stack_stat.cpp on the same inputs and, given
the path of that program, prints the ratio of the two.

usage: peer_stack_stat.py [build/release/bench/bench_stack_stat]
Prints one line per operation and kind: peer ms, vastrel ms, vastrel / peer.
"""
import json
import subprocess
import sys
import timeit

import numpy as np
from skimage.filters import threshold_isodata
from skimage.morphology import local_maxima

W, H, D = 512, 512, 100


def noise(dtype):
    x = np.arange(W * H * D, dtype=np.uint32)
    x ^= x >> 16
    x *= np.uint32(0x7FEB352D)
    x ^= x >> 15
    x *= np.uint32(0x846CA68B)
    x ^= x >> 16
    mask = 0xFF if dtype == np.uint8 else 0xFFFF
    return (x & np.uint32(mask)).astype(dtype).reshape(D, H, W)


def peers(a):
    t = 127 if a.dtype == np.uint8 else 32767
    work = a.copy()

    def threshold():
        work[work <= t] = 0

    return {
        "Stack_Max": lambda: a.argmax(),
        "Stack_Sum": lambda: a.sum(dtype=np.float64),
        "Stack_Var": lambda: a.var(dtype=np.float64),
        "Stack_Hist": lambda: np.bincount(a.ravel()),
        "Stack_Threshold": threshold,
        "Stack_Threshold_Binarize": lambda: a > t,
        "Stack_Find_Threshold_RC": lambda: threshold_isodata(a),
        "Stack_Locmax_Region": lambda: local_maxima(a, connectivity=3, allow_borders=True),
    }


def peer_ms(fn):
    return min(timeit.Timer(fn).repeat(repeat=3, number=1)) * 1e3


def vastrel_ms(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=3"],
                            check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(report)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name, kind = b["run_name"].split("/")[:2]
        times[(name[3:], int(kind.split(":")[1]))] = b["real_time"]
    return times


def main():
    ours = vastrel_ms(sys.argv[1]) if len(sys.argv) > 1 else {}
    for kind, dtype in ((1, np.uint8), (2, np.uint16)):
        a = noise(dtype)
        for name, fn in peers(a).items():
            ms = peer_ms(fn)
            line = f"{name:26s} {'GREY' if kind == 1 else 'GREY16':6s} peer {ms:9.1f} ms"
            if (name, kind) in ours:
                t = ours[(name, kind)]
                line += f"  vastrel {t:9.1f} ms  ratio {t / ms:.3f}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
