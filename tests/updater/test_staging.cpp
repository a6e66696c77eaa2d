/*
 * Exercises pelm's staging functions on real files in temporary directories: reading the names in
 * a zip, judging names and links that lead outside a tree, moving a new tree over an installed
 * one, and cleaning up after a killed run. The MovePlan ties the later tests together: planMove()
 * makes it, performMove() and rollBack() carry it out and take it back, and writeJournal() stores
 * it so that removeStaleStaging() can finish or undo the move in a later run. Recovery tests build
 * the state by hand, with staged files in new/, replaced ones in old/ and the journal beside them.
 */
#include "Staging.h"
#include "qt_print.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QFile's destructor closes and flushes the file on return, so the path can be handed straight to
// a reader within one expression.
QString writeTemp(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QFile::WriteOnly);
    file.write(bytes);
    return path;
}

// A file that cannot be opened reads as empty, so a comparison with non-empty content fails for a
// missing file too.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes bytes to path, making its directories.
void put(const QString &path, const QByteArray &bytes)
{
    // A failed assertion returns from put() only; the calling test goes on with the failure
    // recorded. WriteOnly truncates an existing file in place, which keeps it the same file: a
    // test that wants a new one at the path removes the old one first, as RollBack does with
    // VERSION.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QFile::WriteOnly));
    file.write(bytes);
}

TEST(ZipEntryNames, ListsTheCentralDirectory)
{
    QTemporaryDir dir;
    // Names come back exactly as stored, those leading outside included: the list only reports,
    // and entryEscapes() judges.
    const QByteArray zip = makeZip({{"app/", {}, 040755}, {"app/a b", "1"}, {"../x", "2"}, {"/abs", "3"}});
    EXPECT_EQ(pelm::zipEntryNames(writeTemp(dir, "plain.zip", zip)),
              (QStringList{"app/", "app/a b", "../x", "/abs"}));
    // Data before the archive (a self-extracting stub) moves every offset.
    EXPECT_EQ(pelm::zipEntryNames(writeTemp(dir, "prefixed.zip", QByteArray(1000, '#') + zip)),
              (QStringList{"app/", "app/a b", "../x", "/abs"}));
    // An archive without entries is still an archive: it gives an empty list, not the std::nullopt
    // that stands for an unreadable file.
    EXPECT_EQ(pelm::zipEntryNames(writeTemp(dir, "empty.zip", makeZip({}))), QStringList{});
    const QString zip64 = writeTemp(dir, "zip64.zip", makeZip({{"app/a", "1"}, {"app/b", "2"}}, true));
    EXPECT_EQ(pelm::zipEntryNames(zip64), (QStringList{"app/a", "app/b"}));
    // The zip64 locator holds an offset of its own, so the 500 bytes in front have to be allowed
    // for there as well.
    EXPECT_EQ(pelm::zipEntryNames(writeTemp(dir, "prefixed64.zip", QByteArray(500, '#') + readAll(zip64))),
              (QStringList{"app/a", "app/b"}));
    // unzip, the other reader, agrees that the escaped end record is sound.
    QProcess unzip;
    // waitForFinished() also returns false when unzip could not be started, so a machine without
    // it fails at the assertion instead of passing over the check.
    unzip.start("unzip", {"-tqq", zip64});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
}

TEST(ZipEntryNames, UnicodePathsFollowTheStoredName)
{
    QTemporaryDir dir;
    // An extra block can carry a second name for an entry, together with the CRC-32 of the stored
    // name it belongs to. An unpacker may use either, so zipEntryNames() has to report both, the
    // stored name first and the Unicode one right after it: four entries give six names here.
    const QByteArray escaping = unicodePathBlock("../../x", zipCrc32("app/x"));
    // This check value does not fit app/y, the entry that carries the block. The name is expected
    // in the list all the same, as another reader might not compare the CRC.
    const QByteArray wrongCrc = unicodePathBlock("/abs", zipCrc32("app/x") ^ 1);
    // Four bytes of header, with 5 in the length field, then five bytes of data. Put in front of
    // another block, it makes the reader step over it by that length. The explicit 9 keeps the
    // zero bytes, at which a plain conversion from the literal would stop.
    const QByteArray other = QByteArray("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9); // a time stamp block
    // Eight bytes are the four of the header, the version byte and three of the four CRC bytes. No
    // name is left to read, so app/z appears under its stored name only.
    const QByteArray cut = unicodePathBlock("../y", zipCrc32("app/z")).left(8);
    const QByteArray zip = makeZip({
        {"app/x", "1", 0100644, other + escaping},
        {"app/y", "2", 0100644, wrongCrc},
        {"app/z", "3", 0100644, other + cut},
        {"app/plain", "4"},
    });
    EXPECT_EQ(pelm::zipEntryNames(writeTemp(dir, "unicode.zip", zip)),
              (QStringList{"app/x", "../../x", "app/y", "/abs", "app/z", "app/plain"}));
    // unzip reads the same archive, and the first entry under its Unicode name.
    QProcess unzip;
    unzip.start("unzip", {"-Z1", dir.filePath("unicode.zip")});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    EXPECT_TRUE(unzip.readAllStandardOutput().startsWith("../../x\n"));
}

TEST(ZipEntryNames, RefusesWhatIsNoArchive)
{
    QTemporaryDir dir;
    const QByteArray zip = makeZip({{"a", "1"}, {"b", "2"}});
    // Start of the first central directory header; the entries' data, "1" and "2", cannot be
    // mistaken for its signature. The "directory cut" case keeps ten bytes of that header and adds
    // the intact 22-byte end record, so only the directory is damaged.
    const int directory = zip.indexOf("PK\x01\x02");
    QByteArray countTooLarge = zip;
    // The end record is the last 22 bytes, so size() - 12 is its offset 10, the low byte of the
    // total number of entries.
    countTooLarge[zip.size() - 12] = 3; // three entries claimed, two present
    QByteArray offsetPastEnd = zip;
    // Offset 13 of the end record is the second byte of the directory size. 0x7f there makes the
    // size at least 0x7f00, or 32512 bytes, far more than this small archive has.
    offsetPastEnd[zip.size() - 9] = char(0x7f); // directory size beyond the file
    QByteArray zip64LocatorLost = makeZip({{"a", "1"}}, true);
    zip64LocatorLost.replace(zip64LocatorLost.indexOf("PK\x06\x07"), 4, "PK\x00\x00");
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"zip64 locator lost", zip64LocatorLost},
        {"nothing", {}},
        {"html", "<html><body>Not Found</body></html>"},
        {"end record cut", zip.left(zip.size() - 4)},
        {"directory cut", zip.left(directory + 10) + zip.right(22)},
        {"count too large", countTooLarge},
        {"size past the start", offsetPastEnd},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pelm::zipEntryNames(writeTemp(dir, c.name, c.bytes)), std::nullopt) << c.name;
    EXPECT_EQ(pelm::zipEntryNames(dir.filePath("missing.zip")), std::nullopt);
}

// Only a whole component ".." counts, so "app/..data" and "app/x.." stay inside. Names are judged
// by their components, not by where they end up: "app/.." is refused although it would resolve to
// the root itself. A backslash separates components like a slash, which makes "\x" absolute.
TEST(EntryEscapes, AbsoluteNamesAndParentComponents)
{
    const struct {
        const char *name;
        bool escapes;
    } cases[] = {
        {"app/quor-tracer", false}, {"app/", false}, {"app/..data", false}, {"app/x..", false},
        {"a/./b", false},           {"../x", true},  {"app/../../x", true}, {"app/..", true},
        {"/etc/passwd", true},      {"\\x", true},   {"app\\..\\..\\x", true}, {"..", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pelm::entryEscapes(c.name), c.escapes) << c.name;
}

// A target is resolved from the directory that holds the link, through other links on the way.
// app/top ("..") ends at the root, which still counts as inside; app/out ("../..") goes one level
// above. An absolute target is refused whatever it names, and so is a circle of links, while a
// target that does not exist yet is accepted.
TEST(LinkEscapes, FollowsLinksInsideTheTreeOnly)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    ASSERT_TRUE(QDir().mkpath(root + "/app/lib"));
    const struct {
        const char *link, *target;
        bool escapes;
    } cases[] = {
        {"app/sibling", "lib", false},
        {"app/lib/up", "../VERSION", false},
        {"app/top", "..", false},
        {"app/self", ".", false},
        {"app/missing", "not/there/yet", false},
        {"app/out", "../..", true},
        {"app/abs", "/etc", true},
        {"app/abs-inside", "/app", true},
        {"app/through", "self/../..", true}, // self is app: app/.. is the root, one more leaves it
        {"app/via-top", "top/app/lib", false},
        {"app/via-out", "out/x", true},
        {"app/loop1", "loop2", true},
        {"app/loop2", "loop1", true},
        {"app/empty", "", true},
    };
    // All links are made before the first is judged, because some targets lead through others in
    // the list: "self/../.." needs app/self, and "out/x" needs app/out.
    for (const auto &c : cases) {
        if (*c.target) {
            ASSERT_TRUE(QFile::link(c.target, root + "/" + c.link)) << c.link;
        }
    }
    for (const auto &c : cases) {
        if (*c.target) {
            EXPECT_EQ(pelm::linkEscapes(root, c.link), c.escapes) << c.link << " -> " << c.target;
        }
    }
    QString error;
    const std::optional<pelm::TreeListing> listing = pelm::openTree(root, &error);
    ASSERT_TRUE(listing) << error.toStdString();
    // escapingLinks() has to reach the same verdicts for the links that openTree() found by
    // itself. The result is sorted because the order in which a directory is read is not fixed.
    QStringList escaping = pelm::escapingLinks(root, listing->links);
    escaping.sort();
    EXPECT_EQ(escaping,
              (QStringList{"app/abs", "app/abs-inside", "app/loop1", "app/loop2", "app/out", "app/through", "app/via-out"}));
}

// Three trees on one file system, as renames need: new/ is what was unpacked, to/ the installation
// and old/ the place for backups. They overlap on purpose: VERSION and lib/a.so are on both sides,
// fresh/ is only in new/ and lib/kept.so only in to/, so one move covers replacing, adding and
// keeping.
class MoveIntoPlace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp(), even one raised inside put(), keeps the test body from
        // running on an incomplete fixture.
        ASSERT_TRUE(m_dir.isValid());
        for (const char *d : {"new/app/lib", "new/app/fresh", "to/app/lib", "old"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(d));
        put("new/app/VERSION", "2");
        put("new/app/lib/a.so", "new a");
        put("new/app/fresh/f", "fresh");
        put("to/app/VERSION", "1");
        put("to/app/lib/a.so", "old a");
        put("to/app/lib/kept.so", "kept");
    }

    // Hides the free put() within the fixture and its tests. Paths are relative to m_dir here, and
    // the directory has to exist already.
    void put(const QString &path, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(path));
        ASSERT_TRUE(file.open(QFile::WriteOnly));
        file.write(bytes);
    }

    // "(missing)" tells an absent file from an empty one in failure messages.
    QByteArray get(const QString &path) const
    {
        QFile file(m_dir.filePath(path));
        return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QTemporaryDir m_dir;
};

TEST_F(MoveIntoPlace, MergesDirectoriesAndKeepsTheOldFilesAside)
{
    QString error;
    ASSERT_TRUE(pelm::moveIntoPlace(m_dir.filePath("new"), m_dir.filePath("to"), m_dir.filePath("old"), &error))
        << error.toStdString();
    EXPECT_EQ(get("to/app/VERSION"), "2");
    EXPECT_EQ(get("to/app/lib/a.so"), "new a");
    EXPECT_EQ(get("to/app/lib/kept.so"), "kept");
    EXPECT_EQ(get("to/app/fresh/f"), "fresh");
    // Two files were replaced, VERSION and lib/a.so, hence two backups. They lie directly in old/,
    // not in a copy of the tree; fresh/f replaced nothing and needs none.
    EXPECT_EQ(QDir(m_dir.filePath("old")).entryList(QDir::Files, QDir::Name).size(), 2);
}

TEST_F(MoveIntoPlace, FailureUndoesEveryRename)
{
    // "VERSION" is renamed in before "lib/a.so" needs a backup, which cannot
    // be made in a directory that does not exist.
    QString error;
    EXPECT_FALSE(pelm::moveIntoPlace(m_dir.filePath("new"), m_dir.filePath("to"), m_dir.filePath("no-such-dir"), &error));
    EXPECT_TRUE(error.startsWith("cannot replace ")) << error.toStdString();
    // The end of the message is the system's text for ENOENT, the reason why the backup could not
    // be made.
    EXPECT_TRUE(error.endsWith(": No such file or directory")) << error.toStdString();
    // Both sides have to be as before: the installation holds the old version, and the staged
    // files are back under new/, so that the move could be tried again.
    EXPECT_EQ(get("to/app/VERSION"), "1");
    EXPECT_EQ(get("to/app/lib/a.so"), "old a");
    EXPECT_FALSE(QFile::exists(m_dir.filePath("to/app/fresh")));
    EXPECT_EQ(get("new/app/fresh/f"), "fresh");
    EXPECT_EQ(get("new/app/VERSION"), "2");
}

TEST_F(MoveIntoPlace, LinkNamedToFollowIsMergedAsItsDirectory)
{
    // The installed app becomes a link to app-1. As moveIntoPlace() is told to follow "app", the
    // new files merge into app-1 and the link stays.
    ASSERT_TRUE(QDir(m_dir.path()).rename("to/app", "to/app-1"));
    ASSERT_TRUE(QFile::link("app-1", m_dir.filePath("to/app")));
    QString error;
    ASSERT_TRUE(pelm::moveIntoPlace(m_dir.filePath("new"), m_dir.filePath("to"), m_dir.filePath("old"), &error, {"app"}))
        << error.toStdString();
    // symLinkTarget() gives an absolute path although the link itself holds the relative "app-1".
    EXPECT_EQ(QFile::symLinkTarget(m_dir.filePath("to/app")), m_dir.filePath("to/app-1"));
    EXPECT_EQ(get("to/app-1/VERSION"), "2");
    EXPECT_EQ(get("to/app-1/lib/a.so"), "new a");
    EXPECT_EQ(get("to/app-1/lib/kept.so"), "kept");
    EXPECT_EQ(get("to/app-1/fresh/f"), "fresh");
}

TEST_F(MoveIntoPlace, LinkNotNamedIsReplacedAndAFollowedOneIsRestoredOnFailure)
{
    ASSERT_TRUE(QDir(m_dir.path()).rename("to/app", "to/app-1"));
    ASSERT_TRUE(QFile::link("app-1", m_dir.filePath("to/app")));
    QString error;
    EXPECT_FALSE(pelm::moveIntoPlace(m_dir.filePath("new"), m_dir.filePath("to"), m_dir.filePath("no-such-dir"), &error,
                                     {"app"}));
    EXPECT_TRUE(QFileInfo(m_dir.filePath("to/app")).isSymLink());
    EXPECT_EQ(get("to/app-1/VERSION"), "1");
    EXPECT_FALSE(QFile::exists(m_dir.filePath("to/app-1/fresh")));
    EXPECT_EQ(get("new/app/VERSION"), "2");

    // The failed move left new/ complete, so the same trees serve again. "app" is not among the
    // names to follow this time: the new directory takes the place of the link, and app-1 behind
    // it keeps the old version.
    ASSERT_TRUE(pelm::moveIntoPlace(m_dir.filePath("new"), m_dir.filePath("to"), m_dir.filePath("old"), &error, {"lib"}))
        << error.toStdString();
    EXPECT_FALSE(QFileInfo(m_dir.filePath("to/app")).isSymLink());
    EXPECT_EQ(get("to/app/VERSION"), "2");
    EXPECT_EQ(get("to/app-1/VERSION"), "1");
}

/*
  Two top-level entries that land in the same directory (its name and a link
  followed to it) put two entries on one path: the second would replace the
  first without a backup, and undoing the move could then not put back what
  was renamed before them. Such a move is refused before anything is renamed.
*/
TEST_F(MoveIntoPlace, TwoEntriesForOnePathAreRefusedBeforeAnyRename)
{
    // to/app and to/applink are now one directory, so new/app/a-twice and new/applink/a-twice both
    // come down to app/a-twice.
    ASSERT_TRUE(QFile::link("app", m_dir.filePath("to/applink")));
    // The first backup, which fails, comes after both entries for one path.
    ASSERT_TRUE(QFile::remove(m_dir.filePath("new/app/VERSION")) && QFile::remove(m_dir.filePath("new/app/lib/a.so")));
    // kept.so is now the only staged file that replaces an installed one, so it alone needs a
    // backup. A clash noticed only during the move would leave traces such as 0-first in to/app,
    // which the checks below look for.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("new/applink/lib"));
    put("new/app/0-first", "first");
    put("new/app/a-twice", "from app");
    put("new/applink/a-twice", "from the link");
    put("new/applink/lib/kept.so", "replaced");
    QString error;
    EXPECT_FALSE(pelm::moveIntoPlace(m_dir.filePath("new"), m_dir.filePath("to"), m_dir.filePath("no-such-dir"), &error,
                                     {"applink"}));
    // The error gives the path with the link resolved, app/a-twice, since that is where the two
    // entries meet.
    EXPECT_EQ(error, m_dir.filePath("new") + " holds two entries for app/a-twice");
    EXPECT_FALSE(QFile::exists(m_dir.filePath("to/app/0-first")));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("to/app/a-twice")));
    EXPECT_EQ(get("to/app/lib/kept.so"), "kept");
    EXPECT_EQ(get("new/app/0-first"), "first");

    // A path under another that replaces an installed directory, in either order.
    const struct {
        const char *first, *second;
    } nested[] = {{"new/app/lib", "new/applink/lib/x"}, {"new/app/lib/x", "new/applink/lib"}};
    // In both pairs one entry is a file that would replace the installed directory app/lib, while
    // the other wants to go inside it. The clash has to be found whichever of them comes through
    // the link, and is reported for app/lib, the outer of the two paths.
    for (const auto &c : nested) {
        QTemporaryDir dir;
        for (const char *d : {"to/app/lib", "new"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(d));
        ASSERT_TRUE(QFile::link("app", dir.filePath("to/applink")));
        for (const char *path : {c.first, c.second}) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(dir.filePath(path)).path()));
            QFile file(dir.filePath(path));
            ASSERT_TRUE(file.open(QFile::WriteOnly));
        }
        // planMove() takes each link to follow together with the directory it leads to, whereas
        // moveIntoPlace() takes the names alone. The error returns without a file having been
        // moved, as planning only looks.
        const std::optional<pelm::MovePlan> plan =
            pelm::planMove(dir.filePath("new"), dir.filePath("to"), {{"applink", "app"}}, {}, &error);
        EXPECT_FALSE(plan.has_value()) << c.first << " and " << c.second;
        EXPECT_TRUE(error.endsWith(" holds two entries for app/lib")) << error.toStdString();
    }
}

/*
  Directories beside an installation, as interrupted updates and others leave
  them: which removeStaleStaging() removes, keeps or leaves alone.
*/
TEST(RemoveStaleStaging, RemovesOnlyWhatAnInterruptedUpdateLeft)
{
    QTemporaryDir dir;
    // outside lies beside root and is the target of the links made below, so a removal that
    // followed a link would show there.
    const QString root = dir.filePath("root"), outside = dir.filePath("outside");
    const QDir base(root);
    ASSERT_TRUE(QDir().mkpath(root) && QDir().mkpath(outside));
    const auto put = [&](const QString &path, const QByteArray &bytes = "x") {
        ASSERT_TRUE(base.mkpath(QFileInfo(base.filePath(path)).path()));
        QFile file(base.filePath(path));
        ASSERT_TRUE(file.open(QFile::WriteOnly));
        file.write(bytes);
    };
    put("../outside/keep-me");
    put(".quor-update-AbC123/new/app/data.bin", QByteArray(100000, 'd')); // killed while unpacking
    ASSERT_TRUE(base.mkdir(".quor-update-Ss2222"));                        // killed at once
    put(".quor-update-Yy8888/old/0");                                      // killed after moving in
    // The marker "installed" decides what becomes of the backups. Yy8888 has it, so its old/0 is
    // no longer needed and the whole directory goes. Zz9999 below has old/0 without the marker and
    // is kept, as that may be the only copy of a replaced file.
    put(".quor-update-Yy8888/installed", {});
    put(".quor-update-Xx7777/new/app/ro/f");                               // unpacked read-only
    // Entries of a directory without write permission cannot be deleted by an ordinary user, so
    // the removal has to give the owner that permission back first.
    ASSERT_TRUE(QFile::setPermissions(base.filePath(".quor-update-Xx7777/new/app/ro"), QFile::ReadOwner | QFile::ExeOwner));
    put(".quor-update-Tt3333/new/app/VERSION");
    ASSERT_TRUE(QFile::link(outside, base.filePath(".quor-update-Tt3333/new/app/out")));
    put(".quor-update-Zz9999/old/0");   // killed while moving in: the only copy
    put(".quor-update-Ww6666/other");   // not what an update makes
    put(".quor-update-toolong1/new/x"); // not a name an update gives
    put(".quor-update-Uu4444");         // a file
    put(".quor-download-Dd1234", QByteArray(5000, 'z')); // a download that was killed
    ASSERT_TRUE(base.mkpath(".quor-download-Ee5678/x")); // not what a download makes
    put(".quor-download-toolong1");
    // The name fits, but this is a link and no directory: it has to stay, and what it points to
    // must not be touched.
    ASSERT_TRUE(QFile::link(outside, base.filePath(".quor-update-Vv5555")));
    put("quor-update-Rr1111/new/x");

    QStringList report = pelm::removeStaleStaging(root);
    report.sort();
    EXPECT_EQ(report, (QStringList{
                          "kept " + root + "/.quor-update-Zz9999: it holds the files that an interrupted update had replaced",
                          "removed " + root + "/.quor-download-Dd1234, the partial download of an update that was interrupted",
                          "removed " + root + "/.quor-update-AbC123, left by an update that was interrupted",
                          "removed " + root + "/.quor-update-Ss2222, left by an update that was interrupted",
                          "removed " + root + "/.quor-update-Tt3333, left by an update that was interrupted",
                          "removed " + root + "/.quor-update-Xx7777, left by an update that was interrupted",
                          "removed " + root + "/.quor-update-Yy8888, left by an update that was interrupted",
                      }));
    // Hidden is needed to see names that start with a dot. What remains are the names that do not
    // fit, the wrong kinds of entry and the directory with backups; of these only the last had a
    // line in the report.
    EXPECT_EQ(base.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{".quor-download-Ee5678", ".quor-download-toolong1", ".quor-update-Uu4444", ".quor-update-Vv5555",
                           ".quor-update-Ww6666", ".quor-update-Zz9999",
                           ".quor-update-toolong1", "quor-update-Rr1111"}));
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{"keep-me"});
    EXPECT_EQ(readAll(base.filePath(".quor-update-Zz9999/old/0")), "x");
    // A second run finds nothing more to remove. Zz9999 is still there to be reported as kept,
    // hence the filter instead of a comparison with an empty list.
    EXPECT_TRUE(pelm::removeStaleStaging(root).filter("removed").isEmpty());
}

TEST(RemoveStaleStaging, LeavesAnotherUsersDirectory)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a directory to another user";
    QTemporaryDir dir;
    const QString stale = dir.filePath(".quor-update-Oo0000");
    ASSERT_TRUE(QDir().mkpath(stale + "/new"));
    ASSERT_EQ(::chown(QFile::encodeName(stale).constData(), 65534, 65534), 0);
    // Name and content are those of a directory that would be removed, so only its owner spares
    // it, and it is not reported either.
    EXPECT_EQ(pelm::removeStaleStaging(dir.path()), QStringList{});
    EXPECT_TRUE(QFileInfo(stale + "/new").isDir());
}

/* Names are bytes: whatever a directory holds comes back byte for byte, so
   that a tree with names that are not UTF-8 can be listed, moved and removed. */
TEST(Names, BytesThatAreNotTheLocalesComeBackWhole)
{
    // Among them are single bytes above 0x7f that begin no valid sequence, the three-byte form of
    // a surrogate, which UTF-8 forbids, and \xc3 at the end, the first half of a two-byte
    // character. The last name mixes a valid character with a stray byte.
    const QByteArray names[] = {"caf\xe9.txt", "d\xe9j\xe0/x", "\xff\xfe", "plain", "caf\xc3\xa9 in UTF-8",
                                "\xed\xa0\x80 an encoded surrogate", "cut \xc3", "\xc3\xa9\xe9 mixed"};
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        EXPECT_EQ(pelm::encodedName(pelm::decodedName(name)), name);
        // Names are joined into paths after decoding, so whatever stands for an undecodable byte
        // must not merge with the text around it.
        EXPECT_EQ(pelm::encodedName(pelm::decodedName("/root/" + name) + "/x"), "/root/" + name + "/x");
    }
    EXPECT_EQ(pelm::decodedName("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));

    QTemporaryDir dir;
    // The tree is made with system calls on byte strings, so that exactly these bytes reach the
    // disk whatever the locale makes of them.
    const QByteArray tree = QFile::encodeName(dir.filePath("tree"));
    ASSERT_EQ(::mkdir(tree.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((tree + "/d\xe9j\xe0").constData(), 0555), 0);
    for (const QByteArray &file : {QByteArray("/caf\xe9.txt"), QByteArray("/\xff")}) {
        const int fd = ::open((tree + file).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    QString error;
    const std::optional<pelm::TreeListing> listing = pelm::openTree(dir.filePath("tree"), &error);
    ASSERT_TRUE(listing) << error.toStdString();
    QList<QByteArray> listed;
    for (const QString &name : listing->files + listing->directories)
        listed << pelm::encodedName(name);
    // QByteArray compares bytes as unsigned values, so the name \xff comes last.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (QList<QByteArray>{"caf\xe9.txt", "d\xe9j\xe0", "\xff"}));
    EXPECT_EQ(pelm::removeTree(dir.filePath("tree")), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("tree")));
}

/*
  Undoing a move takes back only what the move put in place: a file the user
  put there since stays, its old copy kept in the backup directory; where the
  user deleted what the move brought, the old copy goes back. A directory
  keeps its inode whatever the user puts into it: one brought in whole and
  filled since stays too (taking it back would remove the user's file with
  the staged copies), and a directory the user removed is not made again: the
  roll-back goes on past it.
*/
TEST(RollBack, TakesBackOnlyWhatTheMovePutAndFillsWhatIsEmpty)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root"), from = dir.filePath("new"), backups = dir.filePath("old");
    // Each file stands for one case. VERSION, notes and lib/a.so are replaced one for one; data
    // turns from a file into a directory; plugins and added are new; share/b.txt is replaced in a
    // directory that is deleted later. Five of the targets existed before, so the move makes five
    // backups.
    put(root + "/app/VERSION", "1");
    put(root + "/app/lib/a.so", "old a");
    put(root + "/app/notes", "old notes");
    put(root + "/app/data", "a file in the old version");
    put(root + "/app/share/b.txt", "old b");
    put(from + "/app/VERSION", "2");
    put(from + "/app/share/b.txt", "new b");
    put(from + "/app/data/table", "new table");
    put(from + "/app/plugins/p.so", "new plugin");
    put(from + "/app/lib/a.so", "new a");
    put(from + "/app/notes", "new notes");
    put(from + "/app/added", "new only");
    ASSERT_TRUE(QDir().mkdir(backups));
    QString error;
    const std::optional<pelm::MovePlan> plan = pelm::planMove(from, root, {}, {}, &error);
    ASSERT_TRUE(plan) << error.toStdString();
    ASSERT_TRUE(pelm::performMove(*plan, from, root, backups, root, &error)) << error.toStdString();

    // The user's own VERSION in place of the moved one (a new file, as an
    // editor writes it), notes edited where they are, lib/a.so and added deleted.
    ASSERT_TRUE(QFile::remove(root + "/app/VERSION"));
    // Removing VERSION before this makes it a new file. Writing over the one that was moved in
    // would be the other case, which notes covers.
    put(root + "/app/VERSION", "mine");
    {
        // The scope closes the file, so the added text is on disk before rollBack() looks at it.
        QFile notes(root + "/app/notes");
        ASSERT_TRUE(notes.open(QFile::Append));
        notes.write(" and mine");
    }
    ASSERT_TRUE(QFile::remove(root + "/app/lib/a.so"));
    ASSERT_TRUE(QFile::remove(root + "/app/added"));
    put(root + "/app/data/mine", "the user's");
    put(root + "/app/plugins/mine", "the user's too");
    // With the directory gone, the old b.txt has no place to return to and has to stay among the
    // backups.
    ASSERT_TRUE(QDir(root + "/app/share").removeRecursively());

    QStringList left;
    EXPECT_EQ(pelm::rollBack(*plan, from, root, backups, &left), 0);
    left.sort();
    // left names the targets whose old copy could not go back. plugins stays in place as well,
    // with the user's file in it, but is not listed because it had replaced nothing.
    EXPECT_EQ(left, (QStringList{"app/VERSION", "app/data", "app/notes", "app/share/b.txt"}));
    EXPECT_EQ(readAll(root + "/app/VERSION"), "mine");
    EXPECT_EQ(readAll(root + "/app/notes"), "new notes and mine");
    EXPECT_EQ(readAll(root + "/app/lib/a.so"), "old a");
    EXPECT_FALSE(QFileInfo::exists(root + "/app/added"));
    EXPECT_EQ(readAll(root + "/app/data/mine"), "the user's");
    EXPECT_EQ(readAll(root + "/app/plugins/mine"), "the user's too");
    QStringList kept;
    // The backups are compared by content, as their names do not tell where they came from. Of the
    // five, only "old a" has gone back.
    for (const QString &name : QDir(backups).entryList(QDir::Files))
        kept << readAll(backups + "/" + name);
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"1", "a file in the old version", "old b", "old notes"}));
    EXPECT_FALSE(QFileInfo::exists(root + "/app/share"));
    // Repeated, it changes nothing more.
    left.clear();
    // The four unresolved targets are reported again, while lib/a.so, restored the first time, has
    // to be recognised as done and left alone.
    EXPECT_EQ(pelm::rollBack(*plan, from, root, backups, &left), 0);
    EXPECT_EQ(left.size(), 4);
    EXPECT_EQ(readAll(root + "/app/VERSION"), "mine");
    EXPECT_EQ(readAll(root + "/app/lib/a.so"), "old a");
}

/*
  A later move drops the journals that recovery kept, and only those: its own
  and a finished one stay as they are, and the kept directory stays too, for
  the copies it holds.
*/
TEST(DropKeptJournals, DropsOnlyTheJournalsOfKeptDirectories)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    const QString kept = root + "/.quor-update-Kk1234", own = root + "/.quor-update-Ow1234",
                  done = root + "/.quor-update-Dn1234", foreign = root + "/.quor-update-Fo1234";
    // Four directories that differ in what they hold: kept has a backup and no marker, own is
    // passed to the call as the running move's directory, done has the marker "installed", and
    // foreign has an entry that no update makes. Only the first may lose its journal.
    put(kept + "/old/0", "the old VERSION");
    put(kept + "/journal", "kept");
    put(own + "/journal", "own");
    put(done + "/journal", "done");
    put(done + "/installed", "");
    put(foreign + "/journal", "not ours: it holds more");
    put(foreign + "/other", "");
    const QStringList report = pelm::dropKeptJournals(root, own);
    EXPECT_EQ(report, QStringList{"dropped the journal of " + kept + ": the installation it describes is being replaced"});
    EXPECT_FALSE(QFileInfo::exists(kept + "/journal"));
    EXPECT_EQ(readAll(kept + "/old/0"), "the old VERSION");
    EXPECT_EQ(readAll(own + "/journal"), "own");
    EXPECT_EQ(readAll(done + "/journal"), "done");
    EXPECT_EQ(readAll(foreign + "/journal"), "not ours: it holds more");
    // Without its journal the directory is still kept for the sake of old/0. The filter leaves out
    // what the cleaning reports about the other directories.
    EXPECT_EQ(pelm::removeStaleStaging(root).filter(".quor-update-Kk1234"),
              QStringList{"kept " + kept + ": it holds the files that an interrupted update had replaced"});
}

/* Names that no file system here can hold are found before anything is unpacked. */
TEST(NameTooLong, FindsAComponentOrAPathBeyondTheLimits)
{
    QTemporaryDir dir;
    const QByteArray longest(255, 'n');
    // Components of exactly 255 bytes fit, at the end of a path or inside it. The directory to
    // unpack into does not exist yet, which must not keep the limits from being found.
    EXPECT_EQ(pelm::nameTooLong(dir.filePath("not/yet"), {"app/", "app/" + longest, longest + "/x"}), std::nullopt);
    // One byte more, 256, is too long; the offending name comes back whole, as it stands in the
    // list.
    EXPECT_EQ(pelm::nameTooLong(dir.filePath("not/yet"), {"app/", "app/" + longest + "n", "app/x"}),
              std::optional<QByteArray>("app/" + longest + "n"));
    QByteArray deep = "app";
    // Each round adds 201 bytes to the 3 of "app", so 21 rounds give 4224. That exceeds Linux's
    // limit of 4096 for a path, while every component, at 200 bytes, is within its own.
    while (deep.size() < 4200)
        deep += "/" + QByteArray(200, 'd');
    EXPECT_EQ(pelm::nameTooLong(dir.path(), {"app/x", deep}), std::optional<QByteArray>(deep));
}

/* Every line of a journal that could lead a later run astray makes it
   unreadable, and one that is whole reads back as written. */
TEST(Journal, ReadsBackWhatWasWrittenAndRefusesWhatLeadsOutside)
{
    QTemporaryDir dir;
    pelm::MovePlan plan;
    // The values test the text format: a space, a percent sign and a line break in names, -1 for a
    // step without a backup, a number too large for a double to hold exactly, and the largest
    // 64-bit unsigned value.
    plan.steps = {{"app/VERSION", "app/VERSION", 0, {1, 20, 3, 1700000000123456789}, {1, 21, 9, 5}},
                  {"app/new dir", "app-1.1/new dir", -1, {1, 22, 0, 0}, {}},
                  {"app/%25 odd\nname", "app/x", 1, {2, 23, 0, 0}, {18446744073709551615u, 24, 0, 0}}};
    plan.modes = {{"app-1.1/new dir", 0555}, {"app/x", 0}};
    plan.archiveTemporary = ".quor-download-Ab1234";
    plan.archive = "quor-1.2-ubuntu.zip";
    QString error;
    ASSERT_TRUE(pelm::writeJournal(dir.path(), plan, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("journal.tmp")));
    const std::optional<pelm::MovePlan> read = pelm::readJournal(dir.path());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->steps.size(), plan.steps.size());
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        EXPECT_EQ(read->steps[i].source, plan.steps[i].source);
        EXPECT_EQ(read->steps[i].target, plan.steps[i].target);
        EXPECT_EQ(read->steps[i].backup, plan.steps[i].backup);
        EXPECT_TRUE(read->steps[i].moved == plan.steps[i].moved);
        EXPECT_TRUE(read->steps[i].replaced == plan.steps[i].replaced);
    }
    EXPECT_EQ(read->modes, plan.modes);
    EXPECT_EQ(read->archiveTemporary, plan.archiveTemporary);
    EXPECT_EQ(read->archive, plan.archive);

    const QByteArray whole = readAll(dir.filePath("journal"));
    // Two well-formed identities for the added step lines, so that such a line is not refused for
    // a missing field.
    const QByteArray ids = " 1:2:0:0 1:3:4:5";
    // Many cases put one line before the closing "end\n" of a good journal. The plan uses backups
    // 0 and 1, so an added step with 2 is at fault only in its path, while "backup twice" takes 0
    // again. "target twice" and "target inside another" collide with app/x of the third step.
    // 17777 is octal and goes beyond the twelve mode bits. QByteArray(whole) makes a copy, as
    // replace() changes the array it is called on.
    const struct {
        const char *name;
        QByteArray text;
    } refused[] = {
        {"no end", whole.left(whole.indexOf("end\n"))},
        {"other head", "quor-update journal 9\n" + whole.mid(whole.indexOf('\n') + 1)},
        {"absolute target", whole + "step 2 app/a /etc/passwd" + ids + "\nend\n"},
        {"target above", QByteArray(whole).replace("end\n", "step 2 app/a ../x" + ids + "\nend\n")},
        {"source above", QByteArray(whole).replace("end\n", "step 2 ../../a app/a" + ids + "\nend\n")},
        {"format without identities",
         QString::fromLatin1(whole)
             .replace("journal 2\n", "journal 1\n")
             .replace(QRegularExpression(" [0-9]+:[0-9]+:[0-9]+:[0-9]+ [0-9]+:[0-9]+:[0-9]+:[0-9]+\n"), "\n")
             .toLatin1()},
        {"identity without a field", QByteArray(whole).replace("1:20:3:", "1:20:")},
        {"identity not a number", QByteArray(whole).replace("1:20:3:", "1:x:3:")},
        {"archive elsewhere", QByteArray(whole).replace("archive .quor-download-Ab1234", "archive ../x")},
        {"mode too large", QByteArray(whole).replace("end\n", "mode 17777 app/x\nend\n")},
        {"unknown line", QByteArray(whole).replace("end\n", "remove app\nend\n")},
        {"archive from the installation", QByteArray(whole).replace("archive .quor-download-Ab1234", "archive app")},
        {"archive onto the parent", QByteArray(whole).replace("quor-1.2-ubuntu.zip", "..")},
        {"archive onto the root", QByteArray(whole).replace("quor-1.2-ubuntu.zip", ".")},
        {"backup twice", QByteArray(whole).replace("end\n", "step 0 app/b app/b" + ids + "\nend\n")},
        {"target twice", QByteArray(whole).replace("end\n", "step 2 app/b app/x" + ids + "\nend\n")},
        {"target inside another", QByteArray(whole).replace("end\n", "step -1 app/b app/x/y" + ids + "\nend\n")},
        {"target the root", QByteArray(whole).replace("end\n", "step -1 app/b ." + ids + "\nend\n")},
        {"empty component", QByteArray(whole).replace("end\n", "step -1 app/b app//b" + ids + "\nend\n")},
        {"mode outside", QByteArray(whole).replace("end\n", "mode 755 ./x\nend\n")},
        {"empty", {}},
    };
    for (const auto &c : refused) {
        QFile file(dir.filePath("journal"));
        ASSERT_TRUE(file.open(QFile::WriteOnly | QFile::Truncate));
        file.write(c.text);
        // Closing flushes the text; readJournal() opens the file by itself and would otherwise
        // find it empty.
        file.close();
        EXPECT_EQ(pelm::readJournal(dir.path()), std::nullopt) << c.name;
    }
}

/*
  A journal names paths relative to the installation root and the staging
  directory; a link on the way (there is none in what a move plans) would
  lead the renames of a recovery elsewhere, and the staging directory's
  removal would delete what they brought in. Such a journal is not acted on.
*/
TEST(RemoveStaleStaging, NeverFollowsALinkOnAJournalsPaths)
{
    // Undoing the second step would bring the user's file in, or send the
    // installation's out.
    const char *throughLinks[][2] = {{"app/gone", "out/victim"}, {"lnk/placed", "app/fresh"}};
    // In both cases the staged copy is absent, which looks like a rename that was done. Undoing
    // the first would move outside/victim, through root/out, into the staging directory, where it
    // would be deleted with the rest. Undoing the second would move app/fresh, through new/lnk, to
    // outside/placed.
    for (const auto &[source, target] : throughLinks) {
        SCOPED_TRACE(std::string(source) + " -> " + target);
        QTemporaryDir dir;
        const QString root = dir.filePath("root"), outside = dir.filePath("outside"),
                      staging = root + "/.quor-update-Hh1234";
        put(outside + "/victim", "the user's");
        put(root + "/app/VERSION", "1");
        put(root + "/app/fresh", "installed");
        put(staging + "/new/app/VERSION", "2");
        ASSERT_TRUE(QDir(staging).mkdir("old"));
        ASSERT_TRUE(QFile::link(outside, root + "/out"));
        ASSERT_TRUE(QFile::link(outside, staging + "/new/lnk"));
        pelm::MovePlan plan;
        // The first step is harmless and was never carried out: its staged copy is in place and
        // old/ is empty. The second is the one that leads through a link.
        plan.steps = {{"app/VERSION", "app/VERSION", 0, {}, {}}, {source, target, -1, {}, {}}};
        QString error;
        ASSERT_TRUE(pelm::writeJournal(staging, plan, &error)) << error.toStdString();
        const QStringList report = pelm::removeStaleStaging(root);

        EXPECT_EQ(report.size(), 1) << report.join("\n").toStdString();
        EXPECT_TRUE(report.value(0).startsWith("kept " + staging + ": ")) << report.join("\n").toStdString();
        // A renamed victim would be missing here, and a file sent out would appear as "placed".
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"victim"});
        EXPECT_EQ(readAll(outside + "/victim"), "the user's");
        EXPECT_EQ(readAll(root + "/app/VERSION"), "1");
        EXPECT_EQ(readAll(root + "/app/fresh"), "installed");
    }
}

/*
  A staging directory whose move was undone whole, then killed while it was
  being removed, still holds its journal but only part of its staged copies:
  a step whose copy and backup are both gone was undone already, and its
  target is the installed file, which must stay.
*/
TEST(RemoveStaleStaging, AnUndoneMoveKilledWhileRemovedLeavesTheInstallation)
{
    // VERSION has an installed counterpart and so a backup in the plan; lib/b.so is new and has
    // none. The sets cover each missing alone and both together.
    const QStringList removedSets[] = {{"app/VERSION"}, {"app/VERSION", "app/lib/b.so"}, {"app/lib/b.so"}};
    for (const QStringList &removed : removedSets) {
        SCOPED_TRACE(removed.join(", ").toStdString());
        QTemporaryDir dir;
        const QString root = dir.filePath("root"), staging = root + "/.quor-update-Rm1234";
        put(root + "/app/VERSION", "1");
        put(root + "/app/lib/a.so", "old a");
        put(staging + "/new/app/VERSION", "2");
        put(staging + "/new/app/lib/b.so", "new b");
        ASSERT_TRUE(QDir(staging).mkdir("old"));
        QString error;
        const std::optional<pelm::MovePlan> plan = pelm::planMove(staging + "/new", root, {}, {}, &error);
        ASSERT_TRUE(plan) << error.toStdString();
        ASSERT_TRUE(pelm::writeJournal(staging, *plan, &error)) << error.toStdString();
        // Stands for the interrupted removal. No rename was made, so old/ is empty: a missing
        // staged VERSION without a backup cannot mean that the new one is installed, since
        // replacing the old one would have left old/0.
        for (const QString &path : removed)
            ASSERT_TRUE(QFile::remove(staging + "/new/" + path));

        const QStringList report = pelm::removeStaleStaging(root);

        EXPECT_EQ(report.value(0), "rolled back the update interrupted in " + staging + ": the old version is installed");
        EXPECT_EQ(readAll(root + "/app/VERSION"), "1");
        EXPECT_EQ(readAll(root + "/app/lib/a.so"), "old a");
        EXPECT_FALSE(QFile::exists(root + "/app/lib/b.so"));
        EXPECT_FALSE(QFile::exists(staging));
    }
}

/*
  A move stopped after each of its renames, then its undoing stopped after each
  of its own renames in turn (a second kill, during the next run's recovery):
  the run after that still leaves the whole old version.
*/
TEST(RemoveStaleStaging, AnUndoingStoppedAnywhereIsFinishedByTheNextRun)
{
    // Describes the tree as sorted lines, "app/lib/" for a directory and "app/VERSION=1" for a
    // file, so that two states compare in one step.
    const auto contents = [](const QString &root) {
        QStringList entries;
        QDirIterator it(root + "/app", QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            entries << QDir(root).relativeFilePath(path) + (it.fileInfo().isDir() ? "/" : "=" + readAll(path));
        }
        entries.sort();
        return entries;
    };
    const QStringList old{"app/VERSION=1", "app/gone/", "app/gone/x=old x", "app/lib/", "app/lib/a.so=old a"};
    // The outer loop picks how many renames the move got to, the inner one how many of them were
    // undone. Each pair starts from a new directory. Of the four staged files three replace
    // something, which makes seven renames, so the outer loop ends when it asks for an eighth.
    for (int moved = 1;; ++moved) {
        bool moveWhole = false;
        for (int undone = 0;; ++undone) {
            SCOPED_TRACE(testing::Message() << moved << " renames done, " << undone << " undone");
            QTemporaryDir dir;
            const QString root = dir.filePath("root"), staging = root + "/.quor-update-Un1234";
            const QString from = staging + "/new", backupDir = staging + "/old";
            put(root + "/app/VERSION", "1");
            put(root + "/app/lib/a.so", "old a");
            put(root + "/app/gone/x", "old x");
            put(from + "/app/VERSION", "2");
            put(from + "/app/lib/a.so", "new a");
            put(from + "/app/lib/b.so", "new b");
            put(from + "/app/gone", "a file now");
            ASSERT_TRUE(QDir(staging).mkdir("old"));
            ASSERT_EQ(contents(root), old);
            QString error;
            const std::optional<pelm::MovePlan> plan = pelm::planMove(from, root, {}, {}, &error);
            ASSERT_TRUE(plan) << error.toStdString();
            ASSERT_TRUE(pelm::writeJournal(staging, *plan, &error)) << error.toStdString();
            int renames = 0;
            // Returns false once the allowed number is reached, which breaks off the move at
            // exactly that point, possibly between a backup and the rename that should follow it.
            const auto rename = [&](const QString &a, const QString &b) {
                if (renames >= moved)
                    return false;
                ++renames;
                return QDir().rename(a, b);
            };
            for (const pelm::MoveStep &step : plan->steps) {
                const QString backup = backupDir + "/" + QString::number(step.backup);
                if (step.backup >= 0 && !rename(root + "/" + step.target, backup))
                    break;
                if (!rename(from + "/" + step.source, root + "/" + step.target))
                    break;
            }
            // All renames are done and fewer than asked for, so every stopping point has been
            // tried; moveWhole carries that out of the inner loop.
            if (renames < moved) { // no rename left to stop after
                moveWhole = true;
                break;
            }
            // One rename per step and one more for each step with a backup: 4 + 3 = 7.
            const int total = int(plan->steps.size())
                              + int(std::count_if(plan->steps.begin(), plan->steps.end(),
                                                  [](const pelm::MoveStep &step) { return step.backup >= 0; }));
            // The undoing, in rollBack()'s order, stopped after `undone` renames.
            int undoRenames = 0;
            bool stopped = false;
            for (auto step = plan->steps.rbegin(); step != plan->steps.rend() && !stopped; ++step) {
                const QString source = from + "/" + step->source, target = root + "/" + step->target;
                const QString backup = backupDir + "/" + QString::number(step->backup);
                // A missing staged copy means that the step's second rename was done and has to be
                // taken back. exists() follows links and is false for one whose target is missing,
                // hence the question about the link itself.
                if (!QFileInfo::exists(source) && !QFileInfo(source).isSymLink()) {
                    // With undone = 2 the counter lets 0 and 1 pass and stops at the third rename.
                    if (undoRenames++ >= undone) {
                        stopped = true;
                        break;
                    }
                    ASSERT_TRUE(QDir().rename(target, source));
                }
                // Comes after the staged copy has gone back, as the target has to be free first.
                // It also covers a step stopped halfway, where the backup was made but the new
                // file not yet moved in.
                if (step->backup >= 0 && QFileInfo::exists(backup)) {
                    if (undoRenames++ >= undone) {
                        stopped = true;
                        break;
                    }
                    ASSERT_TRUE(QDir().rename(backup, target));
                }
            }

            const QStringList report = pelm::removeStaleStaging(root);

            EXPECT_FALSE(QFile::exists(staging));
            // Only here is every staged copy in place and none taken back. One undone rename is
            // enough for the next run to go back to the old version.
            if (moved == total && undone == 0) { // a whole move, not undone at all, is finished
                EXPECT_EQ(report.value(0), "rolled forward the update interrupted in " + staging + ": the new version is installed");
                EXPECT_EQ(contents(root), (QStringList{"app/VERSION=2", "app/gone=a file now", "app/lib/", "app/lib/a.so=new a",
                                                       "app/lib/b.so=new b"}));
                continue;
            }
            EXPECT_EQ(report.value(0), "rolled back the update interrupted in " + staging + ": the old version is installed");
            EXPECT_EQ(contents(root), old);
            // The undoing ran to its end within the allowed number, so larger values would only
            // repeat this round.
            if (!stopped)
                break;
        }
        if (moveWhole)
            break;
    }
}

/*
  A move into place stopped after each of its renames in turn, as a killed
  update leaves it: the next cleaning finishes it when every rename was done,
  and otherwise undoes it, so that the installation is the whole old tree or
  the whole new one, never a mix.
*/
TEST(RemoveStaleStaging, LeavesAWholeVersionAfterAMoveStoppedAnywhere)
{
    // Adds the permissions to each line, so a directory left with a wrong mode shows as well.
    // Hidden entries are included, which brings in the staging directory and the download.
    const auto tree = [](const QString &root) {
        QStringList entries;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            entries << QDir(root).relativeFilePath(path) + (it.fileInfo().isDir() ? "/" : "=" + readAll(path))
                           + " " + QString::number(int(it.fileInfo().permissions()), 16);
        }
        entries.sort();
        return entries;
    };
    QStringList oldTree, newTree;
    // stopAfter is the number of renames done before the kill, from none up to all; the round in
    // which all were done ends the loop.
    for (int stopAfter = 0;; ++stopAfter) {
        SCOPED_TRACE(stopAfter);
        QTemporaryDir dir;
        const QString root = dir.filePath("root"), staging = root + "/.quor-update-Mv1234";
        put(root + "/app/VERSION", "1");
        put(root + "/app/lib/a.so", "old a");
        put(root + "/app/settings.ini", "mine");
        put(root + "/app/gone/x", "a directory the new version makes a file");
        put(staging + "/new/app/VERSION", "2");
        put(staging + "/new/app/lib/a.so", "new a");
        put(staging + "/new/app/lib/b.so", "new b");
        put(staging + "/new/app/gone", "a file now");
        put(staging + "/new/app/ro/f", "read-only directory");
        put(root + "/.quor-download-Dl1234", "the archive");
        ASSERT_TRUE(QDir(staging).mkdir("old"));
        QString error;
        // app/ro is unpacked writable, or its file could not be put there. Its final mode, 0555,
        // travels in the plan and has to be set when the move is finished.
        std::optional<pelm::MovePlan> plan =
            pelm::planMove(staging + "/new", root, {}, {{"app/ro", 0555}}, &error);
        ASSERT_TRUE(plan) << error.toStdString();
        plan->archiveTemporary = ".quor-download-Dl1234";
        plan->archive = "quor-1.2-ubuntu.zip";
        // The journal has to be on disk before the first rename. Without it a later run could not
        // tell where the files in old/ belong.
        ASSERT_TRUE(pelm::writeJournal(staging, *plan, &error)) << error.toStdString();
        if (stopAfter == 0)
            oldTree = tree(root);

        // The renames in the order performMove() does them, the first `stopAfter`.
        int renames = 0;
        // renames counts on past the stopping point, so that after the loop it holds the length of
        // the whole move. With stopAfter = 1 a first step that has a backup gets it made, but its
        // new file stays in new/, which leaves the target missing.
        for (const pelm::MoveStep &step : plan->steps) {
            if (step.backup >= 0 && renames++ < stopAfter) {
                ASSERT_TRUE(QDir().rename(root + "/" + step.target, staging + "/old/" + QString::number(step.backup)));
            }
            if (renames++ < stopAfter) {
                ASSERT_TRUE(QDir().rename(staging + "/new/" + step.source, root + "/" + step.target));
            }
        }
        // Compared with the full count, this is true only if no rename was left out.
        const bool all = stopAfter >= renames;

        const QStringList report = pelm::removeStaleStaging(root);

        ASSERT_FALSE(report.isEmpty());
        if (all) {
            EXPECT_EQ(report, (QStringList{
                                  "rolled forward the update interrupted in " + staging + ": the new version is installed",
                                  "removed " + staging + ", left by an update that was interrupted",
                              }));
            const QStringList now = tree(root);
            if (newTree.isEmpty())
                newTree = now;
            EXPECT_EQ(now, newTree);
            EXPECT_EQ(readAll(root + "/app/VERSION"), "2");
            EXPECT_EQ(readAll(root + "/app/gone"), "a file now");
            EXPECT_EQ(readAll(root + "/quor-1.2-ubuntu.zip"), "the archive");
            // 0x7000 keeps the owner's three bits, and read with execute is the owner's part of
            // 0555.
            EXPECT_EQ(QFileInfo(root + "/app/ro").permissions() & 0x7000, QFile::ReadOwner | QFile::ExeOwner);
            EXPECT_EQ(readAll(root + "/app/settings.ini"), "mine");
            EXPECT_FALSE(QFile::exists(root + "/.quor-download-Dl1234"));
            EXPECT_FALSE(QFile::exists(staging));
            // Makes sure that the loop really went through several stops in between and did not
            // end on a plan with hardly any steps.
            EXPECT_GT(stopAfter, 3);
            break;
        }
        EXPECT_EQ(report, (QStringList{
                              "rolled back the update interrupted in " + staging + ": the old version is installed",
                              "removed " + staging + ", left by an update that was interrupted",
                              "removed " + root + "/.quor-download-Dl1234, the partial download of an update that was interrupted",
                          }));
        // oldTree was taken before the first rename, when the staging directory and the download
        // were still there. Both are gone after the roll-back, so the expression drops the lines
        // that begin with their names; the rest has to match, permissions included.
        QStringList now = tree(root);
        // The download itself goes: it was never the archive.
        EXPECT_EQ(now, QStringList(oldTree).filter(QRegularExpression("^(?!\\.quor-download-|\\.quor-update-)")));
        EXPECT_FALSE(QFile::exists(staging));
    }
}

} // namespace
