"""Inputs the peer scripts share with bench/bench_inputs.hpp: the same hash and the same random
balls, so that both sides of a comparison work on the same voxels."""
import numpy as np


def mix(x):
    x &= 0xFFFFFFFF
    x ^= x >> 16
    x = (x * 0x7FEB352D) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 0x846CA68B) & 0xFFFFFFFF
    x ^= x >> 16
    return x


def balls(w, h, d):
    vol = np.zeros((d, h, w), dtype=np.uint8)
    for b in range(w * h * d // 7200):
        cx, cy, cz = mix(4 * b) % w, mix(4 * b + 1) % h, mix(4 * b + 2) % d
        r = 4 + mix(4 * b + 3) % 12
        z0, z1 = max(cz - r, 0), min(cz + r, d - 1) + 1
        y0, y1 = max(cy - r, 0), min(cy + r, h - 1) + 1
        x0, x1 = max(cx - r, 0), min(cx + r, w - 1) + 1
        z, y, x = np.ogrid[z0:z1, y0:y1, x0:x1]
        inside = (x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2 <= r * r
        vol[z0:z1, y0:y1, x0:x1] |= inside.astype(np.uint8)
    return vol
