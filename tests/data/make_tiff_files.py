#!/usr/bin/python3
"""Writes the TIFF and LSM test files of this directory (malformed ones named after their defect,
hand-built LSM files with their expectations) and the seed corpora of the TIFF fuzz targets.

A small struct writer lays the files out byte by byte, so that every offset is under control."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "fuzz", "corpus")

BYTE, ASCII, SHORT, LONG, RATIONAL = 1, 2, 3, 4, 5
UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE = 7, 8, 9, 10, 11, 12


class Tiff:
    """A file under construction: a header, then whatever is put after it."""

    def __init__(self, order="<", magic=42):
        self.o = order
        self.b = bytearray((b"II" if order == "<" else b"MM") + struct.pack(order + "HI", magic, 0))

    def put(self, data, align=2):
        while len(self.b) % align:
            self.b.append(0)
        at = len(self.b)
        self.b += data
        return at

    def first(self, offset):
        struct.pack_into(self.o + "I", self.b, 4, offset)

    def value(self, type_, values):
        """The bytes of a value array."""
        code = {BYTE: "B", ASCII: "B", SHORT: "H", LONG: "I", RATIONAL: "I", UNDEFINED: "B",
                SSHORT: "h", SLONG: "i", SRATIONAL: "i", FLOAT: "f", DOUBLE: "d"}[type_]
        return struct.pack(self.o + code * len(values), *values)

    def ifd(self, entries, link=0, count=None):
        """entries: (tag, type, count, field) with field the raw 4 value bytes or an int offset.
        Returns the directory's offset; `count` overrides the entry count written."""
        body = struct.pack(self.o + "H", len(entries) if count is None else count)
        for tag, type_, n, field in entries:
            if isinstance(field, int):
                field = struct.pack(self.o + "I", field)
            body += struct.pack(self.o + "HHI", tag, type_, n) + field.ljust(4, b"\0")
        body += struct.pack(self.o + "I", link)
        return self.put(body)

    def entry(self, tag, type_, values):
        """An entry whose value is inline or placed now, out of line."""
        data = self.value(type_, values)
        n = len(values) // (2 if type_ in (RATIONAL, SRATIONAL) else 1)
        if len(data) <= 4:
            return (tag, type_, n, data)
        return (tag, type_, n, self.put(data))

    def link(self, ifd_offset, target):
        """Points the link of the directory at ifd_offset to target."""
        n = struct.unpack_from(self.o + "H", self.b, ifd_offset)[0]
        struct.pack_into(self.o + "I", self.b, ifd_offset + 2 + 12 * n, target)


def grey_image(t, width=4, height=3, strips=None, extra=()):
    """Entries of a GREY image whose strips hold `strips` (one strip of ramp bytes by default)."""
    strips = strips or [bytes(range(width * height))]
    offsets = [t.put(s, 1) for s in strips]
    return [
        t.entry(256, SHORT, [width]),
        t.entry(257, SHORT, [height]),
        t.entry(258, SHORT, [8]),
        t.entry(259, SHORT, [1]),
        t.entry(262, SHORT, [1]),
        t.entry(273, LONG, offsets),
        t.entry(277, SHORT, [1]),
        t.entry(278, SHORT, [height]),
        t.entry(279, LONG, [len(s) for s in strips]),
    ] + list(extra)


def save(name, data, where=HERE):
    os.makedirs(where, exist_ok=True)
    with open(os.path.join(where, name), "wb") as f:
        f.write(data)


# ---- LZW, written here independently of the library: TIFF's variant, codes MSB first, the width
# growing one code early, Clear when the next code reaches 4095 (or never, with clear_when_full off).

def lzw_encode(data, clear_when_full=True, end=True):
    bits = []

    def put(code, width):
        bits.extend((code >> (width - 1 - i)) & 1 for i in range(width))

    def fresh():
        return {bytes([i]): i for i in range(256)}, 258, 9

    table, nxt, width = fresh()
    put(256, width)
    w = b""
    for byte in data:
        wc = w + bytes([byte])
        if wc in table:
            w = wc
            continue
        put(table[w], width)
        if nxt < 4096:
            table[wc] = nxt
            nxt += 1
            if nxt in (512, 1024, 2048):
                width += 1
            if clear_when_full and nxt == 4095:
                put(256, width)
                table, nxt, width = fresh()
        w = bytes([byte])
    if w:
        put(table[w], width)
        if nxt + 1 in (512, 1024, 2048):
            width += 1
    if end:
        put(257, width)
    while len(bits) % 8:
        bits.append(0)
    return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def noise(n, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(n))


# ---- Malformed TIFF files ---------------------------------------------------------------------

def ifd_loop_self():
    t = Tiff()
    at = t.ifd(grey_image(t))
    t.link(at, at)
    t.first(at)
    return t.b


def ifd_loop_back():
    t = Tiff()
    a = t.ifd(grey_image(t))
    b = t.ifd(grey_image(t), link=a)
    t.link(a, b)
    t.first(a)
    return t.b


def ifd_chain(k, backwards, loop_to=None):
    """A GREY 4 x 3 directory, then k directories without entries (6 bytes each) chained from the
    end of the file towards its start (backwards) or from the first of them on. With loop_to, the
    last one linked links back to the loop_to-th empty directory of the chain instead of ending it."""
    t = Tiff()
    head = t.ifd(grey_image(t))
    base = t.put(b"")
    order = range(k - 1, -1, -1) if backwards else range(k)
    at = [base + 6 * i for i in order]
    links = at[1:] + [at[loop_to] if loop_to is not None else 0]
    nxt = dict(zip(at, links))
    t.b += struct.pack(t.o + "HI" * k, *(v for i in range(k) for v in (0, nxt[base + 6 * i])))
    t.link(head, at[0] if k else 0)
    t.first(head)
    return bytes(t.b)


def strip_counted_over_other_directory(sloppy_first):
    """Two GREY 8 x 6 directories, each with a strip of its own; the strip placed first in the file
    is counted to the end of the file, over the other's strip. sloppy_first: that directory comes
    first in the chain, else second."""
    t = Tiff()
    sloppy = grey_image(t, 8, 6, [bytes((7 * i + 3) % 256 for i in range(48))])
    own = grey_image(t, 8, 6, [bytes((11 * i + 5) % 256 for i in range(48))])
    first, second = (sloppy, own) if sloppy_first else (own, sloppy)
    a = t.ifd(first)
    b = t.ifd(second)
    t.link(a, b)
    t.first(a)
    at = a if sloppy_first else b
    for i in range(len(sloppy)):
        entry = at + 2 + 12 * i
        if struct.unpack_from(t.o + "H", t.b, entry)[0] == 279:
            struct.pack_into(t.o + "I", t.b, entry + 8, len(t.b) - 8)
    return t.b


def first_ifd_past_eof():
    t = Tiff()
    t.ifd(grey_image(t))
    t.first(1 << 20)
    return t.b


def entry_table_past_eof():
    t = Tiff()
    at = t.ifd(grey_image(t), count=100)
    t.first(at)
    return t.b


def tag_value_past_eof():
    t = Tiff()
    at = t.ifd(grey_image(t, extra=[(305, ASCII, 40, 5000)]))
    t.first(at)
    return t.b


def tag_value_size_overflow():
    # 0x20000001 doubles: 2^32 + 8 bytes, which a 32-bit product wraps to 8.
    t = Tiff()
    spot = t.put(struct.pack("<d", 1.5))
    at = t.ifd(grey_image(t, extra=[(33000, DOUBLE, 0x20000001, spot)]))
    t.first(at)
    return t.b


def strip_offset_past_eof():
    t = Tiff()
    entries = grey_image(t)
    entries[5] = (273, LONG, 1, 1 << 20)
    at = t.ifd(entries)
    t.first(at)
    return t.b


def strip_counts_sum_over_4gib():
    t = Tiff()
    entries = grey_image(t, strips=[bytes(range(12)), bytes(range(12, 24))])
    entries[8] = t.entry(279, LONG, [0xFFFFFFF0, 0xFFFFFFF0])
    at = t.ifd(entries)
    t.first(at)
    return t.b


def short_offsets_past_16_bits():
    # Three strips of 30000 bytes at short offsets: their places in one block need 32 bits.
    t = Tiff()
    strips = [bytes((k * 7 + i) % 251 for i in range(30000)) for k in range(3)]
    offsets = [t.put(s, 1) for s in strips]
    entries = grey_image(t, width=1000, height=90, strips=[b""])
    entries[5] = t.entry(273, SHORT, offsets)
    entries[7] = t.entry(278, SHORT, [30])
    entries[8] = t.entry(279, LONG, [30000] * 3)
    t.first(t.ifd(entries))
    return t.b


def illegal_tag_type():
    t = Tiff()
    at = t.ifd(grey_image(t, extra=[(330, 13, 1, 8)]))
    t.first(at)
    return t.b


# ---- LSM files --------------------------------------------------------------------------------
#
# An LSM file is a TIFF whose first directory holds tag 34412, a 500-byte head of 32-bit words;
# some words are absolute file offsets of sub-blocks whose sizes follow from rules per word.

LSM_MAGIC = 0x0400494C


class Lsm:
    def __init__(self, block_order="<", scan_type=0, channels=2, file_order="<"):
        self.t = Tiff(file_order)
        self.bo = block_order
        self.words = [0] * 125
        self.words[0] = LSM_MAGIC
        self.words[5] = channels
        self.scan_type = scan_type
        self.expect = []  # (word, file offset, size) of every sub-block kept

    def sub(self, word, data, size=None, keep=True):
        at = self.t.put(data, 4)
        self.words[word] = at
        if keep:
            self.expect.append((word, at, len(data) if size is None else size))
        return at

    def head(self):
        h = bytearray(struct.pack(self.bo + "125I", *self.words))
        struct.pack_into(self.bo + "H", h, 88, self.scan_type)
        return bytes(h)

    def i32(self, *v):
        return struct.pack(self.bo + "%di" % len(v), *v)

    def every_sub_block(self, toolbar_flags=None):
        c = self.words[5]
        for w in (25, 26, 33, 34, 56, 57):  # size at o
            self.sub(w, self.i32(16 + w, w, w, w) + bytes(w))
        for w in (24, 35, 36, 46, 47, 48):  # size at o + 4
            self.sub(w, self.i32(w, 12 + w, w) + bytes(w))
        self.sub(27, self.i32(12) + b"abcdefgh" + bytes(c))  # size at o, plus the channels
        self.sub(30, self.i32(*range(c)))  # 4 per channel
        self.sub(51, bytes(range(24 * c)))  # 24 per channel
        if toolbar_flags is None:
            self.sub(50, self.i32(2) + bytes(32))  # 16 x s(o,0) + 4
        else:
            self.words[50] = toolbar_flags
        for w in (32, 37, 54):  # dropped whatever they name
            self.sub(w, self.i32(8, 8), keep=False)
        if self.scan_type == 5:
            self.sub(45, self.i32(1, 20) + bytes(12))
        else:
            self.sub(45, self.i32(1, 20) + bytes(12), keep=False)
        # Scan information: a recording level with a nested track level, entries with data.
        e = lambda entry, type_, data: struct.pack(self.bo + "3I", entry, type_, len(data)) + data
        scan = (e(0x10000000, 0, b"") + e(0x10000001, 2, b"name\0\0\0\0") +
                e(0x20000000, 0, b"") + e(0x40000001, 4, struct.pack(self.bo + "I", 7)) +
                e(0x200000FF, 0, b"") + e(0x100000FF, 0, b""))
        self.sub(31, scan)

    def file(self, lzw=False):
        """The whole file: one two-channel 4 x 3 plane, LSM-style entries."""
        t = self.t
        c = self.words[5]
        planes = [bytes((16 * k + i) % 256 for i in range(12)) for k in range(c)]
        if lzw:
            planes = [bytes([16 * k + 1]) * 12 for k in range(c)]  # compressible
            strips = [lzw_encode(p) for p in planes]
            # LSM writers give LZW strips their uncompressed size as count; the data follow.
            offsets = [t.put(s + bytes(12), 1) for s in strips]
            counts = [12] * c
        else:
            offsets = [t.put(p, 1) for p in planes]
            counts = [12] * c
        bps = t.put(t.value(SHORT, [8] * c))  # out of line even for two values
        entries = [
            t.entry(254, LONG, [0]),
            t.entry(256, LONG, [4]),
            t.entry(257, LONG, [3]),
            (258, SHORT, c, bps),
            t.entry(259, SHORT, [5 if lzw else 1]),
            t.entry(262, SHORT, [2]),
            t.entry(273, LONG, offsets),
            t.entry(277, SHORT, [c]),
            t.entry(279, LONG, counts),
            t.entry(284, SHORT, [2]),
            (34412, BYTE, 500, t.put(self.head(), 4)),
        ]
        at = t.ifd(entries)
        t.first(at)
        return bytes(t.b)

    def expectations(self):
        return "".join("%d %d %d\n" % x for x in self.expect)


def lsm_pair(name, **kw):
    lsm = Lsm(**{k: v for k, v in kw.items() if k in ("block_order", "scan_type", "file_order")})
    lsm.every_sub_block(kw.get("toolbar_flags"))
    save(name + ".lsm", lsm.file(kw.get("lzw", False)))
    save(name + ".txt", lsm.expectations().encode())


def lsm_defect(mutate):
    lsm = Lsm()
    lsm.sub(25, lsm.i32(16, 1, 2, 3))
    mutate(lsm)
    return lsm.file()


def lsm_subblock_past_eof(lsm):
    lsm.sub(26, lsm.i32(1 << 20))


def lsm_negative_subblock_size(lsm):
    lsm.sub(33, lsm.i32(-5))


def lsm_bad_magic(lsm):
    lsm.words[0] = 0x12345678


# ---- Streams -------------------------------------------------------------------------------------

def packbits_run_past_input():
    # A literal packet of 50 bytes with 10 left.
    return bytes([49]) + bytes(range(10))


# ---- Malformed image data: directories the container reads but the image codec refuses ---------

def image_file(width, height, strips, override=(), drop=(), order="<"):
    """A GREY directory of width x height over `strips`, with entries replaced or dropped."""
    t = Tiff(order)
    entries = {e[0]: e for e in grey_image(t, width, height, strips)}
    entries[256] = t.entry(256, LONG, [width])
    entries[257] = t.entry(257, LONG, [height])
    for tag in drop:
        entries.pop(tag, None)
    for tag, type_, values in override:
        entries[tag] = t.entry(tag, type_, values)
    t.first(t.ifd([entries[k] for k in sorted(entries)]))
    return t.b


def packbits_literals(data):
    out = bytearray()
    for i in range(0, len(data), 128):
        chunk = data[i:i + 128]
        out += bytes([len(chunk) - 1]) + chunk
    return bytes(out)


def tiled_file(width, height, tile, tiles, count=None):
    """A GREY tiled directory; `count` gives fewer offsets and counts than the tiles."""
    t = Tiff()
    strips = [bytes(tile * tile)] * tiles
    offsets = [t.put(s, 1) for s in strips][:count]
    entries = [
        t.entry(256, LONG, [width]),
        t.entry(257, LONG, [height]),
        t.entry(258, SHORT, [8]),
        t.entry(259, SHORT, [1]),
        t.entry(262, SHORT, [1]),
        t.entry(277, SHORT, [1]),
        t.entry(322, SHORT, [tile]),
        t.entry(323, SHORT, [16]),
        t.entry(324, LONG, offsets),
        t.entry(325, LONG, [256] * len(offsets)),
    ]
    t.first(t.ifd(entries))
    return t.b


def malformed_image_data():
    ramp = bytes((x * 7) & 255 for x in range(37 * 23))
    save("tile-size-zero.tif", tiled_file(37, 23, 0, 1))
    save("rows-per-strip-zero.tif", image_file(37, 23, [ramp], override=[(278, SHORT, [0])]))
    save("tile-offsets-fewer-than-tiles.tif", tiled_file(37, 23, 16, 6, count=5))
    lzw = lzw_encode(ramp)
    save("lzw-strip-truncated.tif", image_file(37, 23, [lzw[:len(lzw) // 2]], override=[(259, SHORT, [5])]))
    pb = packbits_literals(ramp)
    save("packbits-strip-truncated.tif", image_file(37, 23, [pb[:len(pb) - 40]], override=[(259, SHORT, [32773])]))
    save("uncompressed-strip-short.tif", image_file(37, 23, [ramp[:-10]]))
    save("absurd-dimensions.tif", image_file(65535, 65535, [ramp[:100]]))
    save("bits-per-sample-33.tif", image_file(37, 23, [ramp], override=[(258, SHORT, [33])]))
    save("colormap-size-mismatch.tif", image_file(37, 23, [ramp], override=[
        (262, SHORT, [3]), (320, SHORT, list(range(48)))]))

    # Seeds of the image fuzz targets: these defects and small well-formed codings.
    seeds = {
        "lzw-predictor.tif": image_file(37, 23, [lzw_encode(bytes([3] * (37 * 23)))],
                                        override=[(259, SHORT, [5]), (317, SHORT, [2])]),
        "packbits-strips.tif": image_file(37, 23, [pb[:37 * 12 + 4], pb[37 * 12 + 4:]],
                                          override=[(259, SHORT, [32773]), (278, SHORT, [12])], order=">"),
        "tiled.tif": tiled_file(37, 23, 16, 6),
        "four-bit-oriented.tif": image_file(37, 23, [ramp[:19 * 23]],
                                            override=[(258, SHORT, [4]), (274, SHORT, [6])]),
        "rgb-planar.tif": image_file(7, 5, [ramp[:35], ramp[35:70], ramp[70:105]], override=[
            (258, SHORT, [8, 8, 8]), (262, SHORT, [2]), (277, SHORT, [3]), (284, SHORT, [2])]),
        "palette.tif": image_file(37, 23, [ramp], override=[
            (262, SHORT, [3]), (320, SHORT, list(range(768)))]),
    }
    names = ["tile-size-zero", "rows-per-strip-zero", "tile-offsets-fewer-than-tiles", "lzw-strip-truncated",
             "packbits-strip-truncated", "uncompressed-strip-short", "absurd-dimensions", "bits-per-sample-33",
             "colormap-size-mismatch"]
    for name in names:
        with open(name + ".tif", "rb") as f:
            seeds[name + ".tif"] = f.read()
    for name, data in seeds.items():
        save(name, data, os.path.join(CORPUS, "tiff_image"))
    # Read_Stack ends the process on each refusal: its seeds are the well-formed files and two defects.
    for name, data in seeds.items():
        if name in ("lzw-strip-truncated.tif", "colormap-size-mismatch.tif") or name[:-4] not in names:
            save(name, data, os.path.join(CORPUS, "tiff_read_stack"))


def shared_strips(directories):
    """256 one-row strips of a 1 x 256 image that all start at byte 8 and are counted to the end of
    the file, named by `directories` directories that share the two strip arrays."""
    t = Tiff()
    n = 256
    t.put(bytes((i * 37 + 11) % 251 for i in range(n)), 1)
    offsets_at = t.put(t.value(LONG, [8] * n), 4)
    counts_at = t.put(t.value(LONG, [0] * n), 4)
    entries = [t.entry(256, SHORT, [1]), t.entry(257, SHORT, [n]), t.entry(258, SHORT, [8]),
               t.entry(259, SHORT, [1]), t.entry(262, SHORT, [1]), (273, LONG, n, offsets_at),
               t.entry(277, SHORT, [1]), t.entry(278, SHORT, [1]), (279, LONG, n, counts_at)]
    dirs = [t.ifd(entries) for _ in range(directories)]
    for a, b in zip(dirs, dirs[1:]):
        t.link(a, b)
    t.first(dirs[0])
    size = len(t.b)
    for i in range(n):
        struct.pack_into(t.o + "I", t.b, counts_at + 4 * i, size - 8)
    return bytes(t.b)


def main():
    os.chdir(HERE)
    save("ifd-loop-self.tif", ifd_loop_self())
    save("ifd-loop-back.tif", ifd_loop_back())
    save("strip-counted-over-next-directory.tif", strip_counted_over_other_directory(True))
    save("strip-counted-over-previous-directory.tif", strip_counted_over_other_directory(False))
    save("first-ifd-past-eof.tif", first_ifd_past_eof())
    save("entry-table-past-eof.tif", entry_table_past_eof())
    save("tag-value-past-eof.tif", tag_value_past_eof())
    save("tag-value-size-overflow.tif", tag_value_size_overflow())
    save("strip-offset-past-eof.tif", strip_offset_past_eof())
    save("strip-counts-sum-over-4gib.tif", strip_counts_sum_over_4gib())
    save("illegal-tag-type.tif", illegal_tag_type())
    save("short-offsets-past-16-bits.tif", short_offsets_past_16_bits())

    save("lsm-subblock-past-eof.lsm", lsm_defect(lsm_subblock_past_eof))
    save("lsm-negative-subblock-size.lsm", lsm_defect(lsm_negative_subblock_size))
    save("lsm-bad-magic.lsm", lsm_defect(lsm_bad_magic))
    # The scan information must be the last bytes of the file for the walk to run into its end.
    lsm = Lsm()
    lsm_file = lsm.file()
    walk = struct.pack("<3I", 0x10000000, 0, 0) + struct.pack("<3I", 0x30000000, 0, 0)
    walk += struct.pack("<3I", 0x300000FF, 0, 0)
    head_at = lsm_file.find(lsm.head())
    spot = len(lsm_file)
    data = bytearray(lsm_file + walk)
    struct.pack_into("<I", data, head_at + 4 * 31, spot)
    save("lsm-scaninfo-unterminated.lsm", bytes(data))
    struct.pack_into("<I", data, head_at + 4 * 31, len(data) + 64)
    save("lsm-scaninfo-past-eof.lsm", bytes(data))

    lsm_pair("lsm-every-subblock", scan_type=5)
    lsm_pair("lsm-every-subblock-swapped", block_order=">", scan_type=5)
    lsm_pair("lsm-toolbar-flags-3", scan_type=0, toolbar_flags=3)
    lsm_pair("lsm-lzw-strips", scan_type=0, lzw=True)
    lsm_pair("lsm-big-endian", file_order=">", block_order=">", scan_type=5)
    lsm_pair("lsm-big-endian-file-little-endian-block", file_order=">", scan_type=5)

    data = noise(40000, 7)
    save("lzw-truncated.bin", lzw_encode(bytes(range(256)) * 8)[:300])
    # Clear, 'A', then code 300 while the next free code is 259.
    bits = "%09d%09d%09d" % tuple(int(bin(c)[2:]) for c in (256, 65, 300))
    bits += "0" * (-len(bits) % 8)
    save("lzw-code-beyond-table.bin", bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)))
    # Enough noise to fill the table, encoded without the Clear the table asks for.
    save("lzw-table-full-no-clear.bin", lzw_encode(data[:12000], clear_when_full=False))
    save("lzw-table-full-no-clear.raw", data[:12000])
    save("packbits-run-past-input.bin", packbits_run_past_input())
    malformed_image_data()

    # Fuzz seeds: small well-formed files and streams.
    fuzz = lambda target: os.path.join(CORPUS, target)
    t = Tiff()
    at = t.ifd(grey_image(t, extra=[t.entry(270, ASCII, list(b"seed\0")), t.entry(282, RATIONAL, [72, 1])]))
    t.first(at)
    save("grey-little-endian.tif", t.b, fuzz("tiff_container"))
    t = Tiff(">")
    a = t.ifd(grey_image(t, strips=[bytes(6), bytes(range(6))]))
    b = t.ifd(grey_image(t))
    t.link(a, b)
    t.first(a)
    save("two-ifds-big-endian.tif", t.b, fuzz("tiff_container"))
    save("two-ifds-big-endian.tif", t.b)
    save("strip-counts-sum-over-4gib.tif", strip_counts_sum_over_4gib(), fuzz("tiff_container"))
    save("tiff-strips-overlap-whole-file.tif", shared_strips(1), fuzz("tiff_container"))
    save("tiff-strips-overlap-whole-file.tif", shared_strips(1), fuzz("tiff_image"))
    save("tiff-strips-overlap-whole-file.tif", shared_strips(1), fuzz("tiff_read_stack"))
    save("tiff-directories-share-strips.tif", shared_strips(64), fuzz("tiff_container"))
    for name in ("lsm-every-subblock", "lsm-every-subblock-swapped", "lsm-lzw-strips", "lsm-big-endian",
                 "lsm-big-endian-file-little-endian-block"):
        with open(name + ".lsm", "rb") as f:
            save(name + ".lsm", f.read(), fuzz("tiff_container"))
    save("ramp.bin", lzw_encode(bytes(range(256)) * 4), fuzz("tiff_lzw"))
    save("noise.bin", lzw_encode(noise(6000, 3)), fuzz("tiff_lzw"))
    save("runs.bin", bytes([0xFD, 7, 2, 1, 2, 3, 0x80, 0x81, 9]), fuzz("tiff_packbits"))
    save("literals.bin", bytes([127]) + bytes(range(128)) + bytes([0, 5]), fuzz("tiff_packbits"))


if __name__ == "__main__":
    import sys
    # --chain K forwards|backwards [LOOP_TO] OUT: a chain too long to keep here, made where needed.
    if len(sys.argv) > 1 and sys.argv[1] == "--chain":
        args = sys.argv[2:]
        save(os.path.abspath(args[-1]), ifd_chain(int(args[0]), args[1] == "backwards",
                                                  int(args[2]) if len(args) == 4 else None))
    else:
        main()
