#!/usr/bin/python3
"""The whole road of vastrel-trace on generated GREY neurons of three sizes.

usage: bench_road.py [HOST] [--size S|M|L ...] [--runs N] [--stat median|min] [--baseline HOST2]
                    [--work DIR] [--cpu C]
       bench_road.py [HOST] --baseline HOST2 --identity [--work DIR]

  S  256 x 256 x 64,    8 branches
  M  512 x 512 x 100,  50 branches
  L  1024 x 1024 x 200, 400 branches (the branches grow with the voxel count)

Each stack is written once as an LZW TIFF through the library (data/sample/make_sample.py) into
the work directory (default /tmp/bench_road) and kept there for later runs. Every size is traced
N times (default 3); with --baseline the two hosts run alternately, one run of each in turn, so
that both see the same load. Printed per host: the seconds of each stage and of the whole run (the
median over the runs, or the least with --stat min), the CPU time of the whole run (user and
system: on a loaded machine the stage times include the waits for the core), the peak resident
memory in bytes per voxel, precision and recall against the true centre lines at d = 2, whether
the SWC is the baseline's byte for byte, and the load average (uptime) before and after. With two
sizes or more, the growth of every stage from one size to the next beside the growth of the voxel
count.

--identity traces the sample (data/sample/neuron.tif, z scale 2) and the stacks of the road tests
(tests/road/road_case.py, written here as LZW TIFF) with both hosts and compares the SWC bytes;
where they differ, it prints both hosts' precision, recall and f1 against the true centre lines.
"""
import argparse
import os
import re
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "data", "sample"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "tests", "road"))
import make_sample  # noqa: E402
import swc_compare  # noqa: E402

# The host's stage lines, in order; the last one carries the time of the whole run.
STAGES = ["stack read", "threshold", "seeds found", "seeds kept", "chains traced", "connections kept",
          "nodes written"]
NAMES = {"stack read": "read", "threshold": "threshold", "seeds found": "seeds",
         "seeds kept": "seed evaluation", "chains traced": "tracing",
         "connections kept": "connection + SWC"}
# name: (width, height, depth, branches, random seed)
SIZES = {"S": (256, 256, 64, 8, 256064), "M": (512, 512, 100, 50, 512100), "L": (1024, 1024, 200, 400, 1024200)}


def render_slabs(nrn, shape_zyx, z_scale, rng, slab=16):
    """make_sample.render(nrn, shape_zyx, z_scale, rng=rng) as uint8, a few planes at a time: the
    same voxels (every step is elementwise, and the Poisson draws run through the volume in the same
    order) without the whole volume in doubles."""
    d, h, w = shape_zyx
    out = np.empty(shape_zyx, dtype=np.uint8)
    zz_model = np.arange(d) / z_scale
    nodes = nrn.nodes
    for za in range(0, d, slab):
        zb = min(d, za + slab)
        vol = np.zeros((zb - za, h, w), dtype=np.float64)
        for x, y, z, r, _ in nodes:
            reach = 2.5 * r + 1
            x0, x1 = max(0, int(x - reach)), min(w, int(x + reach) + 2)
            y0, y1 = max(0, int(y - reach)), min(h, int(y + reach) + 2)
            z0, z1 = max(0, int((z - reach) * z_scale)), min(d, int((z + reach) * z_scale) + 2)
            z0, z1 = max(z0, za), min(z1, zb)
            if x0 >= x1 or y0 >= y1 or z0 >= z1:
                continue
            dz = (zz_model[z0:z1] - z)[:, None, None]
            dy = (np.arange(y0, y1) - y)[None, :, None]
            dx = (np.arange(x0, x1) - x)[None, None, :]
            v = np.exp(-(dx * dx + dy * dy + dz * dz) / (r * r))
            sub = vol[z0 - za:z1 - za, y0:y1, x0:x1]
            np.maximum(sub, v, out=sub)
        vol = 20.0 + 150.0 * vol
        vol = rng.poisson(vol).astype(np.float64)
        out[za:zb] = np.clip(np.rint(vol), 0, 255)
    return out


def library(host):
    return os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(host))), "tracer/plugins/vastrel/libvastrel.so")


def make_stack(size, host, work):
    """The stack of a size and its true SWC, made unless already in the work directory."""
    w, h, d, branches, seed = SIZES[size]
    stack = os.path.join(work, "road_%s.tif" % size)
    truth = os.path.join(work, "road_%s_true.swc" % size)
    if os.path.exists(stack) and os.path.exists(truth):
        return stack, truth, branches
    rng = np.random.default_rng(seed)
    nrn = make_sample.make_neuron(rng, (w, h, d), n_branches=branches)
    vol = render_slabs(nrn, (d, h, w), 1.0, rng)
    make_sample.write_lzw_tiff(make_sample.load_library(library(host)), stack + ".part", vol)
    with open(truth, "w") as f:
        f.write(nrn.swc_text())
    os.replace(stack + ".part", stack)
    return stack, truth, len(nrn.paths)


def run_host(host, stack, out, z_scale, log, cpu):
    """One run: {stage: (count, seconds)}, the wall time, the peak resident bytes and the CPU time
    (user, system)."""
    argv = [host, stack, "-o", out, "--z-scale", "%g" % z_scale]
    if cpu is not None:
        argv = ["taskset", "-c", str(cpu)] + argv
    pid = os.fork()
    if pid == 0:
        fd = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        os.dup2(fd, 2)
        os.execvp(argv[0], argv)
    t0 = time.perf_counter()
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - t0
    text = open(log).read()
    if status != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(argv), text))
    stages = {}
    for line in text.splitlines():
        m = re.match(r"([a-z ]+): (\d+).*\(([\d.]+) s", line)
        if m and m.group(1) in STAGES:
            stages[m.group(1)] = (int(m.group(2)), float(m.group(3)))
    return stages, wall, usage.ru_maxrss * 1024, (usage.ru_utime, usage.ru_stime)


def load():
    return open("/proc/loadavg").read().split()[0]


def bench_size(size, hosts, a):
    stack, truth, branches = make_stack(size, hosts[0], a.work)
    w, h, d = SIZES[size][:3]
    voxels = w * h * d
    results = {k: [] for k in range(len(hosts))}
    outs = [os.path.join(a.work, "road_%s_%d.swc" % (size, k)) for k in range(len(hosts))]
    before = load()
    for _ in range(a.runs):
        for k, host in enumerate(hosts):
            results[k].append(run_host(host, stack, outs[k], 1.0, os.path.join(a.work, "log"), a.cpu))
    after = load()
    pick = np.median if a.stat == "median" else min
    print("%s: %d x %d x %d GREY, %d branches; %s of %d runs; load %s before, %s after" %
          (size, w, h, d, branches, "median" if a.stat == "median" else "least", a.runs, before, after))
    table = []
    same = len(hosts) == 1 or swc_compare.node_lines(outs[0]) == swc_compare.node_lines(outs[1])
    for k, host in enumerate(hosts):
        runs = results[k]
        best = {s: float(pick([r[0][s][1] for r in runs])) for s in STAGES}
        counts = {s: runs[0][0][s][0] for s in STAGES}
        total = best["nodes written"]
        label = "host" if k == 0 else "baseline"
        print("  %s %s" % (label, host))
        for s in STAGES[:-1]:
            print("    %-17s %7d  %7.2f s  %5.1f%%" % (NAMES[s], counts[s], best[s], 100 * best[s] / total))
        print("    %-17s %7s  %7.2f s (%.2f s with process start and exit); %d nodes written" %
              ("total", "", total, float(pick([r[1] for r in runs])), counts["nodes written"]))
        user = float(pick([r[3][0] for r in runs]))
        system = float(pick([r[3][1] for r in runs]))
        print("    CPU time %.2f s (user %.2f s, system %.2f s): the wall time less the waits on a shared core" %
              (user + system, user, system))
        peak = max(r[2] for r in runs)
        print("    peak memory %.1f MB = %.2f bytes per voxel" % (peak / 1e6, peak / voxels))
        p, r, f = swc_compare.compare(swc_compare.read_swc(outs[k]), swc_compare.read_swc(truth), 2.0)
        print("    precision %.3f recall %.3f f1 %.3f" % (p, r, f))
        table.append(best)
    if len(hosts) > 1:
        print("  SWC nodes the same byte for byte (the # header aside): %s" % ("yes" if same else "NO"))
    return voxels, table


def identity(hosts, a):
    """The SWC of both hosts on the sample and on every stack of the road tests."""
    import road_case
    cases = [("sample", os.path.join(ROOT, "data", "sample", "neuron.tif"), 2.0,
              os.path.join(ROOT, "data", "sample", "neuron_true.swc"))]
    lib = make_sample.load_library(library(hosts[0]))
    for name in road_case.TRACE_CASES:
        vol, z_scale, truth = road_case.make_stack(name, a.work)
        path = os.path.join(a.work, "case_%s.tif" % name)
        make_sample.write_lzw_tiff(lib, path, vol)
        cases.append((name, path, z_scale, truth))
    ok = True
    for name, path, z_scale, truth in cases:
        texts, outs = [], []
        for k, host in enumerate(hosts):
            out = os.path.join(a.work, "case_%s_%d.swc" % (name, k))
            subprocess.run([host, path, "-o", out, "--z-scale", "%g" % z_scale, "--quiet"], check=True)
            texts.append(swc_compare.node_lines(out))
            outs.append(out)
        same = texts[0] == texts[1]
        ok &= same
        line = "%-24s %6d bytes, %5d nodes: %s" % (name, len(texts[0]), texts[0].count(b"\n"),
                                                  "same" if same else "DIFFERENT")
        if not same:
            # What the difference is worth: precision, recall and f1 at d = 2 of host and baseline.
            scores = [swc_compare.compare(swc_compare.read_swc(o), swc_compare.read_swc(truth), 2.0) for o in outs]
            line += " (%d bytes, %d nodes); host %.3f %.3f %.3f, baseline %.3f %.3f %.3f" % (
                (len(texts[1]), texts[1].count(b"\n")) + scores[0] + scores[1])
        print(line)
    return 0 if ok else 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host", nargs="?", default=os.path.join(ROOT, "build/release/tools/trace/vastrel-trace"))
    ap.add_argument("--size", nargs="+", default=["M"], choices=sorted(SIZES))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--stat", choices=["median", "min"], default="median")
    ap.add_argument("--baseline", help="another host, run alternately with HOST on the same stacks")
    ap.add_argument("--work", default="/tmp/bench_road")
    ap.add_argument("--cpu", type=int, help="pin the host to this core (taskset)")
    ap.add_argument("--identity", action="store_true")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    hosts = [os.path.abspath(a.host)] + ([os.path.abspath(a.baseline)] if a.baseline else [])
    if a.identity:
        if len(hosts) < 2:
            ap.error("--identity needs --baseline")
        return identity(hosts, a)
    print("uptime:" + subprocess.run(["uptime"], capture_output=True, text=True).stdout.split("load")[1].rstrip())
    sizes = sorted(set(a.size), key=lambda s: SIZES[s][0] * SIZES[s][1] * SIZES[s][2])
    measured = [(s,) + bench_size(s, hosts, a) for s in sizes]
    for (s0, v0, t0), (s1, v1, t1) in zip(measured, measured[1:]):
        print("growth from %s to %s (voxels x%.1f):" % (s0, s1, v1 / v0))
        for k in range(len(hosts)):
            parts = ["%s x%.1f" % (NAMES.get(s, "total"), t1[k][s] / t0[k][s] if t0[k][s] > 0 else float("inf"))
                     for s in STAGES]
            print("  %s: %s" % ("host" if k == 0 else "baseline", ", ".join(parts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
