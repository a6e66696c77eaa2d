"""tifffile's imread of bench_tiff's files (run it in bench_tiff's working directory after
bench_tiff made them): the best of 5 reads of each uncompressed and PackBits file, in ms."""
import time

import tifffile

for kind in ("grey", "grey16"):
    for coding in ("none", "packbits"):
        name = "stack-%s-%s.tif" % (kind, coding)
        best = float("inf")
        for _ in range(5):
            t = time.perf_counter()
            a = tifffile.imread(name)
            best = min(best, time.perf_counter() - t)
        print("%-28s %8.1f ms  %s %s" % (name, best * 1e3, a.shape, a.dtype))
