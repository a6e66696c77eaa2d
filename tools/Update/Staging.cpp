/*
 * Moves an unpacked update into an installed tree so that it can be undone, and settles what an
 * interrupted one left behind. Before the move, the zip's central directory yields the entry
 * names, and names and links that lead out of the tree are detected. openTree() lists the staged
 * tree, planMove() turns it into renames, writeJournal() records them, performMove() carries them
 * out, and finishMove() or rollBack() settles the result. Between runs the state is on disk, in a
 * staging directory with "new", "old", "journal" and "installed", from which removeStaleStaging()
 * decides whether to go forward or back. Paths travel as QString and reach the system calls
 * through encodedName(), which reverses decodedName().
 */
#include "Staging.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

    // A failed read returns 0, leaves the position where it was and clears ok() for good; seek()
    // does not set it again. Callers may therefore read several fields in a row and test ok() once
    // at the end.
    quint64 le(int width)
    {
        // Subtracting from the size avoids overflow for a huge position. With 5 bytes, width 4 and
        // position 2, 2 > 1 fails the read.
        if (m_pos < 0 || m_pos > m_bytes.size() - width) {
            m_ok = false;
            return 0;
        }
        // The highest byte is taken first: 50 4b 05 06 in the buffer becomes 0x06054b50.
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
    // Held by reference, so the buffer must outlive the reader and keep its contents.
    const QByteArray &m_bytes;
    qint64 m_pos;
    bool m_ok = true;
};

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
// Sizes of the records without their variable part. The comment after the end record has a 16-bit
// length, which bounds how far from the end of the file the record can start.
constexpr qint64 kEndSize = 22;
constexpr qint64 kLocatorSize = 20;
constexpr qint64 kZip64EndSize = 56;
constexpr qint64 kMaxComment = 0xffff;

QByteArray readAt(QFile &file, qint64 offset, qint64 size)
{
    // The size is compared with what remains after the offset, as adding the two could overflow
    // for values taken from a damaged archive. A short read gives an empty array as well, so
    // callers compare sizes to notice a failure.
    if (offset < 0 || size < 0 || offset > file.size() || size > file.size() - offset || !file.seek(offset))
        return {};
    QByteArray bytes = file.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

// The target of the symbolic link at `path` as stored, or nullopt when `path` is
std::optional<QString> linkTarget(const QString &path, int *error)
{
    const QByteArray name = encodedName(path);
    char buffer[PATH_MAX];
    // readlink() writes no terminating null, so the result is built from the returned length. The
    // errno handed back matters to linkEscapes(): EINVAL means that the path exists and is no
    // link.
    const ssize_t length = ::readlink(name.constData(), buffer, sizeof buffer);
    if (length < 0) {
        *error = errno;
        return std::nullopt;
    }
    return decodedName(QByteArray(buffer, int(length)));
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
        // One byte of version and four of CRC precede the name, so a block of 5 bytes or fewer
        // holds none.
        if (id == kUnicodePath && data.size() > 5)
            paths << QString::fromUtf8(data.mid(5));
    }
    return paths;
}

} // namespace

// Reverses decodedName(): a lone low surrogate from U+DC80 to U+DCFF stands for one raw byte, so
// U+DCE9 becomes the byte 0xE9 again. Text without such characters takes the plain locale
// encoding.
QByteArray encodedName(const QString &path)
{
    const auto isEscape = [&](int i) {
        const char16_t c = path[i].unicode();
        // A low surrogate after a high one is half of an ordinary character: U+1F480 is stored as
        // D83D DC80, and its second half must not be turned into the byte 0x80.
        return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !path[i - 1].isHighSurrogate());
    };
    int first = 0;
    while (first < path.size() && !isEscape(first))
        ++first;
    if (first == path.size())
        return QFile::encodeName(path);
    // Runs of other characters go as the locale has them.
    QByteArray bytes = QFile::encodeName(path.left(first));
    for (int i = first; i < path.size();) {
        if (isEscape(i)) {
            bytes += char(path[i].unicode() - 0xDC00);
            ++i;
            continue;
        }
        int end = i;
        while (end < path.size() && !isEscape(end))
            ++end;
        bytes += QFile::encodeName(path.mid(i, end - i));
        i = end;
    }
    return bytes;
}

QString decodedName(const QByteArray &name)
{
    const QString decoded = QFile::decodeName(name);
    // The name must survive the round trip, or the later system calls would miss the file. The
    // second test looks at single code units, so a name with U+1F480 (D83D DC80) is escaped byte
    // by byte too; encodedName() still gives the same bytes back.
    if (QFile::encodeName(decoded) == name
        && std::none_of(decoded.begin(), decoded.end(), [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }))
        return decoded;
    // Not in the locale's encoding: ASCII as it is, every other byte escaped.
    QString escaped;
    escaped.reserve(name.size());
    for (const char byte : name)
        escaped += quint8(byte) < 0x80 ? QChar(quint8(byte)) : QChar(char16_t(0xDC00 + quint8(byte)));
    return escaped;
}

// Reads the names from the central directory alone, without unpacking. The result also holds the
// Unicode-path names, so it can be longer than `stored`, which gets one raw name per entry; the
// two lists cannot be matched by index. When nullopt is returned, `stored` may already have been
// filled in part.
std::optional<QStringList> zipEntryNames(const QString &path, QList<QByteArray> *stored)
{
    QFile file(path);
    if (!file.open(QFile::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // Enough of the file's end for the longest possible comment, the end record and the zip64
    // locator in front of it. A smaller file is taken whole.
    const qint64 tailSize = qMin(size, kEndSize + kMaxComment + kLocatorSize);
    const qint64 tailStart = size - tailSize;
    const QByteArray tail = readAt(file, tailStart, tailSize);
    if (tail.size() != tailSize || tailSize < kEndSize)
        return std::nullopt;

    // The last signature whose record, comment included, ends the file.
    Reader end(tail);
    qint64 endPos = -1;
    // Searched from the back, since the signature's bytes can also occur in file data. A candidate
    // counts when its comment length reaches the end of the file exactly: with a tail of 122
    // bytes, a record at 90 needs a comment of 10, as 90 + 22 + 10 = 122.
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
    // A field filled with ones says that the real value did not fit and is in the zip64 record.
    // One such field is enough to take all three values from there, and the directory then ends
    // where that record starts.
    if (count == 0xffff || cdSize == 0xffffffff || cdOffset == 0xffffffff) {
        if (endPos < kLocatorSize)
            return std::nullopt;
        Reader locator(tail, endPos - kLocatorSize);
        if (locator.le(4) != kZip64LocatorSignature)
            return std::nullopt;
        // Skips a field of the locator to reach the stated offset, which is capped at the file
        // size so that its conversion to a signed number cannot go negative.
        locator.le(4);
        // The record usually ends where the locator starts; its stated offset
        // is off by whatever was prepended to the archive.
        const qint64 stated = qint64(qMin<quint64>(locator.le(8), quint64(size)));
        qint64 zip64EndOffset = tailStart + endPos - kLocatorSize - kZip64EndSize;
        QByteArray zip64End = readAt(file, zip64EndOffset, kZip64EndSize);
        // The place right before the locator is tried first and the stated offset second. A read
        // that failed gives an empty buffer, whose signature reads as 0 and so does not match.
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
    // A central directory entry takes at least 46 bytes, so a directory of 460 bytes cannot hold
    // more than 10. This bounds the loop below before a claimed count is believed, and the first
    // test keeps the directory's start from going below 0.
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
        // The seeks go to fixed positions within the entry: flags at 8, the three lengths at 28,
        // the name at 46. The name, extra field and comment follow one another, so taking all
        // three leaves the reader at the next entry.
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
        // Flag 0x800 marks a UTF-8 name. Other names are read as Latin-1, which turns each byte
        // into one character, so slashes and dots stay recognisable whatever encoding the name was
        // written in.
        names << ((flags & 0x800) ? QString::fromUtf8(name) : QString::fromLatin1(name));
        names << unicodePaths(extra);
        if (stored)
            *stored << name;
    }
    return names;
}

// Returns the first stored name that could not be created below `directory`, or nullopt when all
// fit. Lengths are counted in bytes, as the file system counts them, hence the raw names.
std::optional<QByteArray> nameTooLong(const QString &directory, const QList<QByteArray> &stored)
{
    const QByteArray where = encodedName(directory);
    long limit = -1;
    // The directory may not exist yet, so the limit is asked of the nearest ancestor that answers.
    // The climb ends when a path is its own parent, as "/" is, and NAME_MAX is used when none gave
    // a limit.
    for (QString existing = directory; limit < 0 && !existing.isEmpty();) {
        limit = ::pathconf(encodedName(existing).constData(), _PC_NAME_MAX);
        const QString up = QFileInfo(existing).path();
        existing = up == existing ? QString() : up;
    }
    const qint64 nameMax = limit > 0 ? limit : NAME_MAX;
    for (const QByteArray &name : stored) {
        // PATH_MAX includes the terminating null. With a limit of 4096 and a directory of 30
        // bytes, a name of 4065 gives 4096 and is refused, while 4064 still fits.
        if (where.size() + 1 + name.size() >= PATH_MAX)
            return name;
        for (const QByteArray &component : name.split('/'))
            if (component.size() > nameMax)
                return name;
    }
    return std::nullopt;
}

// Says what ran out on the file system of `path` after a step failed with `error`. Inodes are
// looked at first, since a disk without free inodes can still show plenty of free space.
Shortage diskShortage(const QString &path, int error)
{
    constexpr quint64 kNearlyFull = quint64(1) << 20;
    struct statvfs disk;
    if (::statvfs(encodedName(path).constData(), &disk) == 0) {
        // Root may use what is reserved for it; a file system without an
        // inode count (f_files 0) never runs out of them.
        const bool root = ::geteuid() == 0;
        if (disk.f_files > 0 && (root ? disk.f_ffree : disk.f_favail) == 0)
            return Shortage::Inodes;
        // Less than 1 MiB counts as full: 200 free blocks of 4096 bytes are 819200 and do, 256
        // blocks are 1048576 and do not.
        if (quint64(root ? disk.f_bfree : disk.f_bavail) * disk.f_frsize < kNearlyFull)
            return Shortage::Space;
    }
    // The disk as a whole may have room while the user's quota is used up, or statvfs() may have
    // failed; the error of the step then decides.
    return error == ENOSPC || error == EDQUOT ? Shortage::Space : Shortage::None;
}

// Backslashes count as separators as well, so "a\..\b" is refused like "a/../b". Whole components
// are compared, so "a..b" passes.
bool entryEscapes(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    const QStringList components = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return components.contains(QStringLiteral(".."));
}

// Walks the link by hand, component by component, keeping in `where` the directory reached below
// `root`. A link "app/lib/x" to "../../../etc" starts in app/lib; two ".." empty `where` and the
// third one leaves the root. Links met on the way are followed too, since each may lead out.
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
            // Removing the last component is a true step up, because `where` holds no links: those
            // are replaced by their targets before they could be added.
            if (where.isEmpty())
                return true;
            where.removeLast();
            continue;
        }
        const QString path = root + QLatin1Char('/') + (where + QStringList{component}).join(QLatin1Char('/'));
        int error = 0;
        const std::optional<QString> target = linkTarget(path, &error);
        // Any other error leaves open where the path leads, so the link counts as escaping.
        if (!target) {
            // Only a name that is no link, or is not there, is a plain name.
            if (error != EINVAL && error != ENOENT && error != ENOTDIR)
                return true;
            where << component;
            continue;
        }
        // An absolute target does not depend on the root and is refused even if it happens to
        // point inside. The count ends links that lead in a circle.
        if (++links > kMaxLinks || target->isEmpty() || target->startsWith(QLatin1Char('/')))
            return true;
        // The target goes in front of what is still pending and is read from the directory holding
        // the link, which is why `where` stays as it is.
        pending = target->split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return false;
}

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &path)
{
    return encodedName(path);
}

QString joined(const QString &base, const QString &relative)
{
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

// The names in directory `path`, or the errno of opendir/readdir.
std::optional<QStringList> listDirectory(const QString &path, int *error)
{
    DIR *dir = ::opendir(encoded(path).constData());
    if (!dir) {
        *error = errno;
        return std::nullopt;
    }
    QStringList names;
    // readdir() returns null both at the end and on an error, and errno alone tells them apart. It
    // is cleared before each call and saved before closedir() can change it.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << decodedName(entry->d_name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        *error = readError;
        return std::nullopt;
    }
    // Sorted so that the order of the steps and the numbers of the backups do not depend on the
    // order in which the file system lists entries.
    names.sort();
    return names;
}

bool exists(const QString &path)
{
    struct stat status;
    return ::lstat(encoded(path).constData(), &status) == 0;
}

// Identifies an entry across renames within a file system, so that rollBack() can tell what it
// moved from what somebody else put under the same name. A time of 5 s and 7 ns is kept as
// 5000000007. A directory's size is left out, and for sockets, pipes and devices only device and
// inode are filled in.
EntryId idOf(const struct stat &status)
{
    EntryId id;
    id.device = quint64(status.st_dev);
    id.inode = quint64(status.st_ino);
    // A rename keeps a directory's modification time; adding or removing an
    // entry inside changes it.
    if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode) || S_ISDIR(status.st_mode))
        id.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))
        id.size = qint64(status.st_size);
    return id;
}

// The entry at `path`, or nullopt when there is none (or it cannot be examined).
std::optional<EntryId> entryAt(const QString &path)
{
    struct stat status;
    if (::lstat(encoded(path).constData(), &status) != 0)
        return std::nullopt;
    return idOf(status);
}

bool isRealDirectory(const QString &path)
{
    struct stat status;
    return ::lstat(encoded(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool renamePath(const QString &from, const QString &to)
{
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

// The first target of `steps` that another one equals or lies under (the
// outer of the two), or nullopt: each rename of a move must have a path of
// its own, or undoing one would take what another put there.
std::optional<QString> sharedTarget(const std::vector<MoveStep> &steps)
{
    QSet<QString> targets;
    // The first pass finds equal targets, the second asks for every parent path of a target
    // whether it is a target itself: with "lib" and "lib/a.so" the result is "lib". All targets
    // must be in the set before the second pass, as the outer one may come later.
    for (const MoveStep &step : steps) {
        if (targets.contains(step.target))
            return step.target;
        targets.insert(step.target);
    }
    for (const MoveStep &step : steps)
        for (int slash = step.target.indexOf(QLatin1Char('/')); slash > 0;
             slash = step.target.indexOf(QLatin1Char('/'), slash + 1))
            if (targets.contains(step.target.left(slash)))
                return step.target.left(slash);
    return std::nullopt;
}

} // namespace

// Lists the tree below `root` with relative paths and, on the way, gives the owner full access to
// directories that lack it, as they could not be listed or emptied otherwise. Links are recorded
// and not followed. The first failure ends the walk with nullopt; directories opened until then
// stay open.
std::optional<TreeListing> openTree(const QString &root, QString *error)
{
    TreeListing listing;
    constexpr unsigned kOwnerAll = S_IRWXU;
    std::function<bool(const QString &)> walk = [&](const QString &relative) {
        const QString path = joined(root, relative);
        struct stat status;
        if (::lstat(encoded(path).constData(), &status) != 0) {
            *error = QStringLiteral("cannot read %1: %2").arg(relative, errorText(errno));
            return false;
        }
        if (S_ISLNK(status.st_mode)) {
            listing.links << relative;
            return true;
        }
        if (!S_ISDIR(status.st_mode)) {
            listing.files << relative;
            return true;
        }
        // The root has no relative name and is left out of the directories, though it is opened
        // like the others when needed.
        if (!relative.isEmpty())
            listing.directories << relative;
        if ((status.st_mode & kOwnerAll) != kOwnerAll) {
            if (::chmod(encoded(path).constData(), (status.st_mode & 07777) | kOwnerAll) != 0) {
                *error = QStringLiteral("cannot read %1: %2").arg(relative, errorText(errno));
                return false;
            }
            // Recorded before its contents are visited, so an outer directory comes before those
            // inside it. planMove() relies on this order when it reverses the list.
            listing.opened.emplace_back(relative, unsigned(status.st_mode & 07777));
        }
        int listError = 0;
        const std::optional<QStringList> names = listDirectory(path, &listError);
        if (!names) {
            *error = QStringLiteral("cannot read %1: %2").arg(relative, errorText(listError));
            return false;
        }
        for (const QString &name : *names)
            if (!walk(relative.isEmpty() ? name : relative + QLatin1Char('/') + name))
                return false;
        return true;
    };
    if (!walk(QString()))
        return std::nullopt;
    return listing;
}

QStringList escapingLinks(const QString &root, const QStringList &links)
{
    QStringList found;
    for (const QString &link : links)
        if (linkEscapes(root, link))
            found << link;
    return found;
}

// Compares the staged tree with the installed one and lists the renames that bring the first into
// the second. Directories present on both sides are merged by descending; anything else becomes
// one step, so a new directory moves whole. No entry is moved here, but installed directories may
// be opened with chmod: a failure restores their modes, a success leaves them open for
// finishMove() or rollBack() to close.
std::optional<MovePlan> planMove(const QString &from, const QString &to, const QMap<QString, QString> &aliases,
                                 const std::vector<std::pair<QString, unsigned>> &opened, QString *error)
{
    MovePlan plan;
    int backups = 0;
    std::vector<std::pair<QString, unsigned>> merged; // opened, outermost first
    const auto closeMerged = [&] {
        // Innermost first, because an outer directory that loses its search permission would hide
        // those below it.
        for (auto it = merged.rbegin(); it != merged.rend(); ++it)
            ::chmod(encoded(joined(to, it->first)).constData(), it->second);
    };
    std::function<bool(const QString &, const QString &)> merge = [&](const QString &source, const QString &target) {
        int listError = 0;
        const std::optional<QStringList> names = listDirectory(joined(from, source), &listError);
        if (!names) {
            *error = QStringLiteral("cannot read %1: %2").arg(joined(from, source), errorText(listError));
            return false;
        }
        for (const QString &name : *names) {
            const QString s = source.isEmpty() ? name : source + QLatin1Char('/') + name;
            QString t = target.isEmpty() ? name : target + QLatin1Char('/') + name;
            // Aliases apply to names at the top alone; deeper paths inherit them through `target`.
            // With app leading to app-1.1, "app/bin" is planned as "app-1.1/bin", so the link
            // itself stays.
            if (target.isEmpty() && aliases.contains(name))
                t = aliases.value(name);
            const QString targetPath = joined(to, t);
            struct stat status;
            const bool there = ::lstat(encoded(targetPath).constData(), &status) == 0;
            // Only a missing entry may be planned as new. After any other error something might be
            // there, and a rename would replace it without a backup.
            if (!there && errno != ENOENT) {
                *error = QStringLiteral("cannot read %1: %2").arg(targetPath, errorText(errno));
                return false;
            }
            // Both sides must be real directories. A link or a file on either side is not merged:
            // the installed entry is set aside as a backup and the staged one takes its name.
            if (isRealDirectory(joined(from, s)) && there && S_ISDIR(status.st_mode)) {
                // An installed directory left closed or read-only by an earlier
                // update is opened to its owner, to be searched and renamed in.
                if ((status.st_mode & S_IRWXU) != S_IRWXU) {
                    if (::chmod(encoded(targetPath).constData(), (status.st_mode & 07777) | S_IRWXU) != 0) {
                        *error = QStringLiteral("cannot read %1: %2").arg(targetPath, errorText(errno));
                        return false;
                    }
                    merged.emplace_back(t, unsigned(status.st_mode & 07777));
                }
                if (!merge(s, t))
                    return false;
                continue;
            }
            const std::optional<EntryId> moved = entryAt(joined(from, s));
            if (!moved) {
                *error = QStringLiteral("cannot read %1: %2").arg(joined(from, s), errorText(errno));
                return false;
            }
            // The backup number names the file under "old" that receives the replaced entry; -1
            // means that there was nothing to replace. The identities of both are taken now,
            // before any rename, so that a rollback can recognise them.
            plan.steps.push_back({s, t, there ? backups++ : -1, *moved, there ? idOf(status) : EntryId{}});
        }
        return true;
    };
    if (!merge(QString(), QString())) {
        closeMerged();
        return std::nullopt;
    }
    if (const std::optional<QString> shared = sharedTarget(plan.steps)) {
        *error = QStringLiteral("%1 holds two entries for %2").arg(from, *shared);
        closeMerged();
        return std::nullopt;
    }
    // A directory lands where the step that moves it, or its ancestor, goes;
    // one that was merged keeps the installed directory's mode. Merged ones
    // hold the others, so they come last once the list is reversed.
    plan.modes = merged;
    // The paths are translated from the staged tree to the installed one. With a step from
    // "app/data" to "app-1.1/data", "app/data/sub" becomes "app-1.1/data/sub". A directory covered
    // by no step was merged and gets no entry here.
    for (const auto &[path, mode] : opened) {
        for (const MoveStep &step : plan.steps) {
            if (path == step.source || path.startsWith(step.source + QLatin1Char('/'))) {
                plan.modes.emplace_back(step.target + path.mid(step.source.size()), mode);
                break;
            }
        }
    }
    // Innermost first: a directory given back a mode without search permission
    // would hide those below it.
    std::reverse(plan.modes.begin(), plan.modes.end());
    return plan;
}

// Carries out the steps in order and undoes them all when a rename fails. `afterRename`, if given,
// is called after each successful rename with the number so far: a step with a backup counts
// twice, one without counts once.
bool performMove(const MovePlan &plan, const QString &from, const QString &to, const QString &backupDir,
                 const QString &shownTo, QString *error, const std::function<void(int)> &afterRename)
{
    int renames = 0;
    const auto renamed = [&] {
        ++renames;
        if (afterRename)
            afterRename(renames);
    };
    for (const MoveStep &step : plan.steps) {
        const QString target = joined(to, step.target);
        // The installed entry moves to its backup before the new one takes its name. If the second
        // rename fails, the backup is already aside, and rollBack() finds it there and puts it
        // back.
        bool moved = step.backup < 0 || renamePath(target, joined(backupDir, QString::number(step.backup)));
        if (moved && step.backup >= 0)
            renamed();
        moved = moved && renamePath(joined(from, step.source), target);
        if (!moved) {
            // Saved before anything else, since building the message and rolling back make calls
            // that can change errno.
            const int renameError = errno;
            *error = QStringLiteral("cannot replace %1: %2").arg(joined(shownTo, step.target), errorText(renameError));
            rollBack(plan, from, to, backupDir);
            return false;
        }
        renamed();
    }
    return true;
}

namespace {

/*
  Gives the directories of `modes` (innermost first, relative to `to`) their
  modes. They are first opened to their owner, outermost first, so that a
  repeat after an interruption reaches those below one already closed. A path
  that is not a directory (a link) is not followed: ENOTDIR.
*/
int giveModes(const std::vector<std::pair<QString, unsigned>> &modes, const QString &to)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < modes.size(); ++i) {
            // The first pass runs through the list backwards, the second forwards. For "a/b" and
            // then "a", the first opens a and a/b, and the second closes a/b and then a. Without
            // the first pass, an "a" closed by an earlier attempt would make "a/b" unreachable.
            const auto &[path, mode] = modes[pass == 0 ? modes.size() - 1 - i : i];
            const QByteArray name = encoded(joined(to, path));
            struct stat status;
            if (::lstat(name.constData(), &status) != 0)
                return errno;
            if (!S_ISDIR(status.st_mode))
                return ENOTDIR;
            if (::chmod(name.constData(), pass == 0 ? (status.st_mode & 07777) | S_IRWXU : mode) != 0)
                return errno;
        }
    }
    return 0;
}

} // namespace

// Undoes the steps from last to first, judging each by what is on disk, so it works for a move
// stopped anywhere and can be repeated. Take a step with a backup: if untouched, no backup exists
// and nothing happens; if only set aside, the backup returns; if complete, the new entry goes back
// to staging first. Returns 0 or the errno that stopped it; `left` gets the targets whose backup
// could not be put back.
int rollBack(const MovePlan &plan, const QString &from, const QString &to, const QString &backupDir, QStringList *left)
{
    for (auto step = plan.steps.rbegin(); step != plan.steps.rend(); ++step) {
        const QString source = joined(from, step->source), target = joined(to, step->target);
        const QString backup = joined(backupDir, QString::number(step->backup));
        // Only what this step moved in goes back: whatever else is there now
        // (the installed entry of a step already undone, the user's, a later
        // update's) stays.
        std::optional<EntryId> there = entryAt(target);
        if (there && *there == step->moved) {
            // A rename would overwrite a file under that name, so the rollback stops here instead
            // of losing one of the two.
            if (exists(source))
                return EEXIST;
            if (!renamePath(target, source))
                return errno;
            there.reset();
        }
        if (step->backup < 0)
            continue;
        // No backup means that the step never began or was undone before.
        const std::optional<EntryId> kept = entryAt(backup);
        if (!kept)
            continue;
        // A directory the user removed since is not made again for it.
        if (there || *kept != step->replaced || !exists(target.left(target.lastIndexOf(QLatin1Char('/'))))) {
            if (left)
                *left << step->target;
            continue;
        }
        if (!renamePath(backup, target))
            return errno;
    }
    // The installed directories that were opened to be merged into; the modes
    // of what the archive brought went back with it.
    std::vector<std::pair<QString, unsigned>> installed;
    // A mode whose path is a step's target or lies under one belongs to what came from the
    // archive. The others are merged directories, which planMove() opened and which now get their
    // old modes back.
    for (const auto &mode : plan.modes)
        if (std::none_of(plan.steps.begin(), plan.steps.end(), [&](const MoveStep &step) {
                return mode.first == step.target || mode.first.startsWith(step.target + QLatin1Char('/'));
            }))
            installed.push_back(mode);
    return giveModes(installed, to);
}

// Tells whether every rename of the plan took place: the sources are gone, and the targets and
// backups are there. It goes by presence and does not compare identities. A plan without steps
// counts as done.
bool moveDone(const MovePlan &plan, const QString &from, const QString &to, const QString &backupDir)
{
    return std::all_of(plan.steps.begin(), plan.steps.end(), [&](const MoveStep &step) {
        return !exists(joined(from, step.source)) && exists(joined(to, step.target))
               && (step.backup < 0 || exists(joined(backupDir, QString::number(step.backup))));
    });
}

// The last part of a successful move: directory modes first, then the download takes the archive's
// own name. `renames`, if given, is increased for that rename.
int finishMove(const MovePlan &plan, const QString &to, int *renames)
{
    if (const int error = giveModes(plan.modes, to))
        return error;
    // When finishMove() is repeated after an interruption, the temporary name may already be gone;
    // the rename is then skipped and the result is still 0.
    if (!plan.archiveTemporary.isEmpty() && exists(joined(to, plan.archiveTemporary))) {
        if (!renamePath(joined(to, plan.archiveTemporary), joined(to, plan.archive)))
            return errno;
        if (renames)
            ++*renames;
    }
    return 0;
}

namespace {

constexpr char kJournalHead[] = "quor-update journal 2";

// A path "app/my file" is written as "app/my%20file". The slash is exempt from the encoding, while
// spaces and line ends are not, so the lines and words of the journal can be split without
// quoting.
QByteArray field(const QString &text)
{
    // Percent-encoded, so that any name fits on one line between spaces.
    return encoded(text).toPercentEncoding("/");
}

QString unfield(const QByteArray &bytes)
{
    return decodedName(QByteArray::fromPercentEncoding(bytes));
}

// Four decimal numbers joined by colons: device, inode, size and time. unidField() refuses a text
// with another number of parts or with a part that is no number.
QByteArray idField(const EntryId &id)
{
    return QByteArray::number(id.device) + ':' + QByteArray::number(id.inode) + ':' + QByteArray::number(id.size) + ':'
           + QByteArray::number(id.modified);
}

std::optional<EntryId> unidField(const QByteArray &bytes)
{
    const QList<QByteArray> parts = bytes.split(':');
    bool ok[4] = {};
    if (parts.size() != 4)
        return std::nullopt;
    EntryId id;
    id.device = parts[0].toULongLong(&ok[0]);
    id.inode = parts[1].toULongLong(&ok[1]);
    id.size = parts[2].toLongLong(&ok[2]);
    id.modified = parts[3].toLongLong(&ok[3]);
    return ok[0] && ok[1] && ok[2] && ok[3] ? std::optional(id) : std::nullopt;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    // write() may take only part of the bytes or be interrupted by a signal, so it is repeated
    // from where it stopped. A result of 0 counts as a failure, since going on could loop forever.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool flushPath(const QString &path, int flags)
{
    // O_NOFOLLOW makes a link fail instead of flushing what it points to, and O_NONBLOCK keeps the
    // open from waiting on a pipe without a writer.
    const int fd = ::open(encoded(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Writes the plan as text: a head line, the archive's names, one line per step and per mode, and
// "end". On failure `error` is filled in and errno is set for the caller. The journal has to be on
// disk before the first rename, because a later run knows of the move through it alone.
bool writeJournal(const QString &staging, const MovePlan &plan, QString *error)
{
    // "-" stands for an absent archive name, since an empty word could not be told apart when the
    // line is split. Modes are written in octal, so 0755 appears as 755, and readJournal() reads
    // them in base 8.
    QByteArray text = QByteArray(kJournalHead) + '\n';
    text += "archive " + field(plan.archiveTemporary.isEmpty() ? QStringLiteral("-") : plan.archiveTemporary) + ' '
            + field(plan.archive.isEmpty() ? QStringLiteral("-") : plan.archive) + '\n';
    for (const MoveStep &step : plan.steps)
        text += "step " + QByteArray::number(step.backup) + ' ' + field(step.source) + ' ' + field(step.target) + ' '
                + idField(step.moved) + ' ' + idField(step.replaced) + '\n';
    for (const auto &[path, mode] : plan.modes)
        text += "mode " + QByteArray::number(mode, 8) + ' ' + field(path) + '\n';
    text += "end\n";

    const QString temporary = joined(staging, QStringLiteral("journal.tmp"));
    const int fd = ::open(encoded(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    const int writeError = errno;
    if (fd >= 0)
        ::close(fd);
    const bool written = ok;
    // The text is flushed under a temporary name, then renamed, then the directory is flushed.
    // After a crash there is thus either no "journal" or a complete one, never half of one.
    ok = ok && renamePath(temporary, joined(staging, QStringLiteral("journal"))) && flushDirectory(staging);
    if (!ok) {
        // `written` tells which part failed: the writing, whose errno was saved before close(), or
        // the rename and directory flush that followed.
        const int failure = written ? errno : writeError;
        *error = QStringLiteral("cannot write %1: %2").arg(joined(staging, QStringLiteral("journal")), errorText(failure));
        errno = failure;
    }
    return ok;
}

// Reads back what writeJournal() wrote and returns nullopt for anything it doubts: a cut-off file,
// an unknown line, a number out of range or a path that leaves the tree. The callers rename by
// these paths, so a partly understood journal is not used at all.
std::optional<MovePlan> readJournal(const QString &staging)
{
    QFile file(joined(staging, QStringLiteral("journal")));
    if (!file.open(QFile::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A complete file ends in "end" and a line break, so the split gives an empty last part with
    // "end" before it. The shortest journal has 3 parts: the head, "end" and the empty one.
    if (lines.size() < 3 || lines.first() != kJournalHead || lines.value(lines.size() - 2) != "end"
        || !lines.last().isEmpty())
        return std::nullopt;
    MovePlan plan;
    for (int i = 1; i < lines.size() - 2; ++i) {
        const QList<QByteArray> words = lines[i].split(' ');
        // Stays false for a line with an unknown first word or a wrong number of words, which
        // rejects the whole journal.
        bool ok = false;
        if (words.value(0) == "archive" && words.size() == 3) {
            const QString temporary = unfield(words[1]), archive = unfield(words[2]);
            plan.archiveTemporary = temporary == QLatin1String("-") ? QString() : temporary;
            plan.archive = archive == QLatin1String("-") ? QString() : archive;
            // The temporary and the final archive name come as a pair: both absent or both given.
            ok = plan.archiveTemporary.isEmpty() == plan.archive.isEmpty();
        } else if (words.value(0) == "step" && words.size() == 6) {
            const int backup = words[1].toInt(&ok);
            const std::optional<EntryId> moved = unidField(words[4]), replaced = unidField(words[5]);
            plan.steps.push_back({unfield(words[2]), unfield(words[3]), backup, moved.value_or(EntryId{}),
                                  replaced.value_or(EntryId{})});
            ok = ok && moved && replaced && backup >= -1 && !plan.steps.back().source.isEmpty()
                 && !plan.steps.back().target.isEmpty();
        } else if (words.value(0) == "mode" && words.size() == 3) {
            const unsigned mode = words[1].toUInt(&ok, 8);
            plan.modes.emplace_back(unfield(words[2]), mode);
            ok = ok && mode <= 07777;
        }
        if (!ok)
            return std::nullopt;
    }
    // Nothing in a journal may name a path outside the places it is about, or
    // one that two renames share: undoing one would move what another put.
    const auto inside = [](const QString &path) {
        // An empty component covers an empty path, a leading slash and a doubled one, so absolute
        // paths are refused here as well.
        const QStringList components = path.split(QLatin1Char('/'));
        return std::none_of(components.begin(), components.end(), [](const QString &c) {
            return c.isEmpty() || c == QLatin1String(".") || c == QLatin1String("..") || c.contains(QLatin1Char('\0'));
        });
    };
    QSet<int> backups;
    for (const MoveStep &step : plan.steps) {
        if (!inside(step.source) || !inside(step.target))
            return std::nullopt;
        // Two steps with one backup number would set two entries aside under the same name. The
        // number -1 is exempt, as it means no backup and can occur in many steps.
        if (step.backup >= 0 && backups.contains(step.backup))
            return std::nullopt;
        backups.insert(step.backup);
    }
    if (sharedTarget(plan.steps))
        return std::nullopt;
    for (const auto &mode : plan.modes)
        if (!inside(mode.first))
            return std::nullopt;
    // The archive comes from a download of this updater's and takes a plain name.
    static const QRegularExpression download(QStringLiteral("^\\.quor-download-[A-Za-z0-9]{6}$"));
    if (!plan.archive.isEmpty()
        && (!download.match(plan.archiveTemporary).hasMatch() || !inside(plan.archive) || plan.archive.contains(QLatin1Char('/'))))
        return std::nullopt;
    return plan;
}

bool flushDirectory(const QString &path)
{
    return flushPath(path, O_RDONLY | O_DIRECTORY);
}

// Brings the staged files and directories to disk before they are renamed into the installation.
// Only regular files are opened; links and special files are passed over and are covered by the
// flush of the directory that names them.
bool flushTree(const QString &root, const TreeListing &listing)
{
    bool whole = true;
    // The flush stands to the left of "&& whole" so that it runs for the remaining entries even
    // after one has failed.
    for (const QString &file : listing.files) {
        struct stat status;
        if (::lstat(encoded(joined(root, file)).constData(), &status) == 0 && S_ISREG(status.st_mode))
            whole = flushPath(joined(root, file), O_RDONLY) && whole;
    }
    for (const QString &directory : listing.directories)
        whole = flushDirectory(joined(root, directory)) && whole;
    whole = flushDirectory(root) && whole;
    if (whole)
        return true;
    // A file its owner may not read cannot be opened to be flushed.
    const int fd = ::open(encoded(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Flushes the whole file system that holds the root, including the files that could not be
    // opened one by one.
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

// Plans and performs a move in one call, without a journal, so it is undone after a failed rename
// but not by a later run.
bool moveIntoPlace(const QString &from, const QString &to, const QString &backup, QString *error,
                   const QStringList &throughLinks)
{
    QMap<QString, QString> aliases;
    for (const QString &name : throughLinks) {
        const QFileInfo link(joined(to, name));
        const QString target = link.canonicalFilePath();
        // A link becomes an alias only if it leads to a directory directly inside `to`: app to
        // app-1.1 does, a link to a directory elsewhere does not. A name without an alias is
        // planned like any other, so its link is replaced.
        if (link.isSymLink() && link.isDir() && QFileInfo(target).path() == QFileInfo(to).canonicalFilePath())
            aliases.insert(name, QFileInfo(target).fileName());
    }
    const std::optional<MovePlan> plan = planMove(from, to, aliases, {}, error);
    return plan && performMove(*plan, from, to, backup, to, error);
}

namespace {

// Works on raw bytes, so names need no decoding. Links are removed and not followed, because
// lstat() reports the link itself. The first failure ends the removal and its errno is returned;
// what went before stays removed.
int removeTreeBytes(const QByteArray &name)
{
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
        if (const int error = removeTreeBytes(name + '/' + entry))
            return error;
    return ::rmdir(name.constData()) == 0 ? 0 : errno;
}

} // namespace

int removeTree(const QString &path)
{
    return removeTreeBytes(encodedName(path));
}

namespace {

// Whether a directory on the way from `base` to `base`/`relative` is not a
// real directory (a link, say), or cannot be examined; a missing one ends the
// way, as a rename through it would fail.
bool throughOther(const QString &base, const QString &relative)
{
    // Checks the directories on the way but not the last component: for "app/lib/x" these are app
    // and app/lib. The last one may be a link, since a rename acts on the link itself.
    for (int slash = relative.indexOf(QLatin1Char('/')); slash > 0; slash = relative.indexOf(QLatin1Char('/'), slash + 1)) {
        struct stat status;
        if (::lstat(encoded(joined(base, relative.left(slash))).constData(), &status) != 0)
            return errno != ENOENT && errno != ENOTDIR;
        if (!S_ISDIR(status.st_mode))
            return true;
    }
    return false;
}

// The first path of `plan` that would be reached through something other than
// directories: a move plans none, so a journal that has one was not written by it.
std::optional<QString> pathThroughOther(const MovePlan &plan, const QString &from, const QString &to)
{
    for (const MoveStep &step : plan.steps) {
        if (throughOther(from, step.source))
            return step.source;
        if (throughOther(to, step.target))
            return step.target;
    }
    for (const auto &mode : plan.modes)
        if (throughOther(to, mode.first))
            return mode.first;
    return std::nullopt;
}

} // namespace

namespace {

// Removes the journal of `staging` for good (flushed where the file system
// can flush a directory): 0 or the errno of the removal.
int dropJournal(const QString &staging)
{
    // A name that is already gone counts as removed, so the call can be repeated after an
    // interruption.
    for (const char *name : {"journal", "journal.tmp"})
        if (::unlink(encoded(joined(staging, QLatin1String(name))).constData()) != 0 && errno != ENOENT)
            return errno;
    flushDirectory(staging);
    return 0;
}

} // namespace

// Removes a staging directory whose update is settled, in an order that a later run understands
// wherever this one stops. Returns 0 or the errno of the first failure.
int retireStaging(const QString &staging)
{
    // Marked finished and its journal gone before anything else goes: a
    // journal beside half of the staged copies would undo the wrong entries.
    QFile(joined(staging, QStringLiteral("installed"))).open(QIODevice::WriteOnly);
    // The marker has to reach the disk before the journal goes. Without it, a next run finding a
    // filled "old" and no journal would keep the directory as holding the only copies of replaced
    // files.
    flushDirectory(staging);
    if (const int error = dropJournal(staging))
        return error;
    // The copies go first and the directory with its marker last, so that "installed" is still
    // there if the removal is cut short among the many files.
    for (const char *part : {"old", "new"})
        if (exists(joined(staging, QLatin1String(part))))
            if (const int error = removeTree(joined(staging, QLatin1String(part))))
                return error;
    return removeTree(staging);
}

namespace {

const QDir::Filters kAllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// Uses lstat(), so a link is refused whatever it points to, and asks for the effective user, so
// another user's entries are left alone.
bool ownedBy(const QString &path, bool directory)
{
    struct stat status;
    return ::lstat(encoded(path).constData(), &status) == 0 && status.st_uid == ::geteuid()
           && (directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode));
}

// What the entry `name` of `root` holds when it is a staging directory an
// update of this user's could have made, else nullopt.
std::optional<QStringList> stagingParts(const QString &root, const QString &name)
{
    static const QRegularExpression ours(QStringLiteral("^\\.quor-update-[A-Za-z0-9]{6}$"));
    static const QStringList parts{QStringLiteral("new"), QStringLiteral("old"), QStringLiteral("installed"),
                                   QStringLiteral("journal"), QStringLiteral("journal.tmp")};
    const QString path = joined(root, name);
    if (!ours.match(name).hasMatch() || !ownedBy(path, true))
        return std::nullopt;
    const QStringList inside = QDir(path).entryList(kAllEntries);
    // One unknown entry is enough to leave the directory alone, since the callers may delete
    // everything in it.
    if (std::any_of(inside.begin(), inside.end(), [&](const QString &n) { return !parts.contains(n); }))
        return std::nullopt;
    return inside;
}

} // namespace

// Removes the journals that earlier interrupted updates left beside `own`, and returns a line for
// each. Once another version is installed, rolling back by such a journal would act on entries it
// no longer describes. The backups stay: removeStaleStaging() keeps a directory that has no
// journal but a filled "old".
QStringList dropKeptJournals(const QString &parent, const QString &own)
{
    const QString root = QFileInfo(parent).canonicalFilePath();
    const QString ownName = QFileInfo(own).fileName();
    QStringList report;
    if (root.isEmpty())
        return report;
    for (const QString &name : QDir(root).entryList({QStringLiteral(".quor-update-*")}, kAllEntries, QDir::Name)) {
        const std::optional<QStringList> inside = stagingParts(root, name);
        // Skips the running update's own directory, those already settled and those without a
        // journal.
        if (name == ownName || !inside || inside->contains(QStringLiteral("installed"))
            || !inside->contains(QStringLiteral("journal")))
            continue;
        if (const int error = dropJournal(joined(root, name)))
            report << QStringLiteral("cannot remove the journal of %1: %2").arg(joined(parent, name), errorText(error));
        else
            report << QStringLiteral("dropped the journal of %1: the installation it describes is being replaced").arg(joined(parent, name));
    }
    return report;
}

// Settles each staging directory left in `parent` and returns a line for what it did or refused.
// With a journal, the move is finished or undone and the directory then removed; whatever cannot
// be settled is kept with its journal, so a later run can try again. An empty list means that
// there was nothing to do or that `parent` does not exist.
QStringList removeStaleStaging(const QString &parent)
{
    static const QRegularExpression download(QStringLiteral("^\\.quor-download-[A-Za-z0-9]{6}$"));
    const QDir::Filters all = kAllEntries;
    // Renames go by absolute paths; the report names what the caller gave.
    const QString root = QFileInfo(parent).canonicalFilePath();
    QStringList report;
    if (root.isEmpty())
        return report;
    const auto remove = [&](const QString &path, const QString &shown, const QString &what, bool staging) {
        // Staging directories go through retireStaging(), whose order survives an interruption; a
        // download is a single file and needs none.
        if (const int error = staging ? retireStaging(path) : removeTree(path))
            report << QStringLiteral("cannot remove %1: %2").arg(shown, errorText(error));
        else
            report << QStringLiteral("removed %1, %2").arg(shown, what);
    };

    for (const QString &name : QDir(root).entryList({QStringLiteral(".quor-update-*")}, all, QDir::Name)) {
        const QString path = joined(root, name), shown = joined(parent, name);
        const std::optional<QStringList> parts = stagingParts(root, name);
        if (!parts)
            continue;
        const QStringList &inside = *parts;
        const QString from = joined(path, QStringLiteral("new")), backup = joined(path, QStringLiteral("old"));
        // A directory marked "installed" skips this branch even if its journal is still there: its
        // update is settled and only the removal was cut short.
        if (!inside.contains(QStringLiteral("installed")) && inside.contains(QStringLiteral("journal"))) {
            const std::optional<MovePlan> plan = readJournal(path);
            if (!plan) {
                report << QStringLiteral("kept %1: its journal cannot be read").arg(shown);
                continue;
            }
            // A missing "new" or "old" is accepted, as both tests are then false. Something
            // present that is no real directory, such as a link, would make the renames act
            // elsewhere.
            if (exists(from) != isRealDirectory(from) || exists(backup) != isRealDirectory(backup)) {
                report << QStringLiteral("kept %1: its new or old is not a directory").arg(shown);
                continue;
            }
            if (const std::optional<QString> other = pathThroughOther(*plan, from, root)) {
                report << QStringLiteral("kept %1: its journal leads through a link: %2").arg(shown, *other);
                continue;
            }
            // If all renames took place, only modes and the archive's name are outstanding, so
            // going forward is the short way. If one is missing, the installation is a mixture of
            // two versions and goes back to the old one.
            if (moveDone(*plan, from, root, backup)) {
                if (const int error = finishMove(*plan, root)) {
                    report << QStringLiteral("kept %1: cannot finish the interrupted update: %2").arg(shown, errorText(error));
                    continue;
                }
                report << QStringLiteral("rolled forward the update interrupted in %1: the new version is installed").arg(shown);
            } else {
                QStringList left;
                if (const int error = rollBack(*plan, from, root, backup, &left)) {
                    report << QStringLiteral("kept %1: cannot roll back the interrupted update: %2").arg(shown, errorText(error));
                    continue;
                }
                // Entries changed since the update keep their present state. The directory is not
                // removed then, and without its journal the next run ends in the test for a filled
                // "old" below and keeps it again.
                if (!left.isEmpty()) {
                    // Undone as far as it goes: the journal has nothing more to
                    // do, the backups are the only copies of what they were.
                    if (const int error = dropJournal(path)) {
                        report << QStringLiteral("kept %1: cannot remove its journal: %2").arg(shown, errorText(error));
                        continue;
                    }
                    flushDirectory(root);
                    report << QStringLiteral("rolled back the update interrupted in %1: the old version is installed but for "
                                             "%2, changed since; the old copies of those are kept in %1/old")
                                  .arg(shown, left.join(QStringLiteral(", ")));
                    continue;
                }
                report << QStringLiteral("rolled back the update interrupted in %1: the old version is installed").arg(shown);
            }
            // The renames in the installation are flushed before the journal and backups are
            // removed; otherwise a crash could lose a rename together with the record needed to
            // repeat it.
            flushDirectory(root);
            remove(path, shown, QStringLiteral("left by an update that was interrupted"), true);
            continue;
        }
        // Without a journal nobody can say where the backups belong, so they are kept. An "old"
        // that is missing or empty holds nothing to lose, and the directory is removed.
        if (!inside.contains(QStringLiteral("installed")) && !QDir(backup).isEmpty(all)) {
            report << QStringLiteral("kept %1: it holds the files that an interrupted update had replaced").arg(shown);
            continue;
        }
        remove(path, shown, QStringLiteral("left by an update that was interrupted"), true);
    }
    // After the staging directories: rolling forward renames a download into place.
    for (const QString &name : QDir(root).entryList({QStringLiteral(".quor-download-*")}, all, QDir::Name)) {
        // Both the pattern of the name and the kind are checked: a regular file of this user's. A
        // directory or a link under such a name stays.
        if (download.match(name).hasMatch() && ownedBy(joined(root, name), false))
            remove(joined(root, name), joined(parent, name), QStringLiteral("the partial download of an update that was interrupted"), false);
    }
    return report;
}

} // namespace pelm
