#!/usr/bin/python3
"""Times numpy and scipy on the inputs of bench_stack_corr.cpp and, given the path of that program,
prints the ratio of the two.

usage: peer_stack_corr.py [build/release/bench/bench_stack_corr]
Two 256 x 256 x 64 stacks, GREY (uint8) and FLOAT32, voxel i = ((i * 2654435761) mod 2^32) / 2^32
times 256 or 1000; the correlation over the (2m + 1)^3 shifts -m..m of the zero shift (m 2 and 4),
in float32 (the _F member) and float64 (the _D member), conversion of the voxels included. The
peers: numpy, each shift's overlap slices summed with einsum (the fastest of einsum, (a * b).sum()
and tensordot here), and scipy.signal.correlate(method="direct", mode="valid") of stack1 against
stack2 padded by m (m 2 only: it takes minutes beyond). The normalised box (std 1) in numpy: per
shift the product sum and the overlap's sums and sums of squares, Pearson's coefficient, the
32-voxel score.
"""
import json
import subprocess
import sys
import time

import numpy as np
from scipy.signal import correlate

W, H, D = 256, 256, 64


def hashed(n, scale, dtype):
    i = np.arange(n, dtype=np.uint64)
    u = ((i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)).astype(np.float64) / 4294967296.0
    return (u * scale).astype(dtype)


def timed(run, repeat=3):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        ms = (time.perf_counter() - start) * 1e3
        best = ms if best is None else min(best, ms)
    return best


def overlap(n, d):
    lo = max(0, -d)
    hi = min(n, n - d)
    return slice(lo, hi), slice(lo + d, hi + d)


def shifts(m):
    for dz in range(-m, m + 1):
        for dy in range(-m, m + 1):
            for dx in range(-m, m + 1):
                az, bz = overlap(D, dz)
                ay, by = overlap(H, dy)
                ax, bx = overlap(W, dx)
                yield (az, ay, ax), (bz, by, bx)


def box_einsum(s1, s2, m, t):
    a, b = s1.astype(t), s2.astype(t)
    return [np.einsum("ijk,ijk->", a[p], b[q]) for p, q in shifts(m)]


def box_product(s1, s2, m, t):
    a, b = s1.astype(t), s2.astype(t)
    return [(a[p] * b[q]).sum() for p, q in shifts(m)]


def box_tensordot(s1, s2, m, t):
    a, b = s1.astype(t), s2.astype(t)
    return [np.tensordot(a[p], b[q], axes=3) for p, q in shifts(m)]


def box_scipy(s1, s2, m, t):
    a, b = s1.astype(t), s2.astype(t)
    return correlate(np.pad(b, m), a, mode="valid", method="direct")


def box_normcorr(s1, s2, m, t):
    a, b = s1.astype(t), s2.astype(t)
    a2, b2 = a * a, b * b
    out = []
    for p, q in shifts(m):
        n = a[p].size
        s = np.einsum("ijk,ijk->", a[p], b[q])
        sa, sb = a[p].sum(), b[q].sum()
        qa, qb = a2[p].sum(), b2[q].sum()
        dev = np.sqrt(qa - sa * sa / n) * np.sqrt(qb - sb * sb / n)
        r = 0.0 if dev == 0 else (s - sa * sb / n) / dev
        r = min(r, 1.0)
        out.append(0.0 if n < 32 else r * np.sqrt((n - 2) / (1.0001 - r * r)))
    return out


def vastrel_ms(program):
    report = subprocess.run([program, "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(report)["benchmarks"]:
        name = b["run_name"].split("/")[0]
        args = dict(part.split(":") for part in b["run_name"].split("/")[1:] if ":" in part)
        times[(name, int(args.get("kind", 0)), int(args.get("m", 0)))] = b["real_time"]
    return times


def main():
    ours = vastrel_ms(sys.argv[1]) if len(sys.argv) > 1 else {}
    n = W * H * D
    stacks = {1: hashed(n, 256, np.uint8).reshape(D, H, W), 4: hashed(n, 1000, np.float32).reshape(D, H, W)}
    for member, t in (("F", np.float32), ("D", np.float64)):
        for kind, s in stacks.items():
            for m in (2, 4):
                peers = {"einsum": timed(lambda: box_einsum(s, s, m, t)),
                         "product": timed(lambda: box_product(s, s, m, t), 1),
                         "tensordot": timed(lambda: box_tensordot(s, s, m, t), 1)}
                if m == 2:
                    peers["scipy direct"] = timed(lambda: box_scipy(s, s, m, t), 1)
                best = min(peers, key=peers.get)
                line = f"Correlate_Stack_Part_{member} kind {kind} m {m}  " + "  ".join(
                    f"{k} {v:8.1f} ms" for k, v in peers.items())
                key = (f"BM_Correlate_Stack_Part_{member}", kind, m)
                if key in ours:
                    line += f"  vastrel {ours[key]:8.1f} ms  ratio to {best} {ours[key] / peers[best]:.3f}"
                print(line, flush=True)
    for kind, s in stacks.items():
        ms = timed(lambda: box_normcorr(s, s, 2, np.float32))
        line = f"Normcorr_Stack_Part_F kind {kind} m 2  numpy {ms:8.1f} ms"
        key = ("BM_Normcorr_Stack_Part_F", kind, 2)
        if key in ours:
            line += f"  vastrel {ours[key]:8.1f} ms  ratio {ours[key] / ms:.3f}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
