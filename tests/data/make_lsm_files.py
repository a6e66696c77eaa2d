#!/usr/bin/python3
"""Malformed LSM files written byte by byte: one 4 x 3 GREY plane in an uncompressed strip and a
500-byte information block (tag 34412). Run in this directory with /usr/bin/python3."""
import struct

SHORT, LONG, BYTE = 3, 4, 1


def lsm(subfile=True, block_offset=None):
    pixels = bytes(range(12))
    head = bytearray(500)
    struct.pack_into("<IIiiiii", head, 0, 0x0400494C, 500, 4, 3, 1, 1, 1)
    struct.pack_into("<i", head, 28, 1)
    entries = []
    if subfile:
        entries.append((254, LONG, 1, 0))
    entries += [(256, LONG, 1, 4), (257, LONG, 1, 3), (258, SHORT, 1, 8), (259, SHORT, 1, 1), (262, SHORT, 1, 1),
                (273, LONG, 1, None), (277, SHORT, 1, 1), (278, LONG, 1, 3), (279, LONG, 1, 12),
                (34412, BYTE, 500, None)]
    ifd_size = 2 + 12 * len(entries) + 4
    data_at = 8 + ifd_size
    block_at = data_at + len(pixels)
    out = bytearray(b"II*\0" + struct.pack("<I", 8))
    out += struct.pack("<H", len(entries))
    for tag, typ, count, value in entries:
        if tag == 273:
            value = data_at
        if tag == 34412:
            value = block_at if block_offset is None else block_offset
        if typ == SHORT:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0)
    out += pixels
    out += head if block_offset is None else head[:100]
    return bytes(out)


def main():
    with open("lsm-no-subfiletype.lsm", "wb") as f:
        f.write(lsm(subfile=False))
    # The block's entry names a place whose 500 bytes pass the end of the file.
    whole = lsm(block_offset=0)
    with open("lsm-info-block-past-eof.lsm", "wb") as f:
        f.write(lsm(block_offset=len(whole) - 100))


if __name__ == "__main__":
    main()
