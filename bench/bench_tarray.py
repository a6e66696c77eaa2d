#!/usr/bin/python3
"""Times in numpy the operations of bench_tarray.cpp on the same generated inputs.

Element i is hash(i) / 2**32 scaled to the member's range, hash(i) = i * 2654435761 mod 2**32.
Prints one line per operation and size: name, n, nanoseconds per call (best of the repeats).
"""
import timeit

import numpy as np


def unit(n, shift=0):
    i = np.arange(shift, n + shift, dtype=np.uint64)
    return ((i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)).astype(np.float64) / 4294967296.0


def best_ns(fn, setup=None):
    timer = timeit.Timer(fn, setup=setup or "pass")
    number, _ = timer.autorange()
    return min(timer.repeat(repeat=5, number=number)) / number * 1e9


def main():
    sizes = [1 << 12, 1 << 16, 1 << 20]
    for n in sizes:
        d = unit(n)
        f1 = unit(n).astype(np.float32)
        f2 = unit(n, 1).astype(np.float32)
        u1 = (unit(n) * 256).astype(np.uint8)
        u2 = (unit(n, 1) * 256).astype(np.uint8)
        print("darray_sum", n, round(best_ns(lambda: np.sum(d))))
        print("darray_max", n, round(best_ns(lambda: d[np.argmax(d)])))
        print("farray_dot", n, round(best_ns(lambda: np.dot(f1, f2))))
        print("u8array_add", n, round(best_ns(lambda: np.add(u1, u2, out=u1))))

        def scale():
            a, b = d.min(), d.max()
            np.subtract(d, a, out=d)
            np.multiply(d, 1.0 / (b - a), out=d)

        print("darray_scale", n, round(best_ns(scale)))
    for side in (64, 256, 1024):
        src = (unit(side * side) * 16).astype(np.int32).reshape(side, side)
        work = src.copy()

        def cumsum2():
            np.cumsum(work, axis=1, out=work)
            np.cumsum(work, axis=0, out=work)

        def reset():
            np.copyto(work, src)

        timer = timeit.Timer(cumsum2, setup=reset)
        print("iarray_cumsum2", side, round(min(timer.repeat(repeat=20, number=1)) * 1e9))


if __name__ == "__main__":
    main()
