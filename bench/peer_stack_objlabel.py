#!/usr/bin/python3
"""Times scipy.ndimage.label on the inputs of bench_stack_objlabel.cpp and, given the path of that
program, prints the ratio of the two.

usage: peer_stack_objlabel.py [build/release/bench/bench_stack_objlabel]
Prints one line per size, input, connectivity and form: scipy ms (the least of 5 calls) and peak
bytes per voxel (tracemalloc over one call), vastrel ms (the least of 5 repetitions), the ratio
vastrel / scipy and vastrel's working bytes per voxel. The vastrel program runs first, then each
input is made and timed in scipy, so that only one side holds a large volume at a time.
"""
import json
import subprocess
import sys
import timeit
import tracemalloc

import numpy as np
from scipy import ndimage
import peer_inputs

SIZES = ((256, 256, 64), (512, 512, 100), (1024, 1024, 200))
M = 1


def vmix(x):
    x = x.astype(np.uint64)
    x ^= x >> 16
    x = (x * 0x7FEB352D) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 0x846CA68B) & 0xFFFFFFFF
    x ^= x >> 16
    return x


def smoothed_noise():
    W, H, D = SIZES[M]
    v = (vmix(np.arange(W * H * D, dtype=np.uint64)) % 256).astype(np.int32).reshape(D, H, W)
    s = ndimage.convolve(v, np.ones((5, 5, 5), dtype=np.int32), mode="constant", cval=0)
    return (s > 125 * 128).astype(np.uint8)


def scipy_ms(run):
    return min(timeit.Timer(run).repeat(repeat=5, number=1)) * 1e3


def scipy_peak(run, voxels):
    tracemalloc.start()
    run()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    return peak / voxels


def vastrel_runs(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=5"],
                            check=True, capture_output=True, text=True).stdout
    runs = {}
    for b in json.loads(report)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        args = dict(part.split(":") for part in b["run_name"].split("/")[1:] if ":" in part)
        key = tuple(int(args[k]) for k in ("size", "noise", "conn", "chord"))
        if key not in runs or b["real_time"] < runs[key]["real_time"]:
            runs[key] = b
    return runs


def main():
    ours = vastrel_runs(sys.argv[1]) if len(sys.argv) > 1 else {}
    for size, (w, h, d) in enumerate(SIZES):
        inputs = [(0, lambda: peer_inputs.balls(w, h, d))]
        if size == M:
            inputs.append((1, smoothed_noise))
        for which, make in inputs:
            vol = make()
            for conn, rank in ((6, 1), (26, 3)):
                structure = ndimage.generate_binary_structure(3, rank)
                run = lambda: ndimage.label(vol, structure=structure)
                ms = scipy_ms(run)
                peak = scipy_peak(run, vol.size)
                objects = run()[1]
                for chord in (0, 1):
                    b = ours.get((size, which, conn, chord))
                    if b is None and (chord == 1 or ours):
                        continue
                    line = (f"{w}x{h}x{d} {'noise' if which else 'balls'} conn {conn:2d} chord {chord} "
                            f"objects {objects} scipy {ms:7.1f} ms peak {peak:4.1f} B/voxel")
                    if b is not None:
                        assert int(b["foreground"]) == int(vol.sum()), "the two sides generated different volumes"
                        assert int(b["objects"]) == int(objects), "the two sides found different objects"
                        t = b["real_time"]
                        line += (f"  vastrel {t:7.1f} ms work {b['work_bytes_per_voxel']:4.2f} B/voxel"
                                 f"  ratio {t / ms:.3f}")
                    print(line, flush=True)
            del vol


if __name__ == "__main__":
    main()
