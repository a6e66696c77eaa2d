#ifndef VQ_TESTS_UPDATER_ZIP_BUILDER_H
#define VQ_TESTS_UPDATER_ZIP_BUILDER_H

#include <QByteArray>

#include <vector>

/* One entry of a test archive, stored uncompressed. `mode` is the Unix mode
   (file type included): 0100644 a file, 0100755 a program, 0120777 a symbolic
   link whose target is `data`, 040755 a directory. `extra` is the entry's extra
   field, written as given into its local header and its directory record. */
struct ZipEntry {
    QByteArray name;
    QByteArray data;
    unsigned mode = 0100644;
    QByteArray extra = {};
};

/* An extra-field block of the Unicode-path kind (0x7075, version 1): `path` in
   UTF-8 stands for the entry whose stored name has the CRC-32 `nameCrc`. */
QByteArray unicodePathBlock(const QByteArray &path, quint32 nameCrc);

/* CRC-32 (the zip polynomial) of `data`. */
quint32 zipCrc32(const QByteArray &data);

/* A zip archive of `entries` as a Unix zip writes it: local headers and data,
   the central directory, its end record. With `zip64End`, the end record's
   count, size and offset are escaped (0xffff, 0xffffffff) and the real ones
   stand in a zip64 end record found through its locator, as for an archive of
   more than 65535 entries or 4 GiB. Written independently of the reader under
   test, from the format's description. */
QByteArray makeZip(const std::vector<ZipEntry> &entries, bool zip64End = false);

#endif
