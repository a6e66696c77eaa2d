#!/usr/bin/python3
"""Times scipy.ndimage.correlate on the inputs of bench_fimage_lib.cpp and, given the path of that
program, prints the ratio of the two.

usage: peer_fimage_lib.py [build/release/bench/bench_fimage_lib] [--gaussian]
Without --gaussian: the stacks are 256 x 256 x 128 GREY (uint8) and FLOAT32, voxel i = ((i * 2654435761) mod 2^32) / 2^32
times 256 or 1000; the kernels a unit Gaussian (7^3, sum 1) and a Mexican hat of sigma 2 (13^3,
unit sum of absolute values); scipy correlates each with mode="constant" into float32 (the _F
member) and float64 (the _D member), kernel in that type. The image is 4096^2 FLOAT32 under the
7 x 7 Gaussian of sigma 1, into float32. One scipy call per case (the 13^3 cases take seconds).
With --gaussian: GREY stacks of 256 x 256 x 64, 512 x 512 x 100 and 1024 x 1024 x 200 voxels
(the same voxel values) under Gaussians of sigma 1, 2 and 4 through the fast filter of each member,
against scipy.ndimage.gaussian_filter(mode="constant", radius=3 sigma) into a preallocated float32
or float64 array, as vastrel fills a given output; the least of 5 calls on each side.
"""
import json
import subprocess
import sys
import time

import numpy as np
from scipy import ndimage


def hashed(n, scale, dtype):
    i = np.arange(n, dtype=np.uint64)
    u = ((i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)).astype(np.float64) / 4294967296.0
    return (u * scale).astype(dtype)


def gaussian(r, sigma, dims):
    axes = np.ogrid[tuple(slice(-r, r + 1) for _ in range(dims))]
    q = sum(a.astype(np.float64) ** 2 for a in axes) / (sigma * sigma)
    k = np.exp(-q / 2)
    return k / k.sum()


def hat(sigma):
    r = 3 * int(sigma)
    z, y, x = np.ogrid[-r:r + 1, -r:r + 1, -r:r + 1]
    q = (x * x + y * y + z * z) / (sigma * sigma)
    k = (1 - q / 3) * np.exp(-q / 2)
    return k / np.abs(k).sum()


def timed(run):
    start = time.perf_counter()
    run()
    return (time.perf_counter() - start) * 1e3


def vastrel_ms(program):
    report = subprocess.run([program, "--benchmark_format=json",
                             "--benchmark_filter=^BM_(Filter_Stack_Fast_[FD]|Convolve_Image|Smooth_Stack_Fast_F)/"],
                            check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(report)["benchmarks"]:
        name = b["run_name"].split("/")[0]
        args = dict(part.split(":") for part in b["run_name"].split("/")[1:] if ":" in part)
        key = (name, int(args.get("kind", 0)), int(args.get("hat", 0)))
        times[key] = b["real_time"]
    return times


def vastrel_gaussian_ms(program):
    report = subprocess.run([program, "--benchmark_format=json", "--benchmark_filter=Gaussian",
                             "--benchmark_repetitions=5"], check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(report)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].split("/")[0]
        args = dict(part.split(":") for part in b["run_name"].split("/")[1:] if ":" in part)
        key = (name[-1], int(args["size"]), int(args["sigma"]))
        times[key] = min(times.get(key, float("inf")), b["real_time"])
    return times


def gaussian_main(program):
    ours = vastrel_gaussian_ms(program) if program else {}
    for size, (w, h, d) in enumerate(((256, 256, 64), (512, 512, 100), (1024, 1024, 200))):
        stack = hashed(w * h * d, 256, np.uint8).reshape(d, h, w)
        for sigma in (1, 2, 4):
            for member, out_type in (("F", np.float32), ("D", np.float64)):
                out = np.zeros(stack.shape, dtype=out_type)
                run = lambda: ndimage.gaussian_filter(stack, sigma, output=out, mode="constant", radius=3 * sigma)
                ms = min(timed(run) for _ in range(5))
                line = f"Filter_Stack_Fast_{member} {w}x{h}x{d} sigma {sigma}  scipy {ms:9.1f} ms"
                key = (member, size, sigma)
                if key in ours:
                    line += f"  vastrel {ours[key]:8.1f} ms  ratio {ours[key] / ms:.4f}"
                print(line, flush=True)
                del out
        del stack


def main():
    if "--gaussian" in sys.argv:
        program = [a for a in sys.argv[1:] if a != "--gaussian"]
        gaussian_main(program[0] if program else None)
        return
    ours = vastrel_ms(sys.argv[1]) if len(sys.argv) > 1 else {}
    shape = (128, 256, 256)
    n = 256 * 256 * 128
    stacks = {1: hashed(n, 256, np.uint8).reshape(shape), 4: hashed(n, 1000, np.float32).reshape(shape)}
    kernels = {0: gaussian(3, 1.0, 3), 1: hat(2.0)}
    for member, out_type in (("F", np.float32), ("D", np.float64)):
        for kind, stack in stacks.items():
            for which, kernel in kernels.items():
                k = kernel.astype(out_type)
                ms = timed(lambda: ndimage.correlate(stack, k, output=out_type, mode="constant"))
                terms = k.size * n / (ms * 1e-3)
                line = f"Filter_Stack_Fast_{member} kind {kind} {k.shape[0]}^3  scipy {ms:9.1f} ms ({terms / 1e9:.2f} G terms/s)"
                key = (f"BM_Filter_Stack_Fast_{member}", kind, which)
                if key in ours:
                    line += f"  vastrel {ours[key]:8.1f} ms  ratio {ours[key] / ms:.4f}"
                print(line, flush=True)
    image = hashed(4096 * 4096, 1000, np.float32).reshape(4096, 4096)
    k = gaussian(3, 1.0, 2).astype(np.float32)
    ms = timed(lambda: ndimage.correlate(image, k, output=np.float32, mode="constant"))
    line = f"Convolve_Image 4096^2 7x7  scipy {ms:9.1f} ms"
    if ("BM_Convolve_Image", 0, 0) in ours:
        t = ours[("BM_Convolve_Image", 0, 0)]
        line += f"  vastrel {t:8.1f} ms  ratio {t / ms:.4f}"
    print(line, flush=True)


if __name__ == "__main__":
    main()
