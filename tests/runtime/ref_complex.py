#!/usr/bin/python3
"""numpy reference for the complex array arithmetic and component extraction.

Usage: ref_complex.py DTYPE C1 C2. C1 and C2 are raw little-endian arrays of (real, imaginary)
pairs of DTYPE (f8 or f4) written by ref_complex.cpp. out.bin receives, in DTYPE, the real and
imaginary parts of C1 x C2, the imaginary parts of conj(C1), then C1's real parts, imaginary
parts and moduli sqrt(re**2 + im**2), each array after the other.
"""
import sys

import numpy as np


def main():
    dtype = np.dtype("<" + sys.argv[1])
    c1 = np.fromfile(sys.argv[2], dtype=dtype).reshape(-1, 2)
    c2 = np.fromfile(sys.argv[3], dtype=dtype).reshape(-1, 2)
    a, b = c1[:, 0], c1[:, 1]
    c, d = c2[:, 0], c2[:, 1]
    parts = [a * c - b * d, a * d + b * c, -b, a, b, np.sqrt(a**2 + b**2)]
    assert all(p.dtype == dtype for p in parts)
    np.concatenate(parts).astype(dtype).tofile("out.bin")


if __name__ == "__main__":
    main()
