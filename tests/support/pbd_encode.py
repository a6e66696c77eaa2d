#!/usr/bin/python3
"""A test-side encoder of the packbits-difference runs, written from the format's run tables, with
a decoder of its own to prove each stream before it is used.

Runs (each starts with a code byte):
  8-bit:  0..32 literal of code+1 bytes; 33..127 difference of code-32 values, 2-bit fields four
          a byte, lowest bits first; 128..255 repeat of one byte, code-127 times.
  16-bit: 0..31 literal of code+1 values (2 bytes each); 32..79, 80..182, 183..222 difference of
          code-31, code-79, code-182 values with 3-, 4-, 5-bit fields, most significant bit first;
          223..255 repeat of one value, code-222 times.
A field d of w bits gives delta d - (2^(w-1) - 1) in normal mode, and d when d <= 2^(w-1), else
2^(w-1) - d in compatible mode. Values wrap at the voxel width; the value before the first run is
0. With swapping, literal and repeat values are stored with their bytes reversed.

usage: pbd_encode.py OUT BODY BYTES ENDIAN WIDTH HEIGHT DEPTH CHANNELS VALUES
  BODY: plain, channels (one stream per channel, normal mode) or volume (one stream, compatible);
  BYTES: 1 or 2; ENDIAN: L or B (B stores the header and the values swapped);
  VALUES: a file of WIDTH*HEIGHT*DEPTH*CHANNELS native values, channel after channel.
"""
import struct
import sys

MAGIC = {
    "plain": b"raw_image_stack_by_kwarm",
    "channels": b"kzm_stack_pkbit_by_quib1",
    "volume": b"kzm_volume_pkbitdf_encod",
}

# (first code, bits, longest run) of the difference runs of each width.
DIFF8 = [(33, 2, 95)]
DIFF16 = [(32, 3, 48), (80, 4, 103), (183, 5, 40)]


def field_of(delta, w, compatible):
    """The w-bit field that decodes to delta, or None when delta is out of reach."""
    half = 1 << (w - 1)
    if compatible:
        d = delta if 0 <= delta <= half else half - delta
    else:
        d = delta + half - 1
    return d if 0 <= d < (1 << w) else None


def delta_of(d, w, compatible):
    half = 1 << (w - 1)
    if compatible:
        return d if d <= half else half - d
    return d - (half - 1)


def signed_step(a, b, bits):
    """b - a wrapped to the signed range of the voxel width."""
    m = 1 << bits
    s = (b - a) % m
    return s - m if s >= m // 2 else s


def pack_fields(fields, w):
    if w == 2:
        out = bytearray((len(fields) + 3) // 4)
        for i, d in enumerate(fields):
            out[i // 4] |= d << (2 * (i % 4))
        return bytes(out)
    acc, nbits, out = 0, 0, bytearray()
    for d in fields:
        acc = (acc << w) | d
        nbits += w
        while nbits >= 8:
            nbits -= 8
            out.append((acc >> nbits) & 0xFF)
    if nbits:
        out.append((acc << (8 - nbits)) & 0xFF)
    return bytes(out)


def encode(values, nbytes, compatible, swap=False):
    bits = 8 * nbytes
    lit_max, rep_max = (33, 128) if nbytes == 1 else (32, 33)
    diffs = DIFF8 if nbytes == 1 else DIFF16
    fmt = ">H" if swap else "<H"
    word = (lambda v: bytes([v])) if nbytes == 1 else (lambda v: struct.pack(fmt, v))
    out = bytearray()
    prev, i, n = 0, 0, len(values)
    while i < n:
        r = 1
        while i + r < n and r < rep_max and values[i + r] == values[i]:
            r += 1
        if r >= 3:
            out.append((127 if nbytes == 1 else 222) + r)
            out += word(values[i])
            prev, i = values[i], i + r
            continue
        best = None
        for first, w, longest in diffs:
            k, p, fields = 0, prev, []
            while i + k < n and k < longest:
                f = field_of(signed_step(p, values[i + k], bits), w, compatible)
                if f is None:
                    break
                fields.append(f)
                p = values[i + k]
                k += 1
            if k >= 4 and (best is None or k > len(best[2])):
                best = (first, w, fields)
        if best is not None:
            first, w, fields = best
            out.append(first + len(fields) - 1)
            out += pack_fields(fields, w)
            prev, i = values[i + len(fields) - 1], i + len(fields)
            continue
        k = 1
        while i + k < n and k < lit_max and not (i + k + 2 < n and values[i + k] == values[i + k + 1] == values[i + k + 2]):
            k += 1
        out.append(k - 1)
        for v in values[i:i + k]:
            out += word(v)
        prev, i = values[i + k - 1], i + k
    return bytes(out)


def decode(stream, count, nbytes, compatible, swap=False):
    bits = 8 * nbytes
    mask = (1 << bits) - 1
    fmt = ">H" if swap else "<H"
    out, prev, pos = [], 0, 0

    def word(p):
        return stream[p] if nbytes == 1 else struct.unpack_from(fmt, stream, p)[0]

    while len(out) < count:
        code = stream[pos]
        pos += 1
        if nbytes == 1 and code <= 32 or nbytes == 2 and code <= 31:
            for _ in range(code + 1):
                prev = word(pos)
                out.append(prev)
                pos += nbytes
        elif nbytes == 1 and code >= 128 or nbytes == 2 and code >= 223:
            prev = word(pos)
            pos += nbytes
            out += [prev] * (code - (127 if nbytes == 1 else 222))
        else:
            if nbytes == 1:
                k, w = code - 32, 2
                fields = [(stream[pos + j // 4] >> (2 * (j % 4))) & 3 for j in range(k)]
                pos += (k + 3) // 4
            else:
                first, w = (32, 3) if code <= 79 else ((80, 4) if code <= 182 else (183, 5))
                k = code - first + 1
                nb = (k * w + 7) // 8
                acc = int.from_bytes(stream[pos:pos + nb], "big")
                total = nb * 8
                fields = [(acc >> (total - w * (j + 1))) & ((1 << w) - 1) for j in range(k)]
                pos += nb
            for d in fields:
                prev = (prev + delta_of(d, w, compatible)) & mask
                out.append(prev)
    return out[:count]


def header(magic, nbytes, endian, sizes):
    e = ">" if endian == "B" else "<"
    return magic + endian.encode() + struct.pack(e + "h", nbytes) + struct.pack(e + "4i", *sizes)


def encode_file(body, nbytes, endian, sizes, values):
    """The bytes of a packbits-difference file holding values (channel after channel)."""
    swap = endian == "B"
    w, h, d, c = sizes
    per = w * h * d
    head = header(MAGIC[body], nbytes, endian, sizes)
    if body == "plain":
        fmt = (">" if swap else "<") + ("B" if nbytes == 1 else "H") * len(values)
        return head + struct.pack(fmt, *values)
    if body == "volume":
        s = encode(values, nbytes, True, swap)
        assert decode(s, len(values), nbytes, True, swap) == list(values)
        return head + s
    streams = []
    for ch in range(c):
        part = values[ch * per:(ch + 1) * per]
        s = encode(part, nbytes, False, swap)
        assert decode(s, per, nbytes, False, swap) == list(part)
        streams.append(s)
    lengths = struct.pack((">" if swap else "<") + "%dq" % c, *[len(s) for s in streams])
    return head + lengths + b"".join(streams)


def main():
    out, body, nbytes, endian, w, h, d, c, source = sys.argv[1:10]
    nbytes, sizes = int(nbytes), [int(w), int(h), int(d), int(c)]
    raw = open(source, "rb").read()
    values = list(raw) if nbytes == 1 else list(struct.unpack("<%dH" % (len(raw) // 2), raw))
    with open(out, "wb") as f:
        f.write(encode_file(body, nbytes, endian, sizes, values))


if __name__ == "__main__":
    main()
