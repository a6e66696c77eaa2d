/*
 * Drives the updater's DownloadWindow against a loopback HTTP server and checks what the user
 * sees, what ends up on disk and which tracer program was started. The fixture lays out a small
 * installation in a temporary directory; run() plays one update there, with settings passed
 * through the environment, while a 50 ms timer samples the window into an Outcome. Disk results
 * are judged by comparing snapshot() with an earlier snapshot after a failure, or with what
 * afterInstalling() computes after a success. An installation must be entered before run(), since
 * the updater works relative to the current directory. Shorter tests call the pelm functions for
 * names, versions, settings and progress text directly.
 */
#include "DownloadWindow.h"
#include "loopback_server.h"
#include "qt_print.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using pelm::DownloadWindow;

namespace {

// The shift starts from a qint64, so that products such as 5 * GiB are computed in 64 bits and do
// not overflow int.
constexpr qint64 GiB = qint64(1) << 30;

// The three lookups that follow find their widget by its position in this layout: item 0 is the
// notice, item 1 the bar, item 2 the status line. A window laid out in another order breaks nearly
// every test here, and WindowIsBuiltAsLaidOut is the one that says why.
QVBoxLayout *layoutOf(DownloadWindow &window)
{
    return qobject_cast<QVBoxLayout *>(window.centralWidget()->layout());
}

// Yields null when item 2 is not a QLabel; the callers dereference the result without a check,
// except where the layout itself is under test.
QLabel *statusLine(DownloadWindow &window)
{
    return qobject_cast<QLabel *>(layoutOf(window)->itemAt(2)->widget());
}

QLabel *noticeLine(DownloadWindow &window)
{
    return qobject_cast<QLabel *>(layoutOf(window)->itemAt(0)->widget());
}

QProgressBar *progressBar(DownloadWindow &window)
{
    return qobject_cast<QProgressBar *>(layoutOf(window)->itemAt(1)->widget());
}

// A file that cannot be opened reads as empty, just like an empty one. processEndsWithin() builds
// on this: the stat file of a process that has gone gives no bytes.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

// An ASSERT here leaves this helper and not the calling test, which goes on with the failure
// recorded. Without `permissions` the mode is left to the umask, or to the file that was there
// already.
void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QFile::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// Mode 0700: the stub scripts must carry the owner's execute bit to be started at all.
constexpr QFile::Permissions kProgram = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The tracer is started detached: give it a moment to leave its mark.
bool appearsWithin(const QString &path, int ms)
{
    // The file is looked for before the clock is read, so even a limit of 0 ms gives one look.
    // When the file does not come, the call costs the whole limit.
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(path)) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

/* Every entry under `root`, links not followed: its path, type, mode and
   content (a link's target), so that two snapshots are equal exactly when the
   trees are byte-identical. */
QMap<QString, QByteArray> snapshot(const QString &root)
{
    // Keyed by path, so the order in which the file system lists entries does not influence the
    // comparison.
    QMap<QString, QByteArray> tree;
    const QDir base(root);
    // Hidden entries are included to catch the updater's dot-named working directories, and System
    // ones because Qt counts dangling links among them.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // These are Qt's permission flags in hexadecimal, not the Unix mode; described() builds
        // the same text from a Unix mode, so the two must change together.
        QByteArray what = QByteArray::number(int(info.permissions()), 16) + ' ';
        // Links are tested first because isDir() follows them: a link to a directory would
        // otherwise be recorded as a directory and its target lost.
        if (info.isSymLink())
            what += "link " + QFile::encodeName(QFile::symLinkTarget(path));
        else if (info.isDir())
            what += "dir";
        else
            what += "file " + QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex();
        tree.insert(base.relativeFilePath(path), what);
    }
    return tree;
}

// Whether process `pid` has ended, or is a zombie, within `ms`.
bool processEndsWithin(qint64 pid, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QByteArray stat = readFile(QString("/proc/%1/stat").arg(pid));
        // The line reads "pid (name) state ...", and the name may itself hold spaces or
        // parentheses, hence the search for the last one. In "42 (sleep) Z 1" it stands at 9, so
        // the state is at 11.
        const int end = stat.lastIndexOf(')');
        // A zombie counts as ended because it runs no more, and its entry stays in /proc until its
        // parent collects it, which the test cannot influence.
        if (stat.isEmpty() || (end > 0 && (stat.mid(end + 2, 1) == "Z" || stat.mid(end + 2, 1) == "X")))
            return true;
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
}

// Listening on port 0 lets the system choose a free port, which is read while the socket is still
// open and then released. A connection to it is refused as long as no other program takes the port
// in the meantime.
QString closedPortAddress()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// A xorshift generator, so the same `n` and `seed` give the same bytes every time and a test can
// compute the expected file again instead of keeping it. The state must not be zero, since it
// would then stay zero and fill the array with zeros; with seed 1 it starts at 2463534243.
QByteArray bytesOf(int n, int seed)
{
    QByteArray bytes(n, '\0');
    std::uint32_t x = 2463534242u + std::uint32_t(seed);
    for (char &b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char(x);
    }
    return bytes;
}

// The entries of the release archive of the tests: a new VERSION, a new
// tracer that marks "new", a new library and some data that does not compress.
std::vector<ZipEntry> releaseEntries(const QString &marks, int dataSize = 20000)
{
    // Directories carry a trailing slash and the directory type in their mode. The stub tracer
    // appends to its mark, so being started twice leaves "new" twice, and a comparison with a
    // single "new" fails.
    return {
        {"app/", {}, 040755},
        {"app/VERSION", "1.2\n"},
        {"app/quor-tracer", "#!/bin/sh\necho new >> '" + QFile::encodeName(marks) + "/tracer-ran'\n", 0100755},
        {"app/lib/", {}, 040755},
        {"app/lib/libquor.so", "new library"},
        {"app/data.bin", bytesOf(dataSize, 1)},
    };
}

QByteArray releaseArchive(const QString &marks, int dataSize = 20000)
{
    return makeZip(releaseEntries(marks, dataSize));
}

// What snapshot() records of an entry with the Unix `mode` (type included)
// holding `data` (a file's content), owned by the user running the test.
QByteArray described(unsigned mode, const QByteArray &data)
{
    // On Unix, Qt reports the owner's bits and, separately, what the current user may do. For a
    // file the user owns the two agree, so one mode bit sets both. Mode 0100755 thus becomes 7755
    // in hexadecimal: owner 7, user 7, group 5, others 5.
    const struct {
        unsigned bit;
        QFile::Permissions permissions;
    } bits[] = {
        {0400, QFile::ReadOwner | QFile::ReadUser}, {0200, QFile::WriteOwner | QFile::WriteUser},
        {0100, QFile::ExeOwner | QFile::ExeUser},   {040, QFile::ReadGroup},
        {020, QFile::WriteGroup},                   {010, QFile::ExeGroup},
        {04, QFile::ReadOther},                     {02, QFile::WriteOther},
        {01, QFile::ExeOther},
    };
    QFile::Permissions permissions;
    for (const auto &b : bits)
        if (mode & b.bit)
            permissions |= b.permissions;
    // The user's permissions are what the system grants, and it grants root
    // reading and writing anything, and searching directories and running
    // what anyone may run.
    if (::geteuid() == 0) {
        // For root the user's digit no longer follows the owner's: a file of mode 0444 is recorded
        // as 4644, where another user gets 4444.
        permissions &= ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        permissions |= QFile::ReadUser | QFile::WriteUser;
        if ((mode & 0170000) == 040000 || (mode & 0111))
            permissions |= QFile::ExeUser;
    }
    const QByteArray what = QByteArray::number(int(permissions), 16) + ' ';
    // The mask 0170000 isolates the file type. What is not a directory is described as a plain
    // file, so links must not be passed in here.
    if ((mode & 0170000) == 040000)
        return what + "dir";
    return what + "file " + QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

/*
  The tree `before` (a snapshot of "..") as a successful update leaves it: each
  of `entries` (files and directories) unpacked into it, a directory that was
  there already kept as it was, anything else replaced with all that was under
  it; names under "app/" land under `appDir` instead; and the archive kept as
  `archiveName`, written with the process's umask.
*/
QMap<QString, QByteArray> afterInstalling(QMap<QString, QByteArray> tree, const std::vector<ZipEntry> &entries,
                                          const QByteArray &archive, const QString &appDir = "app",
                                          const QString &archiveName = "quor-1.2-ubuntu.zip")
{
    for (const ZipEntry &e : entries) {
        QString path = QString::fromUtf8(e.name);
        // The keys of a snapshot have no trailing slash, while directory entries of an archive do.
        if (path.endsWith('/'))
            path.chop(1);
        // mid(3) drops the "app" and keeps the rest: with `appDir` "app-1.1", "app/lib/libquor.so"
        // becomes "app-1.1/lib/libquor.so". Comparing with "app/" and not just "app" keeps a name
        // such as "app-2.0/x" where it is.
        if (path == "app" || path.startsWith("app/"))
            path = appDir + path.mid(3);
        // An existing directory keeps its own mode even when the archive gives another one. For a
        // path not in the tree, value() is empty and the entry is added below.
        if ((e.mode & 0170000) == 040000 && tree.value(path).endsWith(" dir"))
            continue;
        // erase() returns the iterator after the removed entry, so the loop must not advance again
        // in that case. The slash in the prefix spares siblings: replacing "app/lib" leaves
        // "app/library" alone.
        for (auto it = tree.begin(); it != tree.end();)
            it = it.key().startsWith(path + '/') ? tree.erase(it) : std::next(it);
        tree[path] = described(e.mode, e.data);
    }
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
    // umask of 022 the archive is expected with mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    tree[archiveName] = described(0100666 & ~mask, archive);
    return tree;
}

/* The requests in order, one sent again counted once: Qt sends a request
   again on a connection that the server dropped, as often as the load on the
   machine makes that happen. */
QStringList asked(QStringList targets)
{
    // The first occurrence stays and later ones go, wherever they stand, so the order is kept. The
    // price is that a deliberate second request for the same target is not seen by this
    // comparison.
    targets.removeDuplicates();
    return targets;
}

// A complete answer: the announced length is that of the body.
QByteArray response(const QByteArray &body)
{
    return LoopbackServer::head(200, "OK", body.size()) + body;
}

/* What a run of the window showed and did. */
struct Outcome {
    // As the tests expect it: 0 for an installed update, 1 for a failed or cancelled one after
    // which the installed tracer was started, 3 when that tracer could not be started. The -1
    // stands until run() has finished.
    int exitStatus = -1;
    QString failure;
    bool sawFailure = false;   // the window was still visible a second after the failure appeared
    QString status, notice;    // status line and notice then
    int barValue = 0, barMaximum = 0;
    QStringList statusesSeen;  // every distinct status line text, in order
    QStringList noticesSeen;   // every distinct text above the bar, in order
};

/*
  Every test runs with the installation root <tmp>/root ("..") holding app/
  with a stub ./quor-tracer that marks "installed" in <tmp>/marks/tracer-ran,
  app/VERSION and app/lib/libquor.so; the working directory is <tmp>/root/app.
*/
class UpdaterTest : public ::testing::Test
{
protected:
    // Makes the directories but installs nothing, so that a test can choose another root, as
    // FullDiskTest does. The working directory is remembered because install() changes it for the
    // whole process.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        const QDir tmp(m_tmp.path());
        ASSERT_TRUE(tmp.mkdir("marks"));
        ASSERT_TRUE(tmp.mkdir("root"));
        m_marks = tmp.filePath("marks");
        m_root = tmp.filePath("root");
        m_oldDir = QDir::currentPath();
    }

    // Builds the installed version under `root` and enters its app/.
    void install(const QString &root)
    {
        // `m_root` follows the place of installation, since snapshot(), leftovers() and
        // reinstall() are pointed at it.
        m_root = root;
        m_app = m_root + "/app";
        ASSERT_TRUE(QDir(m_root).mkpath("app/lib"));
        writeFile(m_app + "/quor-tracer", "#!/bin/sh\necho installed >> '" + QFile::encodeName(m_marks) + "/tracer-ran'\n",
                  kProgram);
        writeFile(m_app + "/VERSION", "1.1\n");
        writeFile(m_app + "/lib/libquor.so", "old library");
        // The release archive has no such file; it shows that an update leaves alone what the
        // archive does not mention.
        writeFile(m_app + "/lib/libextra.so", "kept");
        // Comes last, as the directory must exist to be entered. From here on, relative paths such
        // as "VERSION" and "../quor-1.2-ubuntu.zip" in the tests refer to this installation.
        ASSERT_TRUE(QDir::setCurrent(m_app));
    }

    // The temporary directory is left before the fixture's destructor deletes it. The settings
    // live in the process's environment and would otherwise reach the next test.
    // VQ_UPDATE_COUNTDOWN_S is not in the list: main() sets it for the whole run, and a test that
    // changes it has to put it back to 2.
    void TearDown() override
    {
        QDir::setCurrent(m_oldDir);
        for (const char *variable : {"VQ_UPDATE_SERVER", "VQ_UPDATE_PRODUCT_NAME", "VQ_UPDATE_TIMEOUT_MS"})
            qunsetenv(variable);
        if (!m_oldPath.isNull())
            qputenv("PATH", m_oldPath);
    }

    // unzip starts slowly enough for the unpacking status line to be seen.
    void useSlowUnzip()
    {
        const QString slowBin = m_tmp.filePath("slow-bin");
        // The script is written once per test. Written again on a second call, it would name
        // itself, as findExecutable() would by then find this very script first in PATH, and it
        // would start itself over and over.
        if (!QFile::exists(slowBin + "/unzip")) {
            ASSERT_TRUE(QDir().mkdir(slowBin));
            writeFile(slowBin + "/unzip",
                      "#!/bin/sh\nsleep 0.3\nexec " + QFile::encodeName(QStandardPaths::findExecutable("unzip")) + " \"$@\"\n",
                      kProgram);
        }
        // Saved on the first call only, so that a second one does not take the changed PATH for
        // the original. TearDown() puts the saved value back, and a null value tells it that there
        // is nothing to restore.
        if (m_oldPath.isNull())
            m_oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(slowBin) + ':' + m_oldPath);
    }

    // Starts again from an empty root: the installed version, entered.
    void reinstall()
    {
        // The process must step out of the root before it is deleted. The mark goes too, because
        // the stubs append to it and tracerRan() would otherwise report the previous run.
        QDir::setCurrent(m_oldDir);
        ASSERT_TRUE(QDir(m_root).removeRecursively());
        QFile::remove(m_marks + "/tracer-ran");
        install(m_root);
    }

    /* Runs a window for version 1.2 until it has closed (at most `limitMs`).
       `during`, when given, is called every 50 ms with the window. */
    Outcome run(const QString &server, const char *product = "Ubuntu 22.04.4 LTS",
                std::function<void(DownloadWindow &, qint64 ms)> during = {}, int limitMs = 20000)
    {
        // The settings are in place before the window is built, so it does not matter at what
        // point of its life it reads them.
        qputenv("VQ_UPDATE_SERVER", server.toUtf8());
        qputenv("VQ_UPDATE_PRODUCT_NAME", product);
        Outcome outcome;
        DownloadWindow window(nullptr);
        window.setVersion(m_version);

        // `sinceFailure` stays invalid until a sample first finds a failure text; isValid()
        // therefore doubles as the flag that a failure has been seen.
        QElapsedTimer clock, sinceFailure;
        clock.start();
        QTimer watch;
        // Everything is captured by reference. `watch` is declared after the window and the
        // outcome, so it is destroyed before them and no tick can reach an object that has gone.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString status = statusLine(window)->text();
            // On an empty list value(-1) gives an empty string, so an empty first text is not
            // recorded. Only the last recorded text is compared: one that disappears and comes
            // back is listed twice. A text shown for less than 50 ms may be missed.
            if (outcome.statusesSeen.value(outcome.statusesSeen.size() - 1) != status)
                outcome.statusesSeen << status;
            const QString notice = noticeLine(window)->text();
            if (outcome.noticesSeen.value(outcome.noticesSeen.size() - 1) != notice)
                outcome.noticesSeen << notice;
            if (!window.failure().isEmpty() && !sinceFailure.isValid())
                sinceFailure.start();
            // Taken once, a second after the failure was noticed, to prove that the user has time
            // to read it. With the countdown of two seconds the notice then says 1 or 2 s.
            if (sinceFailure.isValid() && sinceFailure.elapsed() >= 1000 && !outcome.sawFailure && window.isVisible()) {
                outcome.sawFailure = true;
                outcome.status = status;
                outcome.notice = noticeLine(window)->text();
                outcome.barValue = progressBar(window)->value();
                outcome.barMaximum = progressBar(window)->maximum();
            }
            if (during)
                during(window, clock.elapsed());
        });
        watch.start(50);
        window.show();
        // Blocks until the event loop ends; the window lives on this stack frame, so its results
        // can still be read afterwards.
        runFor(limitMs);
        outcome.exitStatus = window.exitStatus();
        outcome.failure = window.failure();
        EXPECT_FALSE(window.isVisible());
        return outcome;
    }

    // Runs the event loop until the window has closed or `limitMs` has passed.
    static void runFor(int limitMs)
    {
        // The watchdog keeps an update that hangs from hanging the whole test program. It ends the
        // loop and raises a flag, which is reported with EXPECT, so that run() still returns what
        // it gathered.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool expired = false;
        QObject::connect(&watchdog, &QTimer::timeout, [&expired] {
            expired = true;
            QCoreApplication::exit(99);
        });
        watchdog.start(limitMs);
        QApplication::exec();
        EXPECT_FALSE(expired) << "the update sequence did not end within " << limitMs << " ms";
    }

    // Which tracer ran ("installed" or "new"), or empty when none did.
    QString tracerRan(int waitMs = 5000) const
    {
        // The shell's trailing newline is trimmed off. Tests that expect no tracer pass a short
        // `waitMs`, since in that case the wait runs to its end.
        const QString mark = m_marks + "/tracer-ran";
        return appearsWithin(mark, waitMs) ? QString::fromUtf8(readFile(mark)).trimmed() : QString();
    }

    // Nothing of the update is left beside the installation.
    QStringList leftovers() const
    {
        // Hidden is needed for the names that begin with a dot. After a successful update the list
        // is not empty: the archive itself is kept and expected here.
        return QDir(m_root).entryList({"*.zip", ".quor-update-*", ".quor-download-*", "*.lock", "*.lock.*"},
                                      QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    // Deleted with everything in it when the fixture is destroyed, which comes after TearDown().
    QTemporaryDir m_tmp;
    QString m_marks, m_root, m_app, m_oldDir;
    QByteArray m_oldPath;
    // A test may change it before run(), as the case with an invalid version does.
    std::string m_version = "1.2";
};

TEST_F(UpdaterTest, WindowIsBuiltAsLaidOut)
{
    // The event loop does not run in this test, so the window is seen exactly as its constructor
    // leaves it.
    DownloadWindow window(nullptr);
    EXPECT_EQ(window.parent(), nullptr);
    EXPECT_EQ(window.minimumWidth(), 360);

    QVBoxLayout *layout = layoutOf(window);
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 3);
    auto *top = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->text().isEmpty());
    ASSERT_NE(progressBar(window), nullptr);
    EXPECT_EQ(progressBar(window)->orientation(), Qt::Horizontal);
    ASSERT_NE(statusLine(window), nullptr);
    EXPECT_EQ(statusLine(window)->text(), "Downloading ... ");

    EXPECT_TRUE(window.findChildren<QPushButton *>().isEmpty());
    const auto managers = window.findChildren<QNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(managers.size(), 1);

    // The update is driven by a repeating timer of one second that already runs after
    // construction. Looking at direct children only leaves out timers inside the child widgets.
    // Two such timers would drive the sequence twice.
    int sequenceTimers = 0;
    for (QTimer *timer : window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->isActive() && !timer->isSingleShot() && timer->interval() == 1000)
            ++sequenceTimers;
    EXPECT_EQ(sequenceTimers, 1);
}

TEST_F(UpdaterTest, StyleSheetComesFromTheResourceAndColoursTheWindow)
{
    const QByteArray qss = readFile(":/commonwidget.qss");
    // The exact size pins the resource: any edit of the style sheet, even of white space, has to
    // be made here as well.
    EXPECT_EQ(qss.size(), 132);
    EXPECT_TRUE(qss.contains("QWidget#ConmonWidget"));

    DownloadWindow window(nullptr);
    EXPECT_EQ(window.styleSheet(), QString::fromUtf8(qss));

    window.show();
    QCoreApplication::processEvents();
    const QImage picture = window.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // Two pixels below the top edge and halfway across lies the window's own background, clear of
    // the label and the bar.
    EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, 2)), QColor(40, 41, 35));

    QLabel *label = statusLine(window);
    // A style sheet reaches a widget's palette when the widget is polished, so this is forced
    // before the colour is read.
    label->ensurePolished();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(225, 225, 225));
    window.close();
}

TEST_F(UpdaterTest, ProgressFitsTheBarAtAnySize)
{
    // Without `maximum` and `value`, the total does not fit in an int and the window has to scale;
    // then only the fraction is checked.
    struct Case {
        qint64 received, total;
        std::optional<int> maximum, value; // exact expectations, where the size fits in int
    };
    const Case cases[] = {
        {0, 100, 100, 0},
        {40, 100, 100, 40},
        {100, 100, 100, 100},
        {INT_MAX / 2, INT_MAX, INT_MAX, INT_MAX / 2},
        {qint64(INT_MAX) + 1, qint64(INT_MAX) + 1, {}, {}},
        {GiB + GiB / 2, 3 * GiB, {}, {}},
        {5 * GiB, 5 * GiB, {}, {}},
        {GiB, 40 * GiB, {}, {}},
        {12345, 1000 * GiB, {}, {}},
    };
    DownloadWindow window(nullptr);
    QProgressBar *bar = progressBar(window);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.received << " of " << c.total);
        // Moves the bar away first, so that a call that does nothing cannot pass on the values of
        // the case before.
        window.onDownloadProgress(0, 1);
        window.onDownloadProgress(c.received, c.total);
        EXPECT_EQ(bar->minimum(), 0);
        if (c.maximum) {
            EXPECT_EQ(bar->maximum(), *c.maximum);
            EXPECT_EQ(bar->value(), *c.value);
            continue;
        }
        // Scaled: the bar must still span most of the int range and show the
        // right fraction.
        EXPECT_GT(bar->maximum(), INT_MAX / 2);
        EXPECT_GE(bar->value(), 0);
        EXPECT_LE(bar->value(), bar->maximum());
        // 1.5 GiB of 3 GiB must stand at 0.5 within a millionth. For 12345 bytes of 1000 GiB the
        // true fraction is about 1e-8, below the tolerance, so that case merely demands a bar
        // close to empty.
        EXPECT_NEAR(double(bar->value()) / bar->maximum(), double(c.received) / double(c.total), 1e-6);
    }

    // A range from 0 to 0 is how a QProgressBar is told to show that it is busy without saying how
    // far it is.
    window.onDownloadProgress(500, -1); // size unknown
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);
}

TEST(ArchiveName, FollowsTheFirstSixCharactersOfTheProductName)
{
    // An empty archive name means that there is no release for the system. The comparison is by
    // case and from the start: "ubuntu 22.04" and "Kubuntu 22.04" get none, nor does "Fedor",
    // which is one letter short. What follows the sixth character, such as the system's version,
    // plays no part.
    const struct {
        const char *product, *version, *archive;
    } cases[] = {
        {"Ubuntu 22.04.4 LTS", "1.2", "quor-1.2-ubuntu.zip"},
        {"Ubuntu", "2.0.1", "quor-2.0.1-ubuntu.zip"},
        {"Fedora Linux 39 (Workstation Edition)", "1.2", "quor-1.2-fedora.zip"},
        {"Fedora", "0.9b", "quor-0.9b-fedora.zip"},
        {"Debian GNU/Linux 12 (bookworm)", "1.2", ""},
        {"ubuntu 22.04", "1.2", ""},
        {"Kubuntu 22.04", "1.2", ""},
        {"Fedor", "1.2", ""},
        {"", "1.2", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pelm::releaseArchiveName(c.product, c.version), QString(c.archive)) << c.product;
}

TEST(Settings, EnvironmentOverridesTheBuiltInValues)
{
    // Each setting is read through its function at the time of the call, so a change of the
    // variable shows at once. A variable that is set but empty counts as not set.
    const struct {
        const char *variable;
        QString (*read)();
        QString builtIn;
    } settings[] = {
        {"VQ_UPDATE_SERVER", pelm::downloadServer, QStringLiteral(VQ_UPDATE_SERVER_DEFAULT)},
        {"VQ_UPDATE_PRODUCT_NAME", pelm::productName, QSysInfo::prettyProductName()},
    };
    for (const auto &s : settings) {
        SCOPED_TRACE(s.variable);
        qunsetenv(s.variable);
        EXPECT_EQ(s.read(), s.builtIn);
        qputenv(s.variable, "");
        EXPECT_EQ(s.read(), s.builtIn);
        qputenv(s.variable, "Fedora 40 on 127.0.0.1:8080");
        EXPECT_EQ(s.read(), "Fedora 40 on 127.0.0.1:8080");
        qunsetenv(s.variable);
    }
}

TEST(Settings, TimeoutAndCountdownTakeOnlyUsableNumbers)
{
    const struct {
        const char *variable;
        int (*read)();
        int builtIn;
    } settings[] = {
        {"VQ_UPDATE_TIMEOUT_MS", pelm::transferTimeoutMs, 30000},
        {"VQ_UPDATE_COUNTDOWN_S", pelm::failureCountdownS, 5},
    };
    for (const auto &s : settings) {
        SCOPED_TRACE(s.variable);
        // main() has set the countdown to 2 for all tests, so the value is put back at the end. A
        // variable that was not set comes back as an empty one, which the loop below has shown to
        // read the same.
        const QByteArray saved = qgetenv(s.variable);
        qunsetenv(s.variable);
        EXPECT_EQ(s.read(), s.builtIn);
        // Nothing, a word and a negative number all fall back to the built-in value rather than to
        // 0, which would mean no time at all.
        for (const char *unusable : {"", "soon", "-3"}) {
            qputenv(s.variable, unusable);
            EXPECT_EQ(s.read(), s.builtIn) << unusable;
        }
        qputenv(s.variable, "1500");
        EXPECT_EQ(s.read(), 1500);
        qputenv(s.variable, saved);
    }
}

TEST_F(UpdaterTest, ValidArchiveIsInstalledAndTheNewTracerStarted)
{
    install(m_root);
    const QByteArray archive = releaseArchive(m_marks, 65536);
    const int half = archive.size() / 2;

    std::optional<Outcome> seen;
    // Set by the callback of run(), for the first time some 50 ms after the start. The server's
    // first look comes after 1300 ms, when the pointer has long been filled in.
    DownloadWindow *shown = nullptr;
    // The first answer comes after more than one timer interval: the sequence
    // must not be started again meanwhile.
    LoopbackServer server({{
        {1300, [&] { EXPECT_EQ(statusLine(*shown)->text(), "Downloading ... "); },
         LoopbackServer::head(200, "OK", archive.size()) + archive.left(half)},
        {500, [&] {
             EXPECT_EQ(statusLine(*shown)->text(), "Downloading ../quor-1.2-ubuntu.zip");
             EXPECT_EQ(progressBar(*shown)->maximum(), archive.size());
             EXPECT_EQ(progressBar(*shown)->value(), half);
         }, archive.mid(half)},
    }});
    // unzip that starts slowly enough for the status line to be seen.
    const QString slowBin = m_tmp.filePath("slow-bin");
    ASSERT_TRUE(QDir().mkdir(slowBin));
    writeFile(slowBin + "/unzip", "#!/bin/sh\nsleep 0.3\nexec " + QFile::encodeName(QStandardPaths::findExecutable("unzip")) + " \"$@\"\n",
              kProgram);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(slowBin) + ':' + oldPath);
    const Outcome outcome = run(server.address(), "Ubuntu 22.04.4 LTS", [&](DownloadWindow &w, qint64) { shown = &w; });
    qputenv("PATH", oldPath);

    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_TRUE(outcome.failure.isEmpty()) << outcome.failure.toStdString();
    EXPECT_EQ(asked(server.targets()), QStringList{"/QUOR/quor-1.2-ubuntu.zip"});
    EXPECT_TRUE(outcome.statusesSeen.contains("Unpacking ../quor-1.2-ubuntu.zip")) << outcome.statusesSeen.join(" | ").toStdString();
    // The working directory is still the installation's app/, so these relative paths read what
    // the update left there.
    EXPECT_EQ(readFile("../quor-1.2-ubuntu.zip"), archive);
    EXPECT_EQ(readFile("VERSION"), "1.2\n");
    EXPECT_EQ(readFile("lib/libquor.so"), "new library");
    EXPECT_EQ(readFile("lib/libextra.so"), "kept"); // not in the archive: left alone
    EXPECT_EQ(readFile("data.bin"), bytesOf(65536, 1));
    EXPECT_TRUE(QFileInfo("quor-tracer").isExecutable());
    EXPECT_EQ(tracerRan(), "new");
    EXPECT_EQ(leftovers(), QStringList{"quor-1.2-ubuntu.zip"});
}

// A link that an earlier version installed is replaced, never written through.
TEST_F(UpdaterTest, LinkInTheInstallationIsReplacedNotWrittenThrough)
{
    // If the files were unpacked through the link, they would turn up here; the directory has to
    // stay empty.
    const QString outside = m_tmp.filePath("outside");
    ASSERT_TRUE(QDir().mkdir(outside));
    install(m_root);
    ASSERT_TRUE(QDir("lib").removeRecursively());
    ASSERT_TRUE(QFile::link(outside, "lib"));

    // The braces are, from the outside in, the list of answers, the steps of one answer and a
    // single step, made of a delay in milliseconds, a callback and the bytes to send. This is one
    // answer sent at once.
    LoopbackServer server({{{0, {}, response(releaseArchive(m_marks))}}});
    const Outcome outcome = run(server.address());

    EXPECT_EQ(outcome.exitStatus, 0) << outcome.failure.toStdString();
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo("lib").isSymLink());
    EXPECT_EQ(readFile("lib/libquor.so"), "new library");
}

// Must stay well above 50, the number of redirects Qt follows by default, or the server would run
// out of answers first and the case would prove nothing.
constexpr int kLoopAnswers = 200;

// The table in failureCases() fills the members by position, so a new one belongs at the end, with
// a default. The reason is compared as a whole text, except with `closedPort`, whose address the
// test does not keep.
struct FailureCase {
    const char *name;
    std::vector<LoopbackServer::Script> scripts;
    QString reason; // %1 stands for the server's address
    const char *product = "Ubuntu 22.04.4 LTS";
    std::function<void()> prepare = {}; // puts something of its own beside the installation
    bool closedPort = false;
    int requests = -1;                  // 0: the server must have received none
    const char *version = "1.2";
};

std::vector<FailureCase> failureCases()
{
    const QByteArray page = "<html><body>Not here</body></html>";
    // The tracer in this archive marks a directory that does not exist. Should a failed update
    // start it all the same, no mark appears and the check for "installed" fails.
    const QByteArray valid = releaseArchive("/nonexistent");
    // The odd entry stands between two good ones. An update that unpacked straight into the
    // installation until it met the bad entry would have changed app/VERSION by then, and the
    // snapshot would show it.
    const auto withEntry = [](ZipEntry entry) {
        return makeZip({{"app/VERSION", "1.2\n"}, std::move(entry), {"app/after", "x"}});
    };
    QByteArray badCrc = valid;
    // One changed byte of content leaves the stored checksum stale. This works because the text
    // stands uncompressed in the archive, where indexOf() can find it.
    badCrc[badCrc.indexOf("new library")] = 'N';
    // A local header is 30 bytes, then the name: its first mention.
    QByteArray badLocalHeader = valid;
    // Overwrites the four signature bytes of that header. The central directory at the end still
    // lists the entry, so the damage shows when the entry itself is read.
    badLocalHeader.replace(valid.indexOf("app/lib/libquor.so") - 30, 4, "PK\x05\x05");
    // The %1 is kept for the test to fill in, as the server's port is not known until it runs.
    const QString url = "http://%1/QUOR/quor-1.2-ubuntu.zip";
    // Every answer a redirect to the next hop, far more than Qt follows.
    std::vector<LoopbackServer::Script> redirectLoop;
    // Each hop leads to an address not seen before, so the chain can be ended by a limit on its
    // length but not by noticing a repeated address.
    for (int hop = 1; hop <= kLoopAnswers; ++hop)
        redirectLoop.push_back({{0, {}, LoopbackServer::head(302, "Found", 0, "Location: /QUOR/hop/" + QByteArray::number(hop)
                                                                                    + "/quor-1.2-ubuntu.zip\r\n")}});

    // Some cases turn on numbers. In the chunked answer 1f4 is 500 in hexadecimal and the closing
    // 0 chunk makes the body formally complete, yet 1000 bytes were announced. Without a length,
    // the closed connection marks the end, so a cut of 30 bytes goes unnoticed by HTTP; it takes
    // away the 22 bytes of the zip end record, and the archive check has to catch it. The stall is
    // silent for 4000 ms against the timeout of 1000 ms that the test sets.
    return {
        {"NotFound", {{{0, {}, LoopbackServer::head(404, "Not Found", page.size()) + page}}},
         "download of " + url + " failed: the server answered 404 Not Found"},
        {"StatusWithoutError", {{{0, {}, LoopbackServer::head(300, "Multiple Choices", page.size()) + page}}},
         "download of " + url + " failed: the server answered 300 Multiple Choices"},
        {"ConnectionRefused", {}, "download of " + url + " failed: Connection refused", "Ubuntu 22.04.4 LTS", {}, true},
        {"CutOffWithContentLength", {{{0, {}, LoopbackServer::head(200, "OK", 20000) + valid.left(5000)}}},
         "download of " + url + " failed: received 5000 of 20000 bytes"},
        {"ShorterThanAnnouncedChunked",
         {{{0, {}, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nTransfer-Encoding: chunked\r\n"
                   "Connection: close\r\n\r\n1f4\r\n" + QByteArray(500, 'z') + "\r\n0\r\n\r\n"}}},
         "download of " + url + " failed: received 500 of 1000 bytes"},
        {"CutOffWithoutContentLength",
         {{{0, {}, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + valid.left(valid.size() - 30)}}},
         "the archive is damaged"},
        {"CorruptCrc", {{{0, {}, response(badCrc)}}}, "the archive is damaged"},
        {"BrokenLocalHeader", {{{0, {}, response(badLocalHeader)}}}, "the archive is damaged"},
        {"HtmlPageWithStatus200", {{{0, {}, response("<!DOCTYPE html><html><body>Moved</body></html>")}}},
         "the archive is damaged"},
        {"NoContent", {{{0, {}, LoopbackServer::head(204, "No Content", 0)}}},
         "download of http://%1/QUOR/quor-1.2-fedora.zip failed: the server sent no data", "Fedora Linux 39"},
        {"EntryWithDotDot", {{{0, {}, response(withEntry({"app/../../escaped", "x"}))}}},
         "the archive would write outside the installation: app/../../escaped"},
        {"AbsoluteEntry", {{{0, {}, response(withEntry({"/tmp/escaped", "x"}))}}},
         "the archive would write outside the installation: /tmp/escaped"},
        {"LinkLeadingOutside", {{{0, {}, response(withEntry({"app/plugins", "../../outside", 0120777}))}}},
         "the archive would write outside the installation: app/plugins"},
        {"AbsoluteLink", {{{0, {}, response(withEntry({"app/etc", "/etc", 0120777}))}}},
         "the archive would write outside the installation: app/etc"},
        {"Stall", {{{0, {}, LoopbackServer::head(200, "OK", 100000) + QByteArray(1000, 'z')}, {4000, {}, {}}}},
         "download of " + url + " failed: no data from the server for 1 s"},
        {"UnknownSystem", {}, "no release archive for this system (Debian GNU/Linux 12 (bookworm))",
         "Debian GNU/Linux 12 (bookworm)"},
        {"ArchiveCannotBeCreated", {}, "cannot write ../quor-1.2-ubuntu.zip: Is a directory", "Ubuntu 22.04.4 LTS",
         [] { QDir("..").mkdir("quor-1.2-ubuntu.zip"); }},
        // A release that moves to a versioned layout: app becomes a link to
        // app-2.0, or a file, where the working directory is.
        {"ApplicationDirectoryReplacedByALink",
         {{{0, {}, response(makeZip({{"app-2.0/", {}, 040755}, {"app-2.0/quor-tracer", "#!/bin/sh\n", 0100755},
                                     {"app", "app-2.0", 0120777}}))}}},
         "the archive would replace the application directory ../app by a link"},
        {"ApplicationDirectoryReplacedByAFile",
         {{{0, {}, response(makeZip({{"app-2.0/", {}, 040755}, {"app-2.0/quor-tracer", "#!/bin/sh\n", 0100755},
                                     {"app", "a file"}}))}}},
         "the archive would replace the application directory ../app by a file"},
        {"TracerNotExecutable", {{{0, {}, response(withEntry({"app/quor-tracer", "#!/bin/sh\n", 0100644}))}}},
         "the archive's app/quor-tracer is not an executable file"},
        {"TracerIsADirectory", {{{0, {}, response(withEntry({"app/quor-tracer/", {}, 040755}))}}},
         "the archive's app/quor-tracer is not an executable file"},
        {"OtherApplicationDirectory", {{{0, {}, response(makeZip({{"app-2.0/", {}, 040755}, {"app-2.0/quor-tracer", "#!/bin/sh\n", 0100755}}))}}},
         "the archive holds app-2.0, not app/, the directory Update runs in"},
        // unzip would unpack this entry as "../../x" (with the ".." taken off).
        {"UnicodePathLeavingTheInstallation",
         {{{0, {}, response(withEntry({"app/x", "x", 0100644, unicodePathBlock("../../x", zipCrc32("app/x"))}))}}},
         "the archive would write outside the installation: ../../x"},
        {"RedirectLoop", redirectLoop, "download of " + url + " failed: Too many redirects"},
        {"NotAVersion", {}, "not a version: \"../../x\"", "Ubuntu 22.04.4 LTS", {}, false, 0, "../../x"},
    };
}

// The parameter is an index into failureCases(). That table is built anew for each use, so the
// function must return the same cases in the same order every time.
class FailureTest : public UpdaterTest, public ::testing::WithParamInterface<std::size_t>
{
};

TEST_P(FailureTest, IsShownAndTheInstallationIsLeftAsItWas)
{
    const FailureCase c = failureCases()[GetParam()];
    // Shortens the built-in 30 s, so that the stalled download fails after one second.
    qputenv("VQ_UPDATE_TIMEOUT_MS", "1000");
    // The target of the archive's link "../../outside": from <tmp>/root/app, two steps up lead to
    // <tmp>. Anything written through that link would appear here.
    const QString outside = m_tmp.filePath("outside");
    ASSERT_TRUE(QDir().mkdir(outside));
    install(m_root);
    // Taken before `prepare` runs, so what the case adds is not part of the picture and has to be
    // removed again before the comparison.
    const QMap<QString, QByteArray> before = snapshot(m_root);
    if (c.prepare)
        c.prepare();

    LoopbackServer server(c.scripts);
    m_version = c.version;
    const Outcome outcome = run(c.closedPort ? closedPortAddress() : server.address(), c.product);

    if (c.closedPort)
        EXPECT_TRUE(outcome.failure.endsWith("failed: Connection refused")) << outcome.failure.toStdString();
    else
        EXPECT_EQ(outcome.failure, QString(c.reason).replace("%1", server.address()));
    EXPECT_TRUE(outcome.sawFailure);
    EXPECT_EQ(outcome.status, "Update failed: " + outcome.failure);
    // The notice was sampled a second after the failure, within a countdown of two, so either
    // number may be showing.
    EXPECT_TRUE(QRegularExpression("^Starting the installed version in [12] s$").match(outcome.notice).hasMatch())
        << outcome.notice.toStdString();
    EXPECT_GT(outcome.barMaximum, 0) << "the bar is still busy";
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(tracerRan(), "installed");
    if (c.prepare) { // what the case put in the archive's place is not the update's
        // Deals with whatever the case has left: remove() takes a file or link and does nothing to
        // a directory, which rmdir() then takes if it is empty.
        QFile::remove("../quor-1.2-ubuntu.zip");
        QDir("..").rmdir("quor-1.2-ubuntu.zip");
    }
    // Compares names, modes, link targets and contents of the whole root, so a half-unpacked file
    // or a forgotten working directory fails the test.
    EXPECT_EQ(snapshot(m_root), before);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    EXPECT_TRUE(QDir(outside).isEmpty());
    if (std::string(c.name) == "Stall") { // the bar stands where the data stopped
        // The server announced 100000 bytes and sent 1000; the failure must neither reset the bar
        // nor fill it.
        EXPECT_EQ(std::pair(outcome.barValue, outcome.barMaximum), std::pair(1000, 100000));
    }
    if (c.requests >= 0) {
        EXPECT_EQ(server.targets().size(), c.requests) << server.targets().join(' ').toStdString();
    }
    if (std::string(c.name) == "RedirectLoop") { // stopped by Update, not by the server running out of answers
        const QStringList targets = server.targets();
        ASSERT_FALSE(targets.isEmpty());
        EXPECT_EQ(targets.first(), "/QUOR/quor-1.2-ubuntu.zip");
        EXPECT_LT(targets.size(), kLoopAnswers);
        for (const QString &target : targets)
            EXPECT_TRUE(target == "/QUOR/quor-1.2-ubuntu.zip" || target.startsWith("/QUOR/hop/")) << target.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Updater, FailureTest, ::testing::Range(std::size_t(0), failureCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t> &info) {
                             // The case's name becomes part of the test's name. GoogleTest
                             // therefore needs it to be unique and made of letters and digits,
                             // without spaces.
                             return std::string(failureCases()[info.param].name);
                         });

TEST_F(UpdaterTest, ClosingTheWindowCancelsAtEveryStage)
{
    // unzip that takes its time, to close the window while it runs, and has a
    // child of its own, which must end with it.
    const QString slowBin = m_tmp.filePath("slow-bin");
    const QString childPid = m_tmp.filePath("unzip-child");
    ASSERT_TRUE(QDir().mkdir(slowBin));
    // The script unpacks nothing. It starts a sleep of 30 s, writes down its process id and waits
    // for it, so ending the script alone would leave the sleep running.
    writeFile(slowBin + "/unzip", "#!/bin/sh\nsleep 30 &\necho $! > '" + QFile::encodeName(childPid) + "'\nwait\n", kProgram);

    // `closeWhen` is asked at every sample, and the window is closed the first time it says yes.
    // The first case closes after 300 ms, before the sequence timer's first tick at one second,
    // which is why no request may have reached the server.
    const struct Case {
        const char *name;
        std::function<bool(DownloadWindow &, qint64)> closeWhen;
        QStringList targets;
        bool slowUnzip = false;
    } cases[] = {
        {"before the start", [](DownloadWindow &, qint64 ms) { return ms >= 300; }, {}},
        {"during the download",
         [](DownloadWindow &w, qint64) { return statusLine(w)->text() == "Downloading ../quor-1.2-ubuntu.zip"; },
         {"/QUOR/quor-1.2-ubuntu.zip"}},
        // Once unzip has started its child: closed earlier, it may end before it says which.
        {"while unpacking",
         [&childPid](DownloadWindow &w, qint64) {
             // The newline shows that the whole process id has been written, not merely that the
             // file exists.
             return statusLine(w)->text() == "Unpacking ../quor-1.2-ubuntu.zip" && readFile(childPid).endsWith('\n');
         },
         {"/QUOR/quor-1.2-ubuntu.zip"}, true},
    };
    const QByteArray oldPath = qgetenv("PATH");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh installation, and without the mark of the previous tracer.
        QDir(m_root).removeRecursively();
        QFile::remove(m_marks + "/tracer-ran");
        install(m_root);
        const QMap<QString, QByteArray> before = snapshot(m_root);
        const QByteArray archive = releaseArchive(m_marks);
        // Half the archive and silence, or all of it.
        LoopbackServer server({{
            {0, {}, LoopbackServer::head(200, "OK", archive.size()) + archive.left(c.slowUnzip ? archive.size() : 5000)},
            {c.slowUnzip ? 0 : 10000, {}, {}},
        }});
        if (c.slowUnzip)
            qputenv("PATH", QFile::encodeName(slowBin) + ':' + oldPath);

        QElapsedTimer clock;
        clock.start();
        bool closed = false;
        const Outcome outcome = run(server.address(), "Ubuntu 24.04 LTS", [&](DownloadWindow &w, qint64 ms) {
            // The samples go on after the window was told to close, so the flag keeps close() from
            // being called again.
            if (!closed && c.closeWhen(w, ms)) {
                closed = true;
                w.close();
            }
        });
        qputenv("PATH", oldPath);

        EXPECT_TRUE(closed);
        // Both the silent server and the sleeping script would last at least this long, so a
        // shorter run shows that closing ended them and that nothing was waited out.
        EXPECT_LT(clock.elapsed(), 10000) << "closing did not end the update";
        EXPECT_EQ(outcome.failure, "the update was cancelled");
        EXPECT_FALSE(outcome.sawFailure) << "a closed window counts nothing down";
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(asked(server.targets()), c.targets);
        // Cancelling gives up the update and not the program: the installed version is started all
        // the same.
        EXPECT_EQ(tracerRan(), "installed");
        EXPECT_EQ(snapshot(m_root), before);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        if (c.slowUnzip) {
            const qint64 pid = readFile(childPid).trimmed().toLongLong();
            // Text that is not a number gives 0, and as /proc has no entry 0 the check below would
            // take it for a process that has ended.
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(processEndsWithin(pid, 2000)) << "unzip's child outlived the update";
        }
    }
}

TEST_F(UpdaterTest, ClosingTheWindowEndsTheCountdown)
{
    install(m_root);
    const QByteArray page = "gone";
    LoopbackServer server({{{0, {}, LoopbackServer::head(410, "Gone", page.size()) + page}}});
    // Far longer than the 10 s allowed below, so the countdown cannot have run out by itself.
    qputenv("VQ_UPDATE_COUNTDOWN_S", "30");

    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = run(server.address(), "Ubuntu 22.04.4 LTS", [](DownloadWindow &w, qint64) {
        // Closes as soon as the countdown is visible. The failure reason must survive this, as
        // must the start of the installed version.
        if (noticeLine(w)->text().startsWith("Starting the installed version in "))
            w.close();
    });
    qputenv("VQ_UPDATE_COUNTDOWN_S", "2");

    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(outcome.failure, "download of http://" + server.address() + "/QUOR/quor-1.2-ubuntu.zip failed: the server answered 410 Gone");
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(tracerRan(), "installed");
}

// The reason is the system's own, from starting the program, whatever is in its place.
TEST_F(UpdaterTest, TracerThatCannotBeStartedIsReportedWithTheRealCause)
{
    // Each `breakTracer` works on a relative name, so it has to run after reinstall() has entered
    // app/. The last one writes a file that starts like an ELF program and goes on with zeros,
    // which the kernel refuses to run. Its literal is split after \x7f because the E that follows
    // would be read as another hexadecimal digit.
    const struct {
        const char *name;
        std::function<void()> breakTracer;
        const char *reason;
    } cases[] = {
        {"missing", [] { QFile::remove("quor-tracer"); }, "No such file or directory"},
        {"a directory", [] { QFile::remove("quor-tracer"), QDir().mkdir("quor-tracer"); }, "Is a directory"},
        {"not executable", [] { QFile::setPermissions("quor-tracer", QFile::ReadOwner | QFile::WriteOwner); },
         "Permission denied"},
        {"its interpreter missing",
         [] { writeFile("quor-tracer", "#!/nonexistent/interpreter\n", kProgram); }, "No such file or directory"},
        {"no program", [] { writeFile("quor-tracer", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(200, '\0'), kProgram); },
         "Exec format error"},
    };
    // Two countdowns a case: one second each.
    qputenv("VQ_UPDATE_COUNTDOWN_S", "1");
    // Runs when the test ends, so later tests get back the two seconds set in main().
    const auto restore = qScopeGuard([] { qputenv("VQ_UPDATE_COUNTDOWN_S", "2"); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reinstall();
        c.breakTracer();
        const QByteArray page = "gone";
        LoopbackServer server({{{0, {}, LoopbackServer::head(410, "Gone", page.size()) + page}}});

        const Outcome outcome = run(server.address());

        // Unlike a failed update after which the installed tracer could be started, which ends
        // with 1.
        EXPECT_EQ(outcome.exitStatus, 3);
        EXPECT_EQ(outcome.statusesSeen.last(), QString("Cannot start ./quor-tracer: ") + c.reason)
            << outcome.statusesSeen.join(" | ").toStdString();
        // Half a second is enough of a wait here, since the full one would be spent in each case.
        EXPECT_EQ(tracerRan(500), "");
    }
}

// Directories stored read-only or closed are installed with the modes they
// were stored with, and what they hold with them.
TEST_F(UpdaterTest, DirectoriesStoredClosedAreInstalledWithTheirModes)
{
    install(m_root);
    const QMap<QString, QByteArray> before = snapshot(m_root);
    std::vector<ZipEntry> entries = releaseEntries(m_marks);
    // For a user other than root, nothing can be created in a directory of mode 0555 and nothing
    // reached through one of mode 0000. The contents therefore have to be in place before the
    // directories receive their modes, although the archive names the directories first.
    for (ZipEntry entry : std::vector<ZipEntry>{
             {"app/ro/", {}, 040555},
             {"app/ro/data", "read only", 0100444},
             {"app/closed/", {}, 040000},
             {"app/closed/inner/", {}, 040300},
             {"app/closed/inner/data", "closed", 0100600},
         })
        entries.push_back(entry);
    const QByteArray archive = makeZip(entries);
    LoopbackServer server({{{0, {}, response(archive)}}});

    const Outcome outcome = run(server.address());

    EXPECT_EQ(outcome.exitStatus, 0) << outcome.failure.toStdString();
    EXPECT_EQ(tracerRan(), "new");
    EXPECT_EQ(snapshot(m_root), afterInstalling(before, entries, archive));
    EXPECT_EQ(leftovers(), QStringList{"quor-1.2-ubuntu.zip"});
}

// What stands under the archive's name is replaced once the update is in
// place, not written through, and a failed update leaves it as it was.
TEST_F(UpdaterTest, FileUnderTheArchivesNameIsReplacedOnlyBySuccess)
{
    install(m_root);
    // Every write to /dev/full fails for lack of space. An update that wrote through the link
    // would therefore fail, whereas one that replaces the link succeeds.
    ASSERT_TRUE(QFile::link("/dev/full", "../quor-1.2-ubuntu.zip"));
    const QMap<QString, QByteArray> before = snapshot(m_root);
    const QByteArray page = "gone";
    {
        LoopbackServer server({{{0, {}, LoopbackServer::head(410, "Gone", page.size()) + page}}});
        const Outcome outcome = run(server.address());
        EXPECT_EQ(outcome.exitStatus, 1);
        // The link is part of the snapshot with its target, so it must still be there and still
        // point to the same place.
        EXPECT_EQ(snapshot(m_root), before);
    }
    // The failed update above started the installed tracer, whose mark would otherwise stand
    // before the new one's.
    QFile::remove(m_marks + "/tracer-ran");
    const std::vector<ZipEntry> entries = releaseEntries(m_marks);
    const QByteArray archive = makeZip(entries);
    LoopbackServer server({{{0, {}, response(archive)}}});

    const Outcome outcome = run(server.address());

    EXPECT_EQ(outcome.exitStatus, 0) << outcome.failure.toStdString();
    EXPECT_EQ(tracerRan(), "new");
    QMap<QString, QByteArray> without = before;
    // Takes out the link; afterInstalling() then enters the archive under the same name as a plain
    // file.
    without.remove("quor-1.2-ubuntu.zip");
    EXPECT_EQ(snapshot(m_root), afterInstalling(without, entries, archive));
}

TEST(Version, LettersDigitsAndFourMarksUpTo64Characters)
{
    // The version becomes part of a file name and of a URL, which is why separators, percent
    // escapes and characters such as ? and # are turned down. The trailing newline is a case of
    // its own because $ in a regular expression also matches before a final newline. The embedded
    // null character must not hide what comes after it, and an accented letter does not count as a
    // letter.
    const struct {
        QString version;
        bool valid;
    } cases[] = {
        {"1.2", true},
        {"2.0.1-rc_3+build.7", true},
        {"Z", true},
        {QString(64, 'a'), true},
        {"..", true}, // one component, inside "quor-..-ubuntu.zip"
        {"", false},
        {QString(65, 'a'), false},
        {"../../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"1#2", false},
        {"1?x=2", false},
        {"%2e%2e", false},
        {"1 2", false},
        {"1.2\n", false},
        {"1:2", false},
        {"1;2", false},
        {QString::fromUtf8("1.2\xc3\xa9"), false},
        {QString("1.2") + QChar(0) + "x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pelm::isValidVersion(c.version), c.valid) << c.version.toStdString();
}

TEST(ProgressText, OneUnitForBothNumbersRoundedDownToTenths)
{
    // The total chooses the unit, or the received count when the total is unknown (-1), and units
    // go by thousands. 3 GiB is 3221225472 bytes, shown as 3.2 GB. Rounding down means that 999 of
    // 1000 reads "0.9 of 1.0 kB" and does not claim to be complete. Bytes have no decimals, and TB
    // is the largest unit, so 5000 TB stays in it.
    const struct {
        qint64 received, total;
        const char *text;
    } cases[] = {
        {0, 0, "0 of 0 B"},
        {512, 900, "512 of 900 B"},
        {999, -1, "999 B received"},
        {0, 1000, "0.0 of 1.0 kB"},
        {999, 1000, "0.9 of 1.0 kB"},
        {1000, 1000, "1.0 of 1.0 kB"},
        {12400000, 45600000, "12.4 of 45.6 MB"},
        {12499999, 45699999, "12.4 of 45.6 MB"},
        {999999, -1, "999.9 kB received"},
        {1000000, -1, "1.0 MB received"},
        {500000, 2000000000, "0.0 of 2.0 GB"},
        {3 * GiB, 5 * GiB, "3.2 of 5.3 GB"},
        {999999999999, 1000000000000, "0.9 of 1.0 TB"},
        {5000000000000000, -1, "5000.0 TB received"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pelm::progressText(c.received, c.total), c.text) << c.received << " of " << c.total;
}

// app -> app-1.1 keeps versions side by side, and the user works in app: the
// update goes where app leads, and the tracer started is the new one.
TEST_F(UpdaterTest, ApplicationDirectoryReachedThroughALinkIsUpdatedWhereItLeads)
{
    // Keeps unzip running long enough for the 50 ms samples to catch the unpacking status, which
    // is expected to be the last one.
    useSlowUnzip();
    for (const bool absolute : {false, true}) {
        SCOPED_TRACE(absolute ? "absolute link" : "relative link");
        reinstall();
        ASSERT_TRUE(QDir(m_root).rename("app", "app-1.1"));
        ASSERT_TRUE(QFile::link(absolute ? m_root + "/app-1.1" : QString("app-1.1"), m_root + "/app"));
        // reinstall() had entered the directory under its old name; entering it again goes through
        // the link, as a user would.
        ASSERT_TRUE(QDir::setCurrent(m_root + "/app"));
        const QMap<QString, QByteArray> before = snapshot(m_root);
        // permissions() follows the link, so the line recorded for `app` carries the mode of
        // app-1.1. It stays comparable after the update because an existing directory keeps its
        // mode.
        ASSERT_TRUE(before.value("app").startsWith(QByteArray::number(int(QFileInfo(m_root + "/app-1.1").permissions()), 16) + " link "));
        const std::vector<ZipEntry> entries = releaseEntries(m_marks);
        const QByteArray archive = makeZip(entries);
        LoopbackServer server({{{0, {}, response(archive)}}});

        const Outcome outcome = run(server.address());

        EXPECT_EQ(outcome.exitStatus, 0);
        EXPECT_TRUE(outcome.failure.isEmpty()) << outcome.failure.toStdString();
        EXPECT_EQ(outcome.statusesSeen.last(), "Unpacking ../quor-1.2-ubuntu.zip") << outcome.statusesSeen.join(" | ").toStdString();
        EXPECT_EQ(tracerRan(), "new");
        // The entries under "app/" are expected in app-1.1, while the link itself has to be the
        // same as before.
        EXPECT_EQ(snapshot(m_root), afterInstalling(before, entries, archive, "app-1.1"));
    }
}

// unzip ignores the Unicode-path field: the entry lands under the stored name,
// the one that was checked.
TEST_F(UpdaterTest, EntryIsUnpackedUnderItsStoredNameNotItsUnicodePath)
{
    install(m_root);
    useSlowUnzip();
    const QMap<QString, QByteArray> before = snapshot(m_root);
    std::vector<ZipEntry> entries = releaseEntries(m_marks);
    // The block carries the checksum of the stored name, as the zip Unicode Path field requires to
    // be valid, so a program that honours the field would unpack to app/unicode.
    entries.push_back({"app/stored", "s", 0100640, unicodePathBlock("app/unicode", zipCrc32("app/stored"))});
    const QByteArray archive = makeZip(entries);
    LoopbackServer server({{{0, {}, response(archive)}}});

    const Outcome outcome = run(server.address());

    EXPECT_EQ(outcome.exitStatus, 0) << outcome.failure.toStdString();
    EXPECT_EQ(outcome.statusesSeen.last(), "Unpacking ../quor-1.2-ubuntu.zip") << outcome.statusesSeen.join(" | ").toStdString();
    EXPECT_EQ(tracerRan(), "new");
    const QMap<QString, QByteArray> after = snapshot(m_root);
    EXPECT_TRUE(after.contains("app/stored"));
    EXPECT_EQ(after, afterInstalling(before, entries, archive));
}

TEST_F(UpdaterTest, ProgressShowsTheBytesReceived)
{
    const struct {
        const char *name;
        bool length;
        const char *atHalf;
    } cases[] = {
        {"length announced", true, "0.5 of 1.0 MB"},
        {"length unknown", false, "500.3 kB received"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reinstall();
        const QMap<QString, QByteArray> before = snapshot(m_root);
        // With a million bytes of data the archive is slightly larger than 1 MB, and half of it
        // reads "500.3 kB". That text depends on the size of all entries and headers together, so
        // adding an entry to releaseEntries() can change it.
        const std::vector<ZipEntry> entries = releaseEntries(m_marks, 1000000);
        const QByteArray archive = makeZip(entries);
        const int half = archive.size() / 2;
        // Without a Content-Length the end of the body is marked by closing the connection, and
        // the window cannot know the total.
        const QByteArray head = c.length ? LoopbackServer::head(200, "OK", archive.size())
                                         : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n");
        DownloadWindow *shown = nullptr;
        QString notice;
        // Values that the bar cannot have in these cases, so a callback that never ran does not
        // pass.
        int barMinimum = -1, barMaximum = -1, barValue = -1;
        LoopbackServer server({{
            {0, {}, head + archive.left(half)},
            {700, [&] {
                 notice = noticeLine(*shown)->text();
                 barMinimum = progressBar(*shown)->minimum();
                 barMaximum = progressBar(*shown)->maximum();
                 barValue = progressBar(*shown)->value();
             }, archive.mid(half)},
        }});

        const Outcome outcome = run(server.address(), "Ubuntu 22.04.4 LTS", [&](DownloadWindow &w, qint64) { shown = &w; });

        EXPECT_EQ(notice, QString(c.atHalf));
        if (c.length) {
            EXPECT_EQ(std::tuple(barMinimum, barMaximum, barValue), std::tuple(0, int(archive.size()), half));
        } else { // busy
            EXPECT_EQ(std::pair(barMinimum, barMaximum), std::pair(0, 0));
        }
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.failure.toStdString();
        EXPECT_EQ(tracerRan(), "new");
        EXPECT_EQ(snapshot(m_root), afterInstalling(before, entries, archive));
    }
}

// Five seconds without data, before the answer or within it, are told and
// counted; the bar stays where the data stopped, and the download goes on.
TEST_F(UpdaterTest, StallIsToldAfterFiveSecondsWithoutData)
{
    install(m_root);
    const QMap<QString, QByteArray> before = snapshot(m_root);
    const std::vector<ZipEntry> entries = releaseEntries(m_marks, 1000000);
    const QByteArray archive = makeZip(entries);
    const int half = archive.size() / 2;
    DownloadWindow *shown = nullptr;
    // What the window showed at one moment; one is taken at each of the server's three steps,
    // before that step's bytes go out.
    struct Look {
        QString status, notice;
        int barValue;
    };
    std::vector<Look> looks;
    const auto look = [&] {
        looks.push_back({statusLine(*shown)->text(), noticeLine(*shown)->text(), progressBar(*shown)->value()});
    };
    // Before the answer there are 6.6 s of silence, so the notice counts 6 or 7 s. After the first
    // half, 3 s are too short to be told and the progress stays. Another 2.6 s make 5.6 s without
    // data, and the notice counts 5 or 6 s.
    LoopbackServer server({{
        {6600, look, LoopbackServer::head(200, "OK", archive.size()) + archive.left(half)},
        {3000, look, {}},
        {2600, look, archive.mid(half)},
    }});

    const Outcome outcome = run(server.address(), "Ubuntu 22.04.4 LTS", [&](DownloadWindow &w, qint64) { shown = &w; });

    ASSERT_EQ(looks.size(), 3u);
    EXPECT_EQ(looks[0].status, "Downloading ... ");
    EXPECT_TRUE(QRegularExpression("^waiting for the server \\([67] s\\)$").match(looks[0].notice).hasMatch())
        << looks[0].notice.toStdString();
    EXPECT_EQ(looks[1].status, "Downloading ../quor-1.2-ubuntu.zip");
    EXPECT_EQ(looks[1].notice, "0.5 of 1.0 MB");
    EXPECT_EQ(looks[2].status, "Downloading ../quor-1.2-ubuntu.zip");
    EXPECT_TRUE(QRegularExpression("^waiting for the server \\([56] s\\)$").match(looks[2].notice).hasMatch())
        << looks[2].notice.toStdString();
    // The stall must not move the bar or turn it into a busy one.
    EXPECT_EQ(looks[2].barValue, half);
    // Nothing for five seconds, then counting.
    EXPECT_EQ(outcome.noticesSeen.mid(0, 2), (QStringList{"waiting for the server (5 s)", "waiting for the server (6 s)"}));
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.failure.toStdString();
    EXPECT_EQ(tracerRan(), "new");
    EXPECT_EQ(snapshot(m_root), afterInstalling(before, entries, archive));
}

// A second updater in the same place says so in its window, for the countdown
// or until closed, and starts nothing.
TEST_F(UpdaterTest, SecondUpdateSaysSoInTheWindowAndStartsNothing)
{
    install(m_root);
    const QMap<QString, QByteArray> before = snapshot(m_root);
    LoopbackServer server({});
    // Set by hand because run() is not used: runUpdate() creates its own window and runs its own
    // event loop.
    qputenv("VQ_UPDATE_SERVER", server.address().toUtf8());
    qputenv("VQ_UPDATE_PRODUCT_NAME", "Ubuntu 22.04.4 LTS");
    // The test plays the first updater by holding the lock itself, so the process named in the
    // message is the test's own.
    QLockFile held("../quor-update.lock");
    ASSERT_TRUE(held.tryLock(0));
    const QString why = QString("Another update is running in this directory (process %1 holds ../quor-update.lock)")
                            .arg(QCoreApplication::applicationPid());

    for (const bool closeEarly : {false, true}) {
        SCOPED_TRACE(closeEarly ? "closed" : "left open");
        qputenv("VQ_UPDATE_COUNTDOWN_S", closeEarly ? "30" : "2");
        QString status, notice;
        bool shownASecond = false;
        QElapsedTimer clock;
        clock.start();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // The window belongs to runUpdate() and is not handed out, so it is looked for among
            // the application's top-level widgets.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *window = qobject_cast<DownloadWindow *>(widget);
                if (!window || !window->isVisible())
                    continue;
                status = statusLine(*window)->text();
                notice = noticeLine(*window)->text();
                // Waits for the countdown to appear, so that its first text, "Closing in 30 s", is
                // recorded before the window closes.
                if (closeEarly && !notice.isEmpty())
                    window->close();
                else if (clock.elapsed() >= 1000)
                    shownASecond = true;
            }
        });
        // Both timers fire from inside the event loop that runUpdate() runs further down, so they
        // have to be started before it is called.
        watch.start(50);
        QTimer watchdog;
        bool expired = false;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&expired] {
            expired = true;
            QCoreApplication::exit(99);
        });
        watchdog.start(20000);

        // 4 is the status for a directory in which another update is at work.
        EXPECT_EQ(pelm::runUpdate("1.2"), 4);

        EXPECT_FALSE(expired);
        EXPECT_EQ(status, why);
        if (closeEarly) {
            EXPECT_EQ(notice, "Closing in 30 s");
            EXPECT_LT(clock.elapsed(), 10000);
        } else {
            EXPECT_TRUE(shownASecond);
            EXPECT_TRUE(QRegularExpression("^Closing in [12] s$").match(notice).hasMatch()) << notice.toStdString();
            // Left open, the window has to last for the whole countdown of two seconds.
            EXPECT_GE(clock.elapsed(), 2000);
        }
    }
    qputenv("VQ_UPDATE_COUNTDOWN_S", "2");
    EXPECT_TRUE(server.targets().isEmpty());
    EXPECT_EQ(tracerRan(500), "");
    // Releasing the lock deletes its file, which would otherwise show up in the snapshot and among
    // the leftovers.
    held.unlock();
    EXPECT_EQ(snapshot(m_root), before);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

/*
  A full file system, made for the test as a small tmpfs: the installation
  lives on it, so the archive or its unpacked files do not fit. Needs the right
  to mount (root, as in CI); skipped otherwise.
*/
class FullDiskTest : public UpdaterTest
{
protected:
    // Expects that <tmp>/small does not exist, since mkdir() fails on an existing directory;
    // whoever mounts a second time has to remove it first. False means that nothing was mounted,
    // and the caller skips the test.
    bool mountSmall(qint64 bytes)
    {
        m_mount = m_tmp.filePath("small");
        if (!QDir().mkdir(m_mount))
            return false;
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", 0, options.constData()) != 0)
            return false;
        // Set only after the mount has succeeded; TearDown() goes by it.
        m_mounted = true;
        return true;
    }

    void TearDown() override
    {
        // The base class goes first because it leaves the installation, which lies on the mount.
        // The unmount must come before the fixture's destructor deletes the temporary directory.
        // MNT_DETACH takes the mount out of the tree even if something on it is still in use.
        UpdaterTest::TearDown();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    }

    QString m_mount;
    bool m_mounted = false;
};

TEST_F(FullDiskTest, NoSpaceIsReportedAndTheInstallationIsKept)
{
    // 400 KiB of data that does not compress, so the archive is at least that large. On 128 KiB
    // the download itself runs out of space. On 600 KiB the archive fits, but what remains is less
    // than 200 KiB, too little for the same data unpacked beside it.
    const int dataSize = 400 << 10;
    const struct {
        const char *name;
        qint64 fileSystem;
        QString reason;
    } cases[] = {
        {"while downloading", 128 << 10, "not enough space to write ../quor-1.2-ubuntu.zip"},
        {"while unpacking", dataSize + (200 << 10), "not enough space to write the files of ../quor-1.2-ubuntu.zip"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (m_mounted) {
            // The installation of the previous case is left before its file system is taken away,
            // and the empty directory is removed so that mountSmall() can create it again.
            QDir::setCurrent(m_oldDir);
            ASSERT_EQ(::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH), 0);
            m_mounted = false;
            QDir().rmdir(m_mount);
        }
        if (!mountSmall(c.fileSystem))
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
        QFile::remove(m_marks + "/tracer-ran");
        // Moves `m_root` to the small file system, so the snapshots and the search for leftovers
        // look there.
        install(m_mount);
        const QMap<QString, QByteArray> before = snapshot(m_root);

        LoopbackServer server({{{0, {}, response(releaseArchive(m_marks, dataSize))}}});
        const Outcome outcome = run(server.address());

        EXPECT_EQ(outcome.failure, c.reason);
        EXPECT_TRUE(outcome.sawFailure);
        EXPECT_EQ(outcome.status, "Update failed: " + c.reason);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(tracerRan(), "installed");
        // Even with the disk full, the updater has to clear away what it wrote and leave the old
        // files whole.
        EXPECT_EQ(snapshot(m_root), before);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
}

} // namespace

#if defined(VQ_ADDRESS_SANITIZER)
// Qt's offscreen platform plugin never frees its screen and cursor. Matching
// them needs whole stacks, as Qt itself keeps no frame pointers.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
// The sanitizer's runtime finds both functions by their plain C names. Each line of the returned
// text is a rule, and leaks whose stack contains the named function are not reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
#endif

int main(int argc, char **argv)
{
    // The program under test talks to 127.0.0.1 only; keep proxies out of it.
    for (const char *proxy : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(proxy);
    // A failure is shown for two seconds, not five.
    qputenv("VQ_UPDATE_COUNTDOWN_S", "2");
    // The platform plugin is chosen when QApplication is constructed, so the variable has to be
    // set before that. With offscreen the tests need no display, and a value set by the user is
    // respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before the first widget is created. Qt takes its own options out of the
    // arguments, and GoogleTest then reads what is left.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
