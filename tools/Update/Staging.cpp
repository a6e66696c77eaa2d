#include "Staging.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelm {

namespace {

// Little-endian fields of a buffer; a read past its end fails the whole reader.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes, qint64 pos = 0) : m_bytes(bytes), m_pos(pos) {}

    bool ok() const { return m_ok; }
    qint64 pos() const { return m_pos; }
    void seek(qint64 pos) { m_pos = pos; }

    quint64 le(int width)
    {
        if (m_pos < 0 || m_pos > m_bytes.size() - width) {
            m_ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | quint8(m_bytes[int(m_pos) + i]);
        m_pos += width;
        return value;
    }

    QByteArray take(qint64 n)
    {
        if (n < 0 || m_pos < 0 || m_pos > m_bytes.size() - n) {
            m_ok = false;
            return {};
        }
        const QByteArray part = m_bytes.mid(int(m_pos), int(n));
        m_pos += n;
        return part;
    }

private:
    const QByteArray &m_bytes;
    qint64 m_pos;
    bool m_ok = true;
};

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr qint64 kEndSize = 22;
constexpr qint64 kLocatorSize = 20;
constexpr qint64 kZip64EndSize = 56;
constexpr qint64 kMaxComment = 0xffff;

QByteArray readAt(QFile &file, qint64 offset, qint64 size)
{
    if (offset < 0 || size < 0 || offset > file.size() || size > file.size() - offset || !file.seek(offset))
        return {};
    QByteArray bytes = file.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

// The target of the symbolic link at `path` as stored, or nullopt when `path` is
// no link (or does not exist).
std::optional<QString> linkTarget(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(name.constData(), buffer, sizeof buffer);
    if (length < 0)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, int(length)));
}

// The names of the Unicode-path blocks (0x7075: version, CRC-32 of the stored
// name, UTF-8 name) of an entry's extra field, whatever their version and CRC.
// The field ends at the first block that does not fit in it, as for unzip.
QStringList unicodePaths(const QByteArray &extra)
{
    constexpr quint64 kUnicodePath = 0x7075;
    QStringList paths;
    Reader field(extra);
    while (field.pos() + 4 <= extra.size()) {
        const quint64 id = field.le(2);
        const QByteArray data = field.take(qint64(field.le(2)));
        if (!field.ok())
            break;
        if (id == kUnicodePath && data.size() > 5)
            paths << QString::fromUtf8(data.mid(5));
    }
    return paths;
}

} // namespace

std::optional<QStringList> zipEntryNames(const QString &path)
{
    QFile file(path);
    if (!file.open(QFile::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    const qint64 tailSize = qMin(size, kEndSize + kMaxComment + kLocatorSize);
    const qint64 tailStart = size - tailSize;
    const QByteArray tail = readAt(file, tailStart, tailSize);
    if (tail.size() != tailSize || tailSize < kEndSize)
        return std::nullopt;

    // The last signature whose record, comment included, ends the file.
    Reader end(tail);
    qint64 endPos = -1;
    for (qint64 p = tailSize - kEndSize; p >= 0 && endPos < 0; --p) {
        end.seek(p);
        if (end.le(4) != kEndSignature)
            continue;
        end.seek(p + 20);
        if (p + kEndSize + qint64(end.le(2)) == tailSize)
            endPos = p;
    }
    if (endPos < 0)
        return std::nullopt;
    end.seek(endPos + 10);
    quint64 count = end.le(2);
    quint64 cdSize = end.le(4);
    quint64 cdOffset = end.le(4);

    qint64 cdEnd = tailStart + endPos; // where the central directory must end
    if (count == 0xffff || cdSize == 0xffffffff || cdOffset == 0xffffffff) {
        if (endPos < kLocatorSize)
            return std::nullopt;
        Reader locator(tail, endPos - kLocatorSize);
        if (locator.le(4) != kZip64LocatorSignature)
            return std::nullopt;
        locator.le(4);
        // The record usually ends where the locator starts; its stated offset
        // is off by whatever was prepended to the archive.
        const qint64 stated = qint64(qMin<quint64>(locator.le(8), quint64(size)));
        qint64 zip64EndOffset = tailStart + endPos - kLocatorSize - kZip64EndSize;
        QByteArray zip64End = readAt(file, zip64EndOffset, kZip64EndSize);
        if (Reader(zip64End).le(4) != kZip64EndSignature) {
            zip64EndOffset = stated;
            zip64End = readAt(file, zip64EndOffset, kZip64EndSize);
        }
        Reader record(zip64End);
        if (record.le(4) != kZip64EndSignature)
            return std::nullopt;
        record.seek(32);
        count = record.le(8);
        cdSize = record.le(8);
        cdOffset = record.le(8);
        if (!record.ok())
            return std::nullopt;
        cdEnd = zip64EndOffset;
    }
    if (cdSize > quint64(cdEnd) || count > cdSize / 46)
        return std::nullopt;
    // Data prepended to the archive shifts every offset alike: the directory
    // is found from where it ends, as unzip finds it.
    const QByteArray directory = readAt(file, cdEnd - qint64(cdSize), qint64(cdSize));
    if (qint64(directory.size()) != qint64(cdSize))
        return std::nullopt;

    QStringList names;
    Reader entry(directory);
    for (quint64 i = 0; i < count; ++i) {
        const qint64 start = entry.pos();
        if (entry.le(4) != kCentralSignature)
            return std::nullopt;
        entry.seek(start + 8);
        const quint64 flags = entry.le(2);
        entry.seek(start + 28);
        const qint64 nameLength = qint64(entry.le(2));
        const qint64 extraLength = qint64(entry.le(2));
        const qint64 commentLength = qint64(entry.le(2));
        entry.seek(start + 46);
        const QByteArray name = entry.take(nameLength);
        const QByteArray extra = entry.take(extraLength);
        entry.take(commentLength);
        if (!entry.ok())
            return std::nullopt;
        names << ((flags & 0x800) ? QString::fromUtf8(name) : QString::fromLatin1(name));
        names << unicodePaths(extra);
    }
    return names;
}

bool entryEscapes(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    const QStringList components = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return components.contains(QStringLiteral(".."));
}

bool linkEscapes(const QString &root, const QString &link)
{
    constexpr int kMaxLinks = 40; // the kernel's own limit (ELOOP)
    QStringList where = link.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (where.isEmpty())
        return true;
    // The first link to follow is `link` itself, seen from the directory holding it.
    QStringList pending{where.takeLast()};
    int links = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeFirst();
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            if (where.isEmpty())
                return true;
            where.removeLast();
            continue;
        }
        const QString path = root + QLatin1Char('/') + (where + QStringList{component}).join(QLatin1Char('/'));
        const std::optional<QString> target = linkTarget(path);
        if (!target) {
            where << component;
            continue;
        }
        if (++links > kMaxLinks || target->isEmpty() || target->startsWith(QLatin1Char('/')))
            return true;
        pending = target->split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return false;
}

QStringList escapingLinks(const QString &root)
{
    QStringList found;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories); // does not descend through links
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isSymLink() && linkEscapes(root, base.relativeFilePath(path)))
            found << base.relativeFilePath(path);
    }
    return found;
}

bool moveIntoPlace(const QString &from, const QString &to, const QString &backup, QString *error,
                   const QStringList &throughLinks)
{
    struct Rename {
        QByteArray from, to;
    };
    std::vector<Rename> done;
    int backups = 0;

    const auto move = [&](const QString &source, const QString &target, const QString &shownPath) {
        Rename step{QFile::encodeName(source), QFile::encodeName(target)};
        if (::rename(step.from.constData(), step.to.constData()) != 0) {
            *error = QStringLiteral("cannot replace %1: %2").arg(shownPath, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        done.push_back(std::move(step));
        return true;
    };
    const auto isRealDir = [](const QFileInfo &info) { return info.isDir() && !info.isSymLink(); };

    std::function<bool(const QString &, const QString &, bool)> merge = [&](const QString &source, const QString &target,
                                                                            bool top) {
        const QStringList names =
            QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            const QString s = source + QLatin1Char('/') + name;
            const QString t = target + QLatin1Char('/') + name;
            const QFileInfo sourceInfo(s), targetInfo(t);
            // Below a followed link the paths go through it: rename() follows
            // every component but the last.
            const bool through = top && throughLinks.contains(name) && targetInfo.isSymLink() && targetInfo.isDir();
            if (isRealDir(sourceInfo) && (isRealDir(targetInfo) || through)) {
                if (!merge(s, t, false))
                    return false;
                continue;
            }
            if ((targetInfo.exists() || targetInfo.isSymLink())
                && !move(t, backup + QLatin1Char('/') + QString::number(backups++), t))
                return false;
            if (!move(s, t, t))
                return false;
        }
        return true;
    };

    if (merge(from, to, true))
        return true;
    for (auto step = done.rbegin(); step != done.rend(); ++step)
        ::rename(step->to.constData(), step->from.constData());
    return false;
}

int removeTree(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::lstat(name.constData(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return ::unlink(name.constData()) == 0 ? 0 : errno;
    // A directory unpacked read-only must be opened to its owner before its
    // entries can go.
    if ((status.st_mode & S_IRWXU) != S_IRWXU && ::chmod(name.constData(), status.st_mode | S_IRWXU) != 0)
        return errno;
    // Listed whole before anything is removed, and closed before descending,
    // so that depth costs no descriptors.
    std::vector<QByteArray> entries;
    DIR *dir = ::opendir(name.constData());
    if (!dir)
        return errno;
    while (const dirent *entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const QByteArray &entry : entries)
        if (const int error = removeTree(path + QLatin1Char('/') + QFile::decodeName(entry)))
            return error;
    return ::rmdir(name.constData()) == 0 ? 0 : errno;
}

QStringList removeStaleStaging(const QString &parent)
{
    static const QRegularExpression ours(QStringLiteral("^\\.quor-update-[A-Za-z0-9]{6}$"));
    const QStringList parts{QStringLiteral("new"), QStringLiteral("old"), QStringLiteral("installed")};
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QStringList report;
    for (const QString &name : QDir(parent).entryList({QStringLiteral(".quor-update-*")}, all, QDir::Name)) {
        const QString path = parent + QLatin1Char('/') + name;
        struct stat status;
        if (!ours.match(name).hasMatch() || ::lstat(QFile::encodeName(path).constData(), &status) != 0
            || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        const QStringList inside = QDir(path).entryList(all);
        if (std::any_of(inside.begin(), inside.end(), [&](const QString &n) { return !parts.contains(n); }))
            continue;
        if (!inside.contains(QStringLiteral("installed")) && !QDir(path + QStringLiteral("/old")).isEmpty(all)) {
            report << QStringLiteral("kept %1: it holds the files that an interrupted update had replaced").arg(path);
            continue;
        }
        if (const int error = removeTree(path))
            report << QStringLiteral("cannot remove %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
        else
            report << QStringLiteral("removed %1, left by an update that was interrupted").arg(path);
    }
    return report;
}

} // namespace pelm
