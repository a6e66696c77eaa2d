"""numpy views of raw stack files and of the integral image.

usage: ref_stack_raw.py fromfile RAW OUT
         checks the raw header (magic, 'L', int32 sizes), reads the voxels with numpy.fromfile at
         byte 43 as the header's element type and writes them to OUT, preceded by one int32 line
         of kind, width, height, depth, channels
       ref_stack_raw.py cumsum IN DTYPE WIDTH HEIGHT OUT
         the integral image (cumsum along x, then along y) of WIDTH x HEIGHT values as float64
"""
import struct
import sys

import numpy as np

DTYPES = {1: np.uint8, 2: np.uint16, 4: np.float32, 8: np.float64}


def fromfile(raw, out):
    with open(raw, "rb") as f:
        head = f.read(43)
    if head[:24] != b"raw_image_stack_by_kwarm" or head[24:25] != b"L":
        return 1
    kind, = struct.unpack_from("<h", head, 25)
    w, h, d, c = struct.unpack_from("<4i", head, 27)
    v = np.fromfile(raw, dtype=DTYPES[kind], offset=43)
    if v.size != w * h * d * c:
        return 1
    v = v.reshape(c, d, h, w)
    with open(out, "wb") as f:
        f.write(struct.pack("<5i", kind, w, h, d, c))
        f.write(np.ascontiguousarray(v).tobytes())
    return 0


def cumsum(src, dtype, w, h, out):
    a = np.fromfile(src, dtype=np.dtype(dtype)).reshape(int(h), int(w)).astype(np.float64)
    np.cumsum(np.cumsum(a, axis=1), axis=0).astype(np.float64).tofile(out)
    return 0


def main():
    if sys.argv[1] == "fromfile":
        return fromfile(sys.argv[2], sys.argv[3])
    return cumsum(*sys.argv[2:7])


if __name__ == "__main__":
    sys.exit(main())
