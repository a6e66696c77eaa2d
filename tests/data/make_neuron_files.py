#!/usr/bin/python3
"""Neuron-mask (".nsp") files, region records and their malformed variants, written from the
record layouts alone (native little-endian, no padding), with numpy label volumes as the expected
result. Run in this directory with /usr/bin/python3."""
import struct

import numpy as np

DIMS = (5, 3, 2)  # width, height, depth


def region(runs, surface=(), dims=DIMS, holes=None, rastlen=None, surflen=None, magic=b"Region"):
    raster = [v for r in runs for v in r] + list(surface)
    rl = 2 * len(runs) if rastlen is None else rastlen
    sl = len(raster) if surflen is None else surflen
    holes = holes if holes is not None else [0] * len(runs)
    head = struct.pack("<qqqiiqqq", rl, 0x1111, sl, 1, len(dims), 0x2222, 0x3333, 42)
    body = struct.pack("<%dq" % len(raster), *raster) + bytes(holes) + struct.pack("<%di" % len(dims), *dims)
    return magic + head + body


def name(text, length=None):
    data = text.encode()
    return struct.pack("<i", len(data) if length is None else length) + data


def prolog(channels, signal, stacks=(("stack-a.tif", 1),), first_name_length=None):
    out = struct.pack("<ddii", 0.5, 1.25, 7, len(stacks))
    for i, (n, echan) in enumerate(stacks):
        out += name(n, first_name_length if i == 0 else None) + struct.pack("<i", echan)
    out += name(signal)
    for c in range(channels):
        out += struct.pack("<dd", 10.0 + c, 2.0 + c)
    return out


def neurons(channels, regions, numneu=None):
    n = len(regions) if numneu is None else numneu
    out = struct.pack("<ii", n, 0) + struct.pack("<4q", 1, 2, 3, 4)
    for r in regions:
        out += r
    k = len(regions)
    out += struct.pack("<%di" % (k * channels), *range(100, 100 + k * channels))
    out += struct.pack("<%di" % k, *range(200, 200 + k))
    out += struct.pack("<%di" % k, *range(300, 300 + k))
    return out


# Runs as (first, last) linear indices x + 5 * (y + 3 * z); the last neuron overlaps the first.
NEURON_RUNS = [[(0, 4), (10, 10)], [(16, 18)], [(25, 29), (2, 3)]]


def labels():
    vol = np.zeros(DIMS[0] * DIMS[1] * DIMS[2], dtype="<u2")
    for i, runs in enumerate(NEURON_RUNS):
        for a, b in runs:
            vol[a:b + 1] = i + 1
    return vol


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    regions = [region(r, surface=[1] * (i + 1)) for i, r in enumerate(NEURON_RUNS)]
    write("neurons-1ch.nsp", prolog(1, "absent-signal.tif") + neurons(1, regions))
    write("neurons-2ch.nsp", prolog(2, "absent-signal.tif") + neurons(2, regions))
    # The signal file beside the mask names the channel count: its header says 4, while the
    # distance to the first region says 2.
    write("neurons-pbd-signal.nsp", prolog(2, "neurons-signal.pbd") + neurons(2, regions))
    write("neurons-signal.pbd", b"raw_image_stack_by_kwarm" + b"L" + struct.pack("<h4i", 1, 1, 1, 1, 4) + bytes(4))
    labels().tofile("neurons-labels.u16")

    write("region-rastlen-odd.bin", region([(0, 4)], surface=[7], rastlen=3))
    write("region-surflen-past-eof.bin", region([(0, 4)], surflen=1 << 40))
    write("region-run-beyond-dims.bin", region([(0, 30)]))
    write("prolog-name-length-500.nsp", prolog(1, "absent-signal.tif", first_name_length=500) + neurons(1, regions))
    write("neurons-count-negative.nsp", prolog(1, "absent-signal.tif") + neurons(1, regions, numneu=-3))
    # The second record is not a region (its magic is damaged).
    broken = region(NEURON_RUNS[1], magic=b"Regxon")
    write("neurons-region-missing.nsp", prolog(1, "absent-signal.tif") + neurons(1, regions[:1] + [broken]))

    # A 4 x 2 x 2 label stack, then a region of its own sizes 327680 x 196608 x 131072 whose run
    # (16 .. 618475290898, 6 * 10^11 voxels) begins just past the stack. The same run from 5 is
    # partly inside it.
    small = region([(0, 3)], dims=(4, 2, 2))
    vast = (327680, 196608, 131072)
    write("nsp-run-beyond-stack.nsp",
          prolog(1, "absent-signal.tif") + neurons(1, [small, region([(16, 618475290898)], dims=vast)]))
    write("nsp-run-partly-beyond-stack.nsp",
          prolog(1, "absent-signal.tif") + neurons(1, [small, region([(5, 618475290898)], dims=vast)]))
    # A region without runs declaring 8000 x 8000 x 30 voxels: a 3.84 GB label stack; and one whose
    # sizes multiply past 64 bits.
    write("nsp-huge-declared-size.nsp", prolog(1, "absent-signal.tif") + neurons(1, [region([], dims=(8000, 8000, 30))]))
    write("nsp-declared-size-past-64-bits.nsp",
          prolog(1, "absent-signal.tif") + neurons(1, [region([], dims=(2**31 - 1,) * 3)]))


if __name__ == "__main__":
    main()
