#!/usr/bin/python3
"""Times scipy.ndimage binary erosion and dilation on the input of bench_stack_bwmorph.cpp and,
given the path of that program, prints the ratio of the two.

usage: peer_stack_bwmorph.py [build/release/bench/bench_stack_bwmorph]
Erosion counts the outside as foreground (border_value=1), as the library ignores elements outside
the stack. Prints one line per operation and element: scipy ms, vastrel ms, vastrel / scipy.
"""
import json
import os
import subprocess
import sys
import tempfile
import timeit

import numpy as np
from scipy import ndimage
from peer_inputs import balls

W, H, D = 512, 512, 100


def element(code):
    if code == 0:
        return np.ones((3, 3, 3), dtype=bool)
    z, y, x = np.ogrid[-code:code + 1, -code:code + 1, -code:code + 1]
    return x * x + y * y + z * z <= code * code


def scipy_ms(run):
    return min(timeit.Timer(run).repeat(repeat=3, number=1)) * 1e3


def vastrel_ms(program):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "bench.json")
        subprocess.run([program, "--benchmark_repetitions=3", "--benchmark_out_format=json",
                        "--benchmark_out=" + out], check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            report = json.load(f)
    times = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        op = b["run_name"].split("<")[1].split(">")[0]
        code = int(b["run_name"].split("se:")[1])
        times[(op, code)] = (b["real_time"], b["foreground"])
    return times


def main():
    ours = vastrel_ms(sys.argv[1]) if len(sys.argv) > 1 else {}
    mask = balls(W, H, D).astype(bool)
    peers = {
        "Stack_Erode": lambda s: lambda: ndimage.binary_erosion(mask, s, border_value=1),
        "Stack_Dilate": lambda s: lambda: ndimage.binary_dilation(mask, s),
        "Stack_Erode_Fast": lambda s: lambda: ndimage.binary_erosion(mask, s, border_value=1),
        "Stack_Dilate_Fast": lambda s: lambda: ndimage.binary_dilation(mask, s),
    }
    for op, codes in (("Stack_Erode", (0, 1, 2)), ("Stack_Dilate", (0, 1, 2)), ("Stack_Erode_Fast", (0,)),
                      ("Stack_Dilate_Fast", (0,))):
        for code in codes:
            ms = scipy_ms(peers[op](element(code)))
            name = "cuboid 3" if code == 0 else f"ball {code}"
            line = f"{op:18s} {name:9s} scipy {ms:8.1f} ms"
            if (op, code) in ours:
                t, fg = ours[(op, code)]
                assert int(fg) == int(mask.sum()), "the two sides generated different volumes"
                line += f"  vastrel {t:7.1f} ms  ratio {t / ms:.3f}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
