#!/usr/bin/python3
"""Times scipy.ndimage.distance_transform_edt on the inputs of bench_stack_bwdist.cpp and, given
the path of that program, prints the ratio of the two.

usage: peer_stack_bwdist.py [build/release/bench/bench_stack_bwdist]
Prints one line per form and size: form, size, scipy ms, vastrel ms, vastrel / scipy, and each
side's peak bytes per voxel (scipy's from tracemalloc over one call; vastrel's output and labels).
"""
import json
import subprocess
import sys
import timeit
import tracemalloc

import numpy as np
from scipy import ndimage
from peer_inputs import balls

SIZES = [(512, 512, 100), (256, 256, 256)]


def forms(vol):
    padded = np.pad(vol, 1)
    return {
        "float": lambda: ndimage.distance_transform_edt(vol),
        "float+labels": lambda: ndimage.distance_transform_edt(vol, return_indices=True),
        "u16 padded": lambda: ndimage.distance_transform_edt(padded),
    }


def scipy_ms(run):
    return min(timeit.Timer(run).repeat(repeat=3, number=1)) * 1e3


def scipy_peak(run, voxels):
    tracemalloc.start()
    run()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    return peak / voxels


def vastrel_ms(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=3"],
                            check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(report)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"].split("/")[0]
        args = dict(part.split(":") for part in b["run_name"].split("/")[1:] if ":" in part)
        size = (int(args["w"]), int(args["h"]), int(args["d"]))
        form = "u16 padded" if name.endswith("U16") else ("float+labels" if args["labels"] == "1" else "float")
        times[(form, size)] = (b["real_time"], b["foreground"])
    return times


OURS_PEAK = {"float": 1 + 4, "float+labels": 1 + 4 + 8, "u16 padded": 1 + 2}


def main():
    ours = vastrel_ms(sys.argv[1]) if len(sys.argv) > 1 else {}
    for w, h, d in SIZES:
        vol = balls(w, h, d)
        voxels = w * h * d
        for form, run in forms(vol).items():
            ms = scipy_ms(run)
            peak = scipy_peak(run, voxels)
            line = f"{form:13s} {w}x{h}x{d} scipy {ms:8.1f} ms peak {peak:5.1f} B/voxel"
            if (form, (w, h, d)) in ours:
                t, fg = ours[(form, (w, h, d))]
                assert int(fg) == int(vol.sum()), "the two sides generated different volumes"
                line += f"  vastrel {t:7.1f} ms peak {OURS_PEAK[form]} B/voxel  ratio {t / ms:.3f}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
