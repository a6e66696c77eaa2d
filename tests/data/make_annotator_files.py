#!/usr/bin/python3
"""Writes the annotator's test files of this directory (malformed ones named after their defect)
and the seed corpus of the fuzz target `tiff_annotator`, with the struct writer of
make_tiff_files.py. Run it in this directory with /usr/bin/python3."""
import os
import struct

from make_tiff_files import ASCII, BYTE, CORPUS, HERE, SHORT, Tiff, grey_image, save

ANNOTATION = 36036


def header_only(first, tail=b""):
    return b"II" + struct.pack("<HI", 42, first) + tail


def with_annotation(order="<", type_=ASCII, text=b"ab\0", at_end=True, offset=None, count=None):
    """A GREY file whose first directory carries `text` as tag 36036: inline when it fits in 4 bytes,
    else at the end of the file (at_end) or before the directory. `offset` and `count` override
    what the entry says."""
    t = Tiff(order)
    entries = grey_image(t)
    n = count if count is not None else len(text) // (2 if type_ == SHORT else 1)
    if len(text) <= 4 and offset is None:
        entries.append((ANNOTATION, type_, n, bytes(text)))
        t.first(t.ifd(entries))
        return bytes(t.b)
    if at_end:
        entries.append((ANNOTATION, type_, n, 0))
        at = t.ifd(entries)
        t.first(at)
        spot = t.put(bytes(text), 1)
    else:
        spot = t.put(bytes(text), 1)
        entries.append((ANNOTATION, type_, n, 0))
        at = t.ifd(entries)
        t.first(at)
    field = at + 2 + 12 * (len(entries) - 1) + 8
    struct.pack_into(t.o + "I", t.b, field, spot if offset is None else offset)
    return bytes(t.b)


def second_ifd_corrupt():
    t = Tiff()
    a = t.ifd(grey_image(t))
    b = t.ifd([(256, 13, 1, b"\0\0\0\0")] + grey_image(t)[1:])
    t.link(a, b)
    t.first(a)
    return bytes(t.b)


def end_wraps_to_file_size():
    """A long annotation whose offset plus count is the file size only in 32-bit arithmetic."""
    data = with_annotation(text=b"twelve bytes")
    return with_annotation(text=b"twelve bytes", offset=0xFFFFFFF0, count=len(data) + 0x10)


def overlaps_directory():
    """A long annotation that starts at the first directory and runs to the end of the file."""
    t = Tiff()
    entries = grey_image(t) + [(ANNOTATION, ASCII, 0, 0)]
    at = t.ifd(entries)
    t.first(at)
    t.put(b"tail\0", 1)
    field = at + 2 + 12 * (len(entries) - 1)
    struct.pack_into("<II", t.b, field + 4, len(t.b) - at, at)
    return bytes(t.b)


def main():
    os.chdir(HERE)
    files = {
        "annotator-header-short.tif": header_only(8),
        "annotator-first-ifd-zero.tif": header_only(0, b"\0\0"),
        "annotator-first-ifd-past-eof.tif": header_only(1 << 20, b"\0\0"),
        "annotator-entries-past-eof.tif": header_only(8, struct.pack("<H", 100) + bytes(120)),
        "annotator-link-past-eof.tif": with_annotation()[:-2],
        "annotation-missing.tif": None,
        "annotation-not-at-eof.tif": with_annotation(text=b"not at the end\0", at_end=False),
        "annotation-past-eof.tif": with_annotation(text=b"cut short\0", count=40),
        "annotation-end-wraps-to-file-size.tif": end_wraps_to_file_size(),
        "annotation-short-elements.tif": with_annotation(type_=SHORT, text=struct.pack("<H", 7)),
        "annotation-overlaps-directory.tif": overlaps_directory(),
        "annotation-inline.tif": with_annotation(),
        "annotation-at-eof-big-endian.tif": with_annotation(order=">", type_=BYTE, text=b"hello world\0"),
        "annotation-without-nul.tif": with_annotation(type_=BYTE, text=b"abcdef"),
        "second-ifd-corrupt.tif": second_ifd_corrupt(),
    }
    t = Tiff()
    t.first(t.ifd(grey_image(t)))
    files["annotation-missing.tif"] = bytes(t.b)
    for name, data in files.items():
        save(name, data)
    for name in ("annotation-inline.tif", "annotation-at-eof-big-endian.tif", "annotation-without-nul.tif",
                 "annotation-missing.tif", "annotation-not-at-eof.tif", "second-ifd-corrupt.tif"):
        save(name, files[name], os.path.join(CORPUS, "tiff_annotator"))


if __name__ == "__main__":
    main()
