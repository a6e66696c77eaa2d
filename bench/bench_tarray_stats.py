#!/usr/bin/python3
"""Times in scipy and numpy the operations of bench_tarray_stats.cpp on the same generated inputs.

Element i is hash(i) / 2**32, hash(i) = i * 2654435761 mod 2**32. Prints one line per operation
and size: name, arguments, nanoseconds per call (best of the repeats).
"""
import timeit

import numpy as np
from scipy import ndimage


def unit(n, shift=0):
    i = np.arange(shift, n + shift, dtype=np.uint64)
    return ((i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)).astype(np.float64) / 4294967296.0


def best_ns(fn, repeat=5):
    timer = timeit.Timer(fn)
    number, _ = timer.autorange()
    return min(timer.repeat(repeat=repeat, number=number)) / number * 1e9


def main():
    for side in (8192, 1024):
        image = unit(side * side).reshape(side, side)
        for box in (3, 63):
            # uniform_filter gives box means on the input's frame; times the box area they are
            # the box sums.
            def box_sums():
                return ndimage.uniform_filter(image, size=box, mode="constant") * (box * box)

            print("darray_blocksum", side, box, round(best_ns(box_sums, repeat=3)))

            # Into an output allocated once, as BM_darray_linsum does.
            out = np.empty_like(image)

            def box_sums_into():
                ndimage.uniform_filter(image, size=box, mode="constant", output=out)
                np.multiply(out, box * box, out=out)

            print("darray_linsum", side, box, round(best_ns(box_sums_into, repeat=3)))
            del out
        del image

    n = 1 << 20
    a = unit(n)
    b = unit(n, 1)
    print("darray_mean_d", n, round(best_ns(lambda: np.mean(a))))
    print("darray_var", n, round(best_ns(lambda: np.var(a, ddof=1))))
    print("darray_cov", n, round(best_ns(lambda: np.cov(a, b)[0, 1])))
    print("darray_corrcoef", n, round(best_ns(lambda: np.corrcoef(a, b)[0, 1])))

    def argsort_and_take():
        order = np.argsort(a, kind="quicksort")
        return a[order]

    print("darray_qsort", n, "hashed", round(best_ns(argsort_and_take)))


if __name__ == "__main__":
    main()
