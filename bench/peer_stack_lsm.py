"""tifffile reading the full pages of bench_stack_lsm's file (run it in bench_stack_lsm's working
directory after bench_stack_lsm made it): the best of 5 reads, each opening the file and stacking
the pages that are not thumbnails, and the same through TiffFile.asarray of its LSM series, in ms."""
import time

import numpy as np
import tifffile

NAME = "stack-two-channel.lsm"


def pages():
    with tifffile.TiffFile(NAME) as t:
        return np.stack([p.asarray() for p in t.pages if not (p.subfiletype & 1)])


def series():
    with tifffile.TiffFile(NAME) as t:
        return t.series[0].asarray()


for name, read in (("pages", pages), ("series", series)):
    best = float("inf")
    for _ in range(5):
        t = time.perf_counter()
        a = read()
        best = min(best, time.perf_counter() - t)
    print("%-8s %8.1f ms  %s %s" % (name, best * 1e3, a.shape, a.dtype))
