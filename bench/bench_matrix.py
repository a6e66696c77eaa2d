#!/usr/bin/python3
"""Times in numpy the operations of bench_matrix.cpp on the same generated 512 x 512 x 256 float
volume, held as a C-order array of shape (256, 512, 512): matrix dimension k is numpy axis 2 - k.

Element i is hash(i) / 2**32 * 100 - 50, hash(i) = i * 2654435761 mod 2**32; the second factor of
the products is +1 or -1 by the lowest bit of hash(i + 1). Prints one line per operation: name,
argument, milliseconds per call (best of the repeats).
"""
import timeit

import numpy as np

SHAPE = (256, 512, 512)


def hashes(shift=0):
    i = np.arange(shift, np.prod(SHAPE) + shift, dtype=np.uint64)
    return (i * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)


def best_ms(fn, repeat=7):
    return min(timeit.repeat(fn, repeat=repeat, number=1)) * 1e3


def main():
    a = (hashes().astype(np.float64) / 4294967296.0 * 100.0 - 50.0).astype(np.float32).reshape(SHAPE)
    s = np.where(hashes(1) & np.uint64(1), np.float32(1), np.float32(-1)).astype(np.float32).reshape(SHAPE)
    for k in range(3):
        print("gradient", k, round(best_ms(lambda: np.gradient(a, axis=2 - k)), 1))
    print("multiply", 0, round(best_ms(lambda: np.multiply(a, s, out=a)), 1))


if __name__ == "__main__":
    main()
