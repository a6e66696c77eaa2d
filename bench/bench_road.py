#!/usr/bin/python3
"""The whole road of vastrel-trace on a generated 512 x 512 x 100 GREY neuron of about 50 branches.

usage: bench_road.py [build/release/tools/trace/vastrel-trace] [--runs N]
Writes the stack as an LZW TIFF through the library (data/sample/make_sample.py), traces it N times
(default 3) and prints the seconds of each stage and of the whole run (the median over the runs),
the peak resident memory in bytes per voxel, and precision and recall against the true centre
lines at d = 2.
"""
import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "data", "sample"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import make_sample  # noqa: E402
import swc_compare  # noqa: E402

STAGES = ["stack read", "threshold", "seeds found", "seeds kept", "chains traced", "connections kept",
          "nodes written"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host", nargs="?", default=os.path.join(ROOT, "build/release/tools/trace/vastrel-trace"))
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    lib = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(a.host))),
                       "tracer/plugins/vastrel/libvastrel.so")
    w, h, d, z_scale = 512, 512, 100, 1.0
    rng = np.random.default_rng(512100)
    nrn = make_sample.make_neuron(rng, (w, h, d / z_scale), n_branches=50)
    vol = make_sample.render(nrn, (d, h, w), z_scale, rng=rng).astype(np.uint8)
    work = tempfile.mkdtemp(prefix="bench_road_")
    stack = os.path.join(work, "neuron.tif")
    make_sample.write_lzw_tiff(make_sample.load_library(lib), stack, vol)
    truth = os.path.join(work, "true.swc")
    with open(truth, "w") as f:
        f.write(nrn.swc_text())
    out = os.path.join(work, "traced.swc")
    times = {s: [] for s in STAGES}
    totals, peaks, counts = [], [], {}
    for _ in range(a.runs):
        pid = os.fork()
        if pid == 0:
            fd = os.open(os.path.join(work, "log"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
            os.dup2(fd, 2)
            os.execv(a.host, [a.host, stack, "-o", out, "--z-scale", "%g" % z_scale])
        t0 = time.perf_counter()
        _, status, usage = os.wait4(pid, 0)
        totals.append(time.perf_counter() - t0)
        if status != 0:
            print(open(os.path.join(work, "log")).read())
            return 1
        peaks.append(usage.ru_maxrss * 1024)
        for line in open(os.path.join(work, "log")):
            m = re.match(r"([a-z ]+): (\d+).*\(([\d.]+) s", line)
            if m and m.group(1) in times:
                times[m.group(1)].append(float(m.group(3)))
                counts[m.group(1)] = int(m.group(2))
    wall = statistics.median(totals)
    total = statistics.median(times["nodes written"])  # the host's own "in all"
    print("%d branches, %d true nodes; %d x %d x %d GREY, median of %d runs" % (len(nrn.paths), len(nrn.nodes), w, h, d,
                                                                              a.runs))
    for s in STAGES[:-1]:
        t = statistics.median(times[s])
        print("  %-17s %7d  %6.2f s  %5.1f%%" % (s, counts.get(s, 0), t, 100 * t / total))
    print("  writing and the rest    %6.2f s" % (total - sum(statistics.median(times[s]) for s in STAGES[:-1])))
    print("  total                   %6.2f s (%.2f s with process start and exit); %d nodes written"
          % (total, wall, counts.get("nodes written", 0)))
    print("  peak memory %.1f MB = %.2f bytes per voxel" % (max(peaks) / 1e6, max(peaks) / (w * h * d)))
    p, r, f = swc_compare.compare(swc_compare.read_swc(out), swc_compare.read_swc(truth), 2.0)
    print("  precision %.3f recall %.3f f1 %.3f" % (p, r, f))
    return 0


if __name__ == "__main__":
    sys.exit(main())
