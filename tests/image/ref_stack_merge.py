"""numpy placement of raw stack tiles into one volume.

usage: ref_stack_merge.py OUT OPTION DS TILE X Y Z [TILE X Y Z ...]
         reads each raw stack TILE (all channels) with numpy, reduces it by block means over
         DS = "none" or "dx,dy,dz" voxels per block (a block cut by the border averages the voxels
         it has; integer kinds keep the integer part), places it at (X, Y, Z) minus the smallest
         offset per axis, and writes the volume to OUT after one int32 line of kind, width, height,
         depth, channels. OPTION 0: the later tile's value; 1: the largest; 2: the mean over the
         covering tiles (integer part for integer kinds). Voxels no tile covers are 0.
"""
import struct
import sys

import numpy as np

DTYPES = {1: np.uint8, 2: np.uint16, 4: np.float32, 8: np.float64}


def read_raw(path):
    with open(path, "rb") as f:
        head = f.read(43)
    assert head[:24] == b"raw_image_stack_by_kwarm" and head[24:25] == b"L"
    kind, = struct.unpack_from("<h", head, 25)
    w, h, d, c = struct.unpack_from("<4i", head, 27)
    v = np.fromfile(path, dtype=DTYPES[kind], offset=43)
    return kind, v.reshape(c, d, h, w)


def block_mean(a, ds):
    """a: (c, d, h, w); ds: per-axis block sizes x, y, z."""
    c, d, h, w = a.shape
    bx, by, bz = ds
    out = np.zeros((c, -(-d // bz), -(-h // by), -(-w // bx)), dtype=np.float64)
    for oz in range(out.shape[1]):
        for oy in range(out.shape[2]):
            for ox in range(out.shape[3]):
                block = a[:, oz * bz:(oz + 1) * bz, oy * by:(oy + 1) * by, ox * bx:(ox + 1) * bx]
                out[:, oz, oy, ox] = block.astype(np.float64).sum(axis=(1, 2, 3)) / block[0].size
    return out


def main(argv):
    out_path, option, ds = argv[0], int(argv[1]), argv[2]
    rest = argv[3:]
    tiles = []
    kind = None
    for i in range(0, len(rest), 4):
        kind, a = read_raw(rest[i])
        off = np.array([int(rest[i + 1]), int(rest[i + 2]), int(rest[i + 3])])
        if ds != "none":
            a = block_mean(a, [int(s) for s in ds.split(",")])
        tiles.append((a.astype(np.float64), off))
    lo = np.min([off for _, off in tiles], axis=0)
    c = tiles[0][0].shape[0]
    ext = np.zeros(3, dtype=np.int64)
    for a, off in tiles:
        size = np.array([a.shape[3], a.shape[2], a.shape[1]])
        ext = np.maximum(ext, off - lo + size)
    vol = np.zeros((c, ext[2], ext[1], ext[0]), dtype=np.float64)
    count = np.zeros((ext[2], ext[1], ext[0]), dtype=np.int64)
    for a, off in tiles:
        x, y, z = off - lo
        sl = (slice(None), slice(z, z + a.shape[1]), slice(y, y + a.shape[2]), slice(x, x + a.shape[3]))
        if option == 0:
            vol[sl] = a
        elif option == 1:
            fresh = count[sl[1:]] == 0
            vol[sl] = np.where(fresh, a, np.maximum(vol[sl], a))
        else:
            vol[sl] += a
        count[sl[1:]] += 1
    if option == 2:
        vol = np.where(count > 0, vol / np.maximum(count, 1), 0.0)
    dtype = DTYPES[kind]
    if np.issubdtype(dtype, np.integer):
        vol = np.trunc(vol)
    with open(out_path, "wb") as f:
        f.write(struct.pack("<5i", kind, ext[0], ext[1], ext[2], c))
        f.write(np.ascontiguousarray(vol.astype(dtype)).tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
