#!/usr/bin/python3
"""Times the peers of bench_matrix_boxsum.cpp on the same inputs and prints the ratios.

  scipy.ndimage.uniform_filter(size=(bz, bx, bx), mode='constant', output=preallocated) of the
  512 x 512 x 256 volume (C order, shape (256, 512, 512)), float32 and float64, against
  FMatrix_/DMatrix_Blocksum with box (bx, bx, bz) into a given result; numpy.linalg.eigvalsh of the
  (N, 3, 3) stack of the 256^3 field against F/DMatrix_Eigen3_Solution_Score.

usage: peer_matrix_boxsum.py [build/release/bench/bench_matrix_boxsum]
"""
import json
import subprocess
import sys
import time

import numpy as np
from scipy import ndimage

MULTIPLIERS = [2654435761, 2246822519, 3266489917, 668265263, 374761393, 2654435789]


def unit(n, m):
    i = np.arange(n, dtype=np.uint64)
    return ((i * np.uint64(m)) & np.uint64(0xFFFFFFFF)).astype(np.float64) / 4294967296.0


def best(f, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times) * 1e3


def vastrel_ms(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=3",
                             "--benchmark_report_aggregates_only=true"],
                            check=True, capture_output=True, text=True).stdout
    out = {}
    for b in json.loads(report)["benchmarks"]:
        if b.get("aggregate_name") == "min" or (b.get("aggregate_name") == "mean" and b["run_name"] not in out):
            out[b["run_name"]] = b["real_time"]
    return out


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/release/bench/bench_matrix_boxsum"
    ours = vastrel_ms(program)
    print("vastrel (ms):", json.dumps(ours, indent=1))
    base = (unit(512 * 512 * 256, 2654435761) * 1000).reshape(256, 512, 512)
    for name, dtype in (("FMatrix", np.float32), ("DMatrix", np.float64)):
        vol = base.astype(dtype)
        out = np.empty_like(vol)
        for bx, bz in ((15, 9), (3, 3), (31, 15)):
            t = best(lambda: ndimage.uniform_filter(vol, size=(bz, bx, bx), mode="constant", output=out), 3)
            v = ours["BM_Blocksum<%s>/%d/%d/real_time" % (name, bx, bz)]
            print("%s_Blocksum box %dx%dx%d: scipy %.0f ms, vastrel %.0f ms, ratio %.3f" % (name, bx, bx, bz, t, v, v / t))
        del vol, out
    n = 256 ** 3
    for name, dtype in (("FMatrix", np.float32), ("DMatrix", np.float64)):
        c = [((unit(n, m) - 0.5) * (20.0 if j < 3 else 10.0)).astype(dtype) for j, m in enumerate(MULTIPLIERS)]
        a, b, cc, d, e, f = c
        stack = np.empty((n, 3, 3), dtype)
        stack[:, 0, 0], stack[:, 1, 1], stack[:, 2, 2] = a, b, cc
        stack[:, 0, 1] = stack[:, 1, 0] = d
        stack[:, 0, 2] = stack[:, 2, 0] = e
        stack[:, 1, 2] = stack[:, 2, 1] = f
        del c, a, b, cc, d, e, f
        t = best(lambda: np.linalg.eigvalsh(stack), 1)
        v = ours["BM_Eigen3_Solution_Score<%s>/real_time" % name]
        print("%s_Eigen3_Solution_Score 256^3: numpy eigvalsh %.0f ms, vastrel %.0f ms, ratio %.3f" % (name, t, v, v / t))
        del stack


if __name__ == "__main__":
    main()
