#!/usr/bin/python3
"""Prints the reference grid of standard normal quantiles kept in test_math.cpp.

Run as `/usr/bin/python3 tests/runtime/gen_normcdf_quantile_grid.py` (Debian's python3-scipy) and
paste the output into the NormcdfQuantile grid table. The grid covers both tails, the boundary
of the central region at 0.0465 and its mirror, and the centre.
"""
from scipy.stats import norm

GRID = [
    1e-9, 1e-6, 1e-4, 1e-3, 0.01, 0.025, 0.0464, 0.0465, 0.05, 0.1, 0.2, 0.3, 0.4, 0.45,
    0.5, 0.55, 0.6, 0.7, 0.8, 0.9, 0.95, 0.9535, 0.9536, 0.975, 0.99, 0.999, 0.9999,
    1 - 1e-6,
]

for p in GRID:
    print(f"    {{{p!r}, {norm.ppf(p)!r}}},")
