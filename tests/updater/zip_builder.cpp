/*
 * Builds zip archives in memory for the updater's tests, with no compression and no file access.
 * Each entry is appended to the output while its central directory record collects in a second
 * buffer, which is joined on after the last entry because the directory must follow all the data.
 * Little-endian writers build every numeric field, and one CRC routine serves both the archive and
 * callers who need a name's checksum.
 */
#include "zip_builder.h"

#include <array>
#include <cstdint>

namespace {

std::uint32_t crc32(const QByteArray &data)
{
    // Built on the first call and then reused; entry n is the remainder of the single byte n after
    // eight shifts.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Starting from all ones makes leading zero bytes count. Empty data leaves c unchanged, so the
    // final inversion returns 0.
    std::uint32_t c = 0xffffffffu;
    for (char byte : data)
        c = table[(c ^ std::uint8_t(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// Low byte first; bits above 16 are dropped silently, so callers must pass values that fit.
void put16(QByteArray &out, unsigned v)
{
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

// Low half first: 0x04034b50 becomes the bytes 50 4b 03 04, "PK" and 3, 4.
void put32(QByteArray &out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

void put64(QByteArray &out, std::uint64_t v)
{
    put32(out, std::uint32_t(v));
    put32(out, std::uint32_t(v >> 32));
}

} // namespace

quint32 zipCrc32(const QByteArray &data)
{
    return crc32(data);
}

QByteArray unicodePathBlock(const QByteArray &path, quint32 nameCrc)
{
    QByteArray block;
    put16(block, 0x7075);
    // The size excludes the four bytes of id and size: 1 for the version, 4 for the CRC, then the
    // path.
    put16(block, unsigned(5 + path.size()));
    block.append(char(1));
    put32(block, nameCrc);
    return block + path;
}

QByteArray makeZip(const std::vector<ZipEntry> &entries, bool zip64End)
{
    QByteArray out, directory;
    for (const ZipEntry &e : entries) {
        const std::uint32_t crc = crc32(e.data);
        // Taken before the local header is written, since the directory record must point at that
        // header's first byte.
        const std::uint32_t offset = std::uint32_t(out.size());
        // Local header: version 1.0, no flags, stored, a fixed date.
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x5821);
        put32(out, crc);
        put32(out, std::uint32_t(e.data.size()));
        put32(out, std::uint32_t(e.data.size()));
        put16(out, unsigned(e.name.size()));
        put16(out, unsigned(e.extra.size()));
        out += e.name;
        out += e.extra;
        out += e.data;

        put32(directory, 0x02014b50);
        put16(directory, (3u << 8) | 30u); // made on Unix
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x5821);
        put32(directory, crc);
        put32(directory, std::uint32_t(e.data.size()));
        put32(directory, std::uint32_t(e.data.size()));
        put16(directory, unsigned(e.name.size()));
        put16(directory, unsigned(e.extra.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // The Unix mode sits in the upper 16 bits: 0100644 is 0x81a4, stored as 0x81a40000.
        put32(directory, std::uint32_t(e.mode) << 16);
        put32(directory, offset);
        directory += e.name;
        directory += e.extra;
    }
    const std::uint32_t directoryOffset = std::uint32_t(out.size());
    out += directory;
    if (zip64End) {
        const std::uint32_t recordOffset = std::uint32_t(out.size());
        put32(out, 0x06064b50);
        // 2 + 2 + 4 + 4 + 4 * 8 = 44, the fields up to the directory offset.
        put64(out, 44); // the record's size after this field
        put16(out, (3u << 8) | 45u);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, std::uint64_t(directory.size()));
        put64(out, directoryOffset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, recordOffset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, zip64End ? 0xffff : unsigned(entries.size()));
    put16(out, zip64End ? 0xffff : unsigned(entries.size()));
    put32(out, zip64End ? 0xffffffffu : std::uint32_t(directory.size()));
    put32(out, zip64End ? 0xffffffffu : directoryOffset);
    put16(out, 0);
    return out;
}
