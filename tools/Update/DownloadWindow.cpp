#include "DownloadWindow.h"
#include "Staging.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <vector>
#include <utility>

#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelm {

QString downloadServer()
{
    const QString server = qEnvironmentVariable("VQ_UPDATE_SERVER");
    return server.isEmpty() ? QStringLiteral(VQ_UPDATE_SERVER_DEFAULT) : server;
}

QString productName()
{
    const QString product = qEnvironmentVariable("VQ_UPDATE_PRODUCT_NAME");
    return product.isEmpty() ? QSysInfo::prettyProductName() : product;
}

int transferTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VQ_UPDATE_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : QNetworkRequest::DefaultTransferTimeoutConstant;
}

int failureCountdownS()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("VQ_UPDATE_COUNTDOWN_S", &ok);
    return ok && seconds >= 0 ? seconds : 5;
}

bool isValidVersion(const QString &version)
{
    constexpr int kMaxLength = 64;
    if (version.isEmpty() || version.size() > kMaxLength)
        return false;
    for (const QChar c : version) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                             || u == '-' || u == '_' || u == '+';
        if (!allowed)
            return false;
    }
    return true;
}

QString progressText(qint64 received, qint64 total)
{
    // One unit for both numbers, the largest that keeps the larger below 1000.
    const qint64 larger = qMax(received, total);
    if (larger < 1000)
        return total < 0 ? QStringLiteral("%1 B received").arg(received)
                         : QStringLiteral("%1 of %2 B").arg(received).arg(total);
    qint64 unit = 1000;
    const char *names[] = {"kB", "MB", "GB", "TB"};
    int name = 0;
    while (name < 3 && larger / unit >= 1000) {
        unit *= 1000;
        ++name;
    }
    // Tenths, rounded down: a download never looks complete before it is.
    const auto tenths = [unit](qint64 bytes) {
        const qint64 t = bytes / (unit / 10);
        return QStringLiteral("%1.%2").arg(t / 10).arg(t % 10);
    };
    return total < 0 ? QStringLiteral("%1 %2 received").arg(tenths(received), QLatin1String(names[name]))
                     : QStringLiteral("%1 of %2 %3").arg(tenths(received), tenths(total), QLatin1String(names[name]));
}

namespace {

// Bytes the reply may hold unread: the network cannot run ahead of the disk
// by more than this.
constexpr qint64 kReadBufferSize = qint64(4) << 20;

// unzip reports a full disk as 50, but not when a directory cannot be made,
// and also when a file cannot be created for any other reason.
constexpr int kUnzipDiskFull = 50;

const QString kTracer = QStringLiteral("./quor-tracer");
const QString kTracerName = QStringLiteral("quor-tracer");

// A lock untouched for this long is taken over, whatever host it names; its
// holder touches it far more often.
constexpr qint64 kLockStaleAfterS = 3600;
constexpr int kLockRefreshMs = 60000;

// How long the download may receive nothing before the window says it waits.
constexpr qint64 kStallNoticeMs = 5000;

/*
  Closes every descriptor from 3 up but `keep`; async-signal-safe. A forked
  child must hold nothing of Update's until its exec: a copy of the lock's
  descriptor keeps the lock's flock, so a child left waiting by a killed
  Update would lock out every later update.
*/
void closeInherited(int keep, int limit)
{
    const unsigned first = 3;
    if (keep >= int(first)) {
        if (keep > int(first) && ::close_range(first, unsigned(keep) - 1, 0) != 0)
            for (int fd = int(first); fd < keep; ++fd)
                ::close(fd);
        if (::close_range(unsigned(keep) + 1, ~0U, 0) != 0)
            for (int fd = keep + 1; fd < limit; ++fd)
                ::close(fd);
    } else if (::close_range(first, ~0U, 0) != 0) {
        for (int fd = int(first); fd < limit; ++fd)
            ::close(fd);
    }
}

int descriptorLimit()
{
    const long limit = ::sysconf(_SC_OPEN_MAX);
    return limit > 0 && limit < (1 << 20) ? int(limit) : (1 << 20);
}

/*
  Starts `program` with `arguments` in a process group of its own, its standard
  input the null device, its standard output and error Update's. The child
  arms its parent-death signal before anything else, leaves at once when Update
  is already gone, and closes every other descriptor before the exec, so that
  whenever Update is killed it neither writes on nor keeps the lock or a
  reader of Update's output waiting. The process id, or -errno of the fork or
  of the exec.
*/
pid_t startUnzip(const QString &program, const QStringList &arguments)
{
    QList<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        encoded << QFile::encodeName(argument);
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // For the tests only: the child stops itself just before its exec.
    const bool pause = qEnvironmentVariableIntValue("VQ_UPDATE_PAUSE_BEFORE_UNZIP") == 1;
    const int limit = descriptorLimit();
    const pid_t parent = ::getpid();

    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0)
        return -errno;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(null);
        return -error;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to the exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // Update died before the signal was armed
            ::_exit(127);
        if (null == STDIN_FILENO) // a dup2 onto itself would keep close-on-exec
            ::fcntl(null, F_SETFD, 0);
        else
            ::dup2(null, STDIN_FILENO);
        closeInherited(report[1], limit);
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (pause) {
            static const char said[] = "Update: paused unzip before its exec\n";
            ssize_t ignored = ::write(STDERR_FILENO, said, sizeof said - 1);
            (void)ignored;
            ::raise(SIGSTOP);
        }
        ::execv(argv[0], argv.data());
        const int error = errno;
        ssize_t ignored = ::write(report[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(null);
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return -forkError;
    }
    ::setpgid(child, child); // also here, so that ending the group never misses it
    int error = 0;
    ssize_t n;
    do
        n = ::read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n != sizeof error)
        return child;
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return -error;
}

bool isOutOfSpace(const QString &errorText)
{
    for (int code : {ENOSPC, EDQUOT})
        if (errorText == QString::fromLocal8Bit(std::strerror(code)))
            return true;
    return false;
}

// The parent of the working directory, absolute and without links: what ".."
// means to the system. Empty when there is none.
QString installationRoot()
{
    const QString here = QDir::current().canonicalPath();
    const QString root = QFileInfo(here).path();
    return here.isEmpty() || root == here ? QString() : root;
}

// Six letters or digits, for a name of one's own.
QString randomSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return suffix;
}

/*
  Starts `program` (no arguments, in the working directory) in a session of its
  own that Update does not wait for. 0, or the errno that kept it from running:
  the one of its exec, passed back through a pipe that the exec closes.
*/
int startDetached(const QByteArray &program)
{
    const int limit = descriptorLimit();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here to the exec.
        closeInherited(report[1], limit);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild > 0)
            ::_exit(0);
        if (grandchild == 0) {
            char *const argv[] = {const_cast<char *>(program.constData()), nullptr};
            ::execv(program.constData(), argv);
        }
        const int error = errno;
        ssize_t ignored = ::write(report[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t n;
    do
        n = ::read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (n != sizeof error)
        return 0;
    // execve() says EACCES for a directory; the user should hear what it is.
    struct stat target;
    if (error == EACCES && ::stat(program.constData(), &target) == 0 && S_ISDIR(target.st_mode))
        return EISDIR;
    return error;
}

// The reply's HTTP status when it is outside 200-299, else 0.
int errorStatus(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && (status.toInt() < 200 || status.toInt() > 299) ? status.toInt() : 0;
}

} // namespace

QString releaseArchiveName(const QString &product, const QString &version)
{
    const QString system = product.left(6);
    if (system == QLatin1String("Ubuntu"))
        return QStringLiteral("quor-") + version + QStringLiteral("-ubuntu.zip");
    if (system == QLatin1String("Fedora"))
        return QStringLiteral("quor-") + version + QStringLiteral("-fedora.zip");
    return {};
}

// The window is always top-level: the base gets no parent.
DownloadWindow::DownloadWindow(QWidget * /*parent*/)
    : QMainWindow(nullptr)
{
    setMinimumWidth(360);
    auto *layout = new QVBoxLayout;

    m_MessageLabel = new QLabel(QStringLiteral("Downloading ... "));
    m_MessageLabel->setWordWrap(true); // a failure's reason is longer than the window is wide
    m_NoticeLabel = new QLabel;
    m_ProgressBar = new QProgressBar;
    m_ProgressBar->setOrientation(Qt::Horizontal);

    layout->addWidget(m_NoticeLabel);
    layout->addWidget(m_ProgressBar);
    layout->addWidget(m_MessageLabel);

    auto *central = new QWidget;
    central->setLayout(layout);
    setCentralWidget(central);

    m_AccessManager = new QNetworkAccessManager(this);
    connect(m_AccessManager, &QNetworkAccessManager::finished, this, &DownloadWindow::ReplyFinishedSlot);

    QFile styleSheet(QStringLiteral(":/commonwidget.qss"));
    styleSheet.open(QFile::ReadOnly);
    setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    styleSheet.close();

    m_Timer = new QTimer(this);
    connect(m_Timer, &QTimer::timeout, this, &DownloadWindow::timerUpDate);
    m_Timer->start(1000);
}

void DownloadWindow::ReplyFinishedSlot(QNetworkReply *reply)
{
    if (reply->isOpen()) // an aborted reply is closed already
        reply->readAll();
    reply->deleteLater();
}

void DownloadWindow::onDownloadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    // The body of an error status is a page, not the archive: 100 % would mislead.
    if (m_Reply && errorStatus(*m_Reply) != 0)
        return;
    m_BytesTotal = bytesTotal;
    showProgress(bytesSent, bytesTotal);
}

void DownloadWindow::showProgress(qint64 done, qint64 total)
{
    if (total < 0) {
        m_ProgressBar->setRange(0, 0); // size unknown: busy indicator
        m_NoticeLabel->setText(progressText(done, -1));
        return;
    }
    // The bar counts in int: past 2 GiB both numbers are scaled down alike.
    int shift = 0;
    while ((total >> shift) > INT_MAX)
        ++shift;
    const qint64 value = done < 0 ? 0 : (done > total ? total : done);
    m_ProgressBar->setMaximum(static_cast<int>(total >> shift));
    m_ProgressBar->setValue(static_cast<int>(value >> shift));
    m_NoticeLabel->setText(progressText(value, total));
}

void DownloadWindow::onReadyRead()
{
    const QByteArray data = m_Reply->readAll();
    if (!m_Failure.isEmpty())
        return;
    if (!data.isEmpty())
        m_SinceData.restart();
    // A short write sets no error; the next attempt meets it (a full disk).
    for (qint64 done = 0; done < data.size();) {
        const qint64 written = m_File->write(data.constData() + done, data.size() - done);
        if (written <= 0) {
            fail(writeFailure(m_File->errorString()));
            m_Reply->abort();
            return;
        }
        done += written;
    }
    m_MessageLabel->setText(QStringLiteral("Downloading ") + m_ArchiveShown);
    // The bar follows what reached the disk, also between progress reports,
    // which Qt sends at most every 100 ms: a burst and then a stall would
    // otherwise leave the bar where it stood before the burst.
    if (errorStatus(*m_Reply) != 0)
        return;
    if (m_BytesTotal < 0) {
        const QVariant length = m_Reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            m_BytesTotal = length.toLongLong();
    }
    showProgress(m_File->pos(), m_BytesTotal);
}

void DownloadWindow::onfinished()
{
    // On disk before it may be renamed into place.
    const int flushError = m_File->isOpen() && ::fsync(m_File->handle()) != 0 ? errno : 0;
    m_File->close();
    m_ReplyFinished = true;

    // The URL asked for: after redirects the reply's own may be any other.
    const QString url = m_Request.url().toDisplayString();
    const int status = errorStatus(*m_Reply);
    const QNetworkReply::NetworkError error = m_Reply->error();
    const QVariant length = m_Reply->header(QNetworkRequest::ContentLengthHeader);
    // Errors of the network layer (a refused connection, a redirect loop) tell
    // more than the status of the last answer; a connection closed during the
    // body leaves that answer standing.
    const bool networkFailure = error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied
                                && error != QNetworkReply::RemoteHostClosedError
                                && error != QNetworkReply::OperationCanceledError;
    const auto failed = [&](const QString &why) { fail(QStringLiteral("download of %1 failed: %2").arg(url, why)); };
    if (m_File->error() != QFileDevice::NoError)
        fail(writeFailure(m_File->errorString()));
    else if (flushError != 0)
        fail(writeFailure(QString::fromLocal8Bit(std::strerror(flushError))));
    else if (error == QNetworkReply::OperationCanceledError && !m_Cancelled)
        // The transfer timeout is the only abort that is not ours.
        failed(QStringLiteral("no data from the server for %1 s").arg(transferTimeoutMs() / 1000.0));
    else if (status == 0 && length.isValid() && m_File->size() != length.toLongLong())
        failed(QStringLiteral("received %1 of %2 bytes").arg(m_File->size()).arg(length.toLongLong()));
    else if (networkFailure)
        failed(m_Reply->errorString());
    else if (status != 0)
        failed(QStringLiteral("the server answered %1 %2")
                   .arg(status)
                   .arg(m_Reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    else if (error != QNetworkReply::NoError)
        failed(m_Reply->errorString());
    else if (m_File->size() == 0)
        failed(QStringLiteral("the server sent no data"));
}

void DownloadWindow::timerUpDate()
{
    // Qt never re-enters a timer's handler; the stage also guards against the
    // nested event loops below starting the sequence a second time.
    m_Timer->stop();
    if (m_Stage != Stage::Waiting)
        return;
    m_Stage = Stage::Running;

    const QString version = QString::fromStdString(m_version);
    const QString product = productName();
    const QString archive = releaseArchiveName(product, version);
    if (!isValidVersion(version))
        fail(QStringLiteral("not a version: \"%1\"").arg(version));
    else if (archive.isEmpty())
        fail(QStringLiteral("no release archive for this system (%1)").arg(product));
    else
        Download({QStringLiteral("http://") + downloadServer() + QStringLiteral("/QUOR/") + archive});

    if (m_Failure.isEmpty())
        install(m_File->fileName());
    // Only the download's own temporary file: the archive's name is reached
    // by a rename once the update has succeeded.
    if (!m_Failure.isEmpty() && m_File)
        m_File->remove();

    finish();
    close();
}

void DownloadWindow::install(const QString &archive)
{
    m_MessageLabel->setText(QStringLiteral("Unpacking ") + m_ArchiveShown);
    m_NoticeLabel->clear();
    m_ProgressBar->setRange(0, 0);

    // Nothing of the installation is touched before the archive has passed
    // unzip's own test and every entry name stays inside "..". "-UU" makes
    // unzip ignore Unicode-path fields: it unpacks under the stored names.
    const int tested = runUnzip({QStringLiteral("-tqq"), QStringLiteral("-UU"), QStringLiteral("-P"), QString(), archive});
    if (!m_Failure.isEmpty())
        return;
    QList<QByteArray> stored;
    const std::optional<QStringList> names = zipEntryNames(archive, &stored);
    if (tested != 0 || !names) {
        fail(QStringLiteral("the archive is damaged"));
        return;
    }
    for (const QString &name : *names) {
        if (entryEscapes(name)) {
            fail(QStringLiteral("the archive would write outside the installation: ") + name);
            return;
        }
    }

    // Every path from here on is absolute and fixed: a relative one would
    // follow the working directory if it were ever moved.
    const QString root = installationRoot();
    const QString here = QDir::current().canonicalPath();
    if (root.isEmpty() || QFileInfo(here).path() != root) {
        fail(QStringLiteral("cannot find the directory Update runs in"));
        return;
    }
    // What unzip would fail to create however much room there is.
    if (const std::optional<QByteArray> name = nameTooLong(root + QStringLiteral("/.quor-update-XXXXXX/new"), stored)) {
        fail(QStringLiteral("the archive holds a name too long for this file system: ") + QString::fromUtf8(*name));
        return;
    }
    // A disk that runs short of room or of inodes while the files are staged
    // is told as such; any other write error names the staging directory.
    const auto failWriting = [&](int error, const QString &shown, const QString &reason) {
        switch (diskShortage(root, error)) {
        case Shortage::Inodes:
            fail(QStringLiteral("no free inodes left to write the files of ") + m_ArchiveShown);
            break;
        case Shortage::Space:
            fail(QStringLiteral("not enough space to write the files of ") + m_ArchiveShown);
            break;
        case Shortage::None:
            fail(QStringLiteral("cannot write %1: %2").arg(shown, reason));
            break;
        }
    };
    // Beside the entries' destinations, so that moving them is a rename.
    QTemporaryDir staging(root + QStringLiteral("/.quor-update-XXXXXX"));
    if (!staging.isValid()) {
        const QString error = staging.errorString();
        failWriting(isOutOfSpace(error) ? ENOSPC : 0, QStringLiteral(".."), error);
        return;
    }
    const QString stagingShown = QStringLiteral("../") + QFileInfo(staging.path()).fileName();
    // QTemporaryDir cannot remove directories unpacked read-only.
    staging.setAutoRemove(false);
    bool keepStaging = false;
    const auto removeStaging = qScopeGuard([&] {
        if (!keepStaging)
            retireStaging(staging.path());
    });
    const QString unpacked = staging.filePath(QStringLiteral("new"));
    const QString backup = staging.filePath(QStringLiteral("old"));
    const int status = runUnzip({QStringLiteral("-qq"), QStringLiteral("-UU"), QStringLiteral("-o"), QStringLiteral("-P"),
                                 QString(), QStringLiteral("-d"), unpacked, archive});
    if (!m_Failure.isEmpty())
        return;
    if (status != 0) {
        if (diskShortage(staging.path(), status == kUnzipDiskFull ? ENOSPC : 0) == Shortage::None)
            fail(QStringLiteral("unzip could not unpack %1 (status %2)").arg(m_ArchiveShown).arg(status));
        else
            failWriting(ENOSPC, stagingShown, QString());
        return;
    }
    // Checked whole or refused: what cannot be listed is not skipped.
    QString error;
    const std::optional<TreeListing> listing = openTree(unpacked, &error);
    if (!listing) {
        fail(QStringLiteral("the archive cannot be checked: ") + error);
        return;
    }
    if (const QStringList links = escapingLinks(unpacked, listing->links); !links.isEmpty()) {
        fail(QStringLiteral("the archive would write outside the installation: ") + links.first());
        return;
    }

    // The archive's entry for the working directory: under its name, or under
    // that of a link at the top of ".." that leads to it (app -> app-1.1), in
    // which case it goes where the link leads.
    const QString hereName = QFileInfo(here).fileName();
    const QStringList top = QDir(unpacked).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name);
    // Update's own names in "..": a staging directory brought in would be
    // acted on by the next run's recovery, a lock would keep later runs out.
    static const QRegularExpression reserved(QStringLiteral("^(\\.quor-update-|\\.quor-download-|quor-update\\.lock)"));
    for (const QString &name : top) {
        if (reserved.match(name).hasMatch()) {
            fail(QStringLiteral("the archive holds %1, a name Update keeps for itself beside the installation").arg(name));
            return;
        }
    }
    QMap<QString, QString> aliases;
    QStringList appEntries;
    for (const QString &name : top) {
        const QFileInfo installed(root + QLatin1Char('/') + name);
        if (name == hereName) {
            appEntries << name;
        } else if (installed.isSymLink() && installed.canonicalFilePath() == here) {
            appEntries << name;
            aliases.insert(name, hereName);
        }
    }
    if (appEntries.isEmpty()) {
        fail(QStringLiteral("the archive holds %1, not %2/, the directory Update runs in")
                 .arg(top.isEmpty() ? QStringLiteral("nothing") : top.join(QStringLiteral(", ")), hereName));
        return;
    }
    std::optional<QString> tracerEntry;
    for (const QString &name : appEntries) {
        struct stat entry {};
        if (::lstat(QFile::encodeName(unpacked + QLatin1Char('/') + name).constData(), &entry) != 0) {
            fail(QStringLiteral("the archive cannot be checked: cannot read %1: %2")
                     .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        if (!S_ISDIR(entry.st_mode)) {
            fail(QStringLiteral("the archive would replace the application directory ../%1 by %2")
                     .arg(name, S_ISLNK(entry.st_mode) ? QStringLiteral("a link") : QStringLiteral("a file")));
            return;
        }
        if (QFileInfo::exists(unpacked + QLatin1Char('/') + name + QLatin1Char('/') + kTracerName)
            || QFileInfo(unpacked + QLatin1Char('/') + name + QLatin1Char('/') + kTracerName).isSymLink()) {
            if (tracerEntry) {
                fail(QStringLiteral("the archive holds the application directory twice: %1/ and %2/").arg(*tracerEntry, name));
                return;
            }
            tracerEntry = name;
        }
    }
    // What must be the working directory's tracer once the files are in place.
    struct stat expected;
    if (tracerEntry) {
        const QString staged = unpacked + QLatin1Char('/') + *tracerEntry + QLatin1Char('/') + kTracerName;
        if (::lstat(QFile::encodeName(staged).constData(), &expected) != 0 || !S_ISREG(expected.st_mode)
            || !(expected.st_mode & S_IXUSR)) {
            fail(QStringLiteral("the archive's %1/%2 is not an executable file").arg(*tracerEntry, kTracerName));
            return;
        }
    } else {
        struct stat target;
        const QByteArray installed = QFile::encodeName(here + QLatin1Char('/') + kTracerName);
        if (::lstat(installed.constData(), &expected) != 0 || ::stat(installed.constData(), &target) != 0
            || !S_ISREG(target.st_mode) || !(target.st_mode & S_IXUSR)) {
            fail(QStringLiteral("the archive brings no %1 and the installed one is not an executable file").arg(kTracerName));
            return;
        }
    }

    std::optional<MovePlan> plan = planMove(unpacked, root, aliases, listing->opened, &error);
    if (!plan) {
        fail(error);
        return;
    }
    plan->archiveTemporary = QFileInfo(archive).fileName();
    plan->archive = m_ArchiveName;
    // Before the first rename: the files on disk, then the journal that lets
    // the next run finish or undo a move that was interrupted.
    // Planning opened installed directories left closed to be merged into;
    // undoing the plan (no rename done yet) closes them again.
    if (::mkdir(encodedName(backup).constData(), 0700) != 0 || !flushTree(unpacked, *listing)
        || !flushDirectory(staging.path())) {
        const int writeError = errno;
        rollBack(*plan, unpacked, root, backup);
        failWriting(writeError, stagingShown, QString::fromLocal8Bit(std::strerror(writeError)));
        return;
    }
    if (!writeJournal(staging.path(), *plan, &error)) {
        const int writeError = errno;
        rollBack(*plan, unpacked, root, backup);
        failWriting(writeError, stagingShown + QStringLiteral("/journal"), QString::fromLocal8Bit(std::strerror(writeError)));
        return;
    }
    // A journal that an earlier run had to keep describes the installation as
    // it was before this move, which undoing it would now mix with this one.
    for (const QString &line : dropKeptJournals(QStringLiteral(".."), staging.path()))
        std::fprintf(stderr, "Update: %s\n", qUtf8Printable(line));

    bool pauseOk = false;
    const int pauseAfter = qEnvironmentVariableIntValue("VQ_UPDATE_PAUSE_AFTER_RENAME", &pauseOk);
    const auto afterRename = [&](int renames) {
        // For the tests only: a still point between two renames, to be killed at.
        if (pauseOk && renames == pauseAfter) {
            std::fprintf(stderr, "Update: paused after rename %d\n", renames);
            std::fflush(stderr);
            ::raise(SIGSTOP);
        }
    };
    const auto undo = [&](const QString &reason) {
        QStringList left;
        const int undoError = rollBack(*plan, unpacked, root, backup, &left);
        if (undoError != 0) {
            keepStaging = true;
            fail(QStringLiteral("%1; the files it replaced could not all be put back (%2) and are kept in %3, "
                                "where the next run puts them back")
                     .arg(reason, QString::fromLocal8Bit(std::strerror(undoError)), stagingShown));
        } else if (!left.isEmpty()) {
            keepStaging = true;
            fail(QStringLiteral("%1; %2 changed meanwhile, and the files it replaced there are kept in %3/old")
                     .arg(reason, left.join(QStringLiteral(", ")), stagingShown));
        } else {
            fail(reason);
        }
    };
    if (!performMove(*plan, unpacked, root, backup, QStringLiteral(".."), &error, afterRename)) {
        undo(error);
        return;
    }
    struct stat now;
    const QByteArray tracer = QFile::encodeName(here + QLatin1Char('/') + kTracerName);
    if (::lstat(tracer.constData(), &now) != 0 || now.st_dev != expected.st_dev || now.st_ino != expected.st_ino) {
        undo(QStringLiteral("the update would not leave the archive's %1 in ../%2").arg(kTracerName, hereName));
        return;
    }
    const int stepRenames = int(plan->steps.size()) + int(std::count_if(plan->steps.begin(), plan->steps.end(),
                                                                        [](const MoveStep &step) { return step.backup >= 0; }));
    int renames = stepRenames;
    if (const int finishError = finishMove(*plan, root, &renames)) {
        undo(QStringLiteral("cannot replace %1: %2").arg(m_ArchiveShown, QString::fromLocal8Bit(std::strerror(finishError))));
        return;
    }
    if (renames > stepRenames) // the archive's
        afterRename(renames);
    QStringList touched{root};
    for (const MoveStep &step : plan->steps)
        touched << QFileInfo(root + QLatin1Char('/') + step.target).path();
    touched.removeDuplicates();
    for (const QString &directory : std::as_const(touched))
        flushDirectory(directory);
    // From here on "old" is no longer needed to undo anything.
    QFile(staging.filePath(QStringLiteral("installed"))).open(QIODevice::WriteOnly);
    flushDirectory(staging.path());
}

int DownloadWindow::runUnzip(const QStringList &arguments)
{
    // Never the working directory's "unzip", which an exec of the bare name would run.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    const pid_t pid = program.isEmpty() ? -ENOENT : startUnzip(program, arguments);
    if (pid < 0) {
        fail(QStringLiteral("cannot run unzip: ") + QString::fromLocal8Bit(std::strerror(int(-pid))));
        return -1;
    }
    // The window keeps repainting and can be closed while unzip works.
    int status = 0;
    bool ended = false;
    QEventLoop loop;
    QTimer watch;
    connect(&watch, &QTimer::timeout, &loop, [&] {
        pid_t got;
        while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (got != 0) {
            if (got < 0) // not ours to wait for: no status to trust
                status = 255 << 8;
            ended = true;
            loop.quit();
        }
    });
    watch.start(20);
    m_UnzipPid = pid;
    m_Wait = &loop;
    loop.exec();
    m_Wait = nullptr;
    m_UnzipPid = 0;

    if (!ended) { // the window was closed, or the application quits
        if (!m_Cancelled) {
            m_Cancelled = true;
            fail(QStringLiteral("the update was cancelled"));
        }
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!m_Failure.isEmpty())
        return -1;
    if (!WIFEXITED(status)) {
        fail(QStringLiteral("unzip stopped: ") + QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
        return -1;
    }
    return WEXITSTATUS(status);
}

void DownloadWindow::countDown(const QString &text)
{
    m_Stage = Stage::Countdown;
    for (int seconds = failureCountdownS(); seconds > 0 && !m_Cancelled; --seconds) {
        m_NoticeLabel->setText(text.arg(seconds));
        QEventLoop second;
        m_Wait = &second;
        QTimer::singleShot(1000, &second, &QEventLoop::quit);
        second.exec();
        m_Wait = nullptr;
    }
}

void DownloadWindow::finish()
{
    if (!m_Failure.isEmpty() && !m_Cancelled)
        countDown(QStringLiteral("Starting the installed version in %1 s"));

    // Even after a failure: the installed version must keep running.
    if (const int error = startDetached(QFile::encodeName(kTracer)); error == 0) {
        m_ExitStatus = m_Failure.isEmpty() ? 0 : 1;
    } else {
        m_ExitStatus = 3;
        const QString why = QString::fromLocal8Bit(std::strerror(error));
        const QString message = QStringLiteral("Cannot start %1: %2").arg(kTracer, why);
        showMessage(message);
        std::fprintf(stderr, "Update: %s\n", qUtf8Printable(message));
        if (!m_Cancelled)
            countDown(QStringLiteral("Closing in %1 s"));
    }
    m_Stage = Stage::Done;
}

void DownloadWindow::setVersion(std::string version)
{
    m_version = std::move(version);
}

void DownloadWindow::Download(QStringList list)
{
    for (const QString &address : std::as_const(list)) {
        const QUrl url(address, QUrl::TolerantMode);
        const QString name = QFileInfo(url.path(QUrl::FullyDecoded)).fileName();
        const QString root = installationRoot();
        m_ArchiveName = name;
        m_ArchiveShown = QStringLiteral("../") + name;
        if (root.isEmpty()) {
            fail(QStringLiteral("cannot find the directory Update runs in"));
            return;
        }

        // The archive's name is taken by a rename, which cannot replace a directory.
        if (QFileInfo(root + QLatin1Char('/') + name).isDir() && !QFileInfo(root + QLatin1Char('/') + name).isSymLink()) {
            fail(QStringLiteral("cannot write %1: %2").arg(m_ArchiveShown, QString::fromLocal8Bit(std::strerror(EISDIR))));
            return;
        }
        delete m_File;
        m_File = nullptr;
        // A name of its own beside the archive; unbuffered, so that a write
        // error (a full disk) is seen at the write that meets it.
        for (int attempt = 0; attempt < 100 && !m_File; ++attempt) {
            auto *file = new QFile(root + QStringLiteral("/.quor-download-") + randomSuffix(), this);
            if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
                m_File = file;
            } else if (!file->exists() || attempt == 99) {
                fail(writeFailure(file->errorString()));
                delete file;
                return;
            } else {
                delete file;
            }
        }

        m_ReplyFinished = false;
        m_BytesTotal = -1;
        m_Request.setUrl(url);
        m_Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // The archive is compressed already; unencoded, its size must equal
        // Content-Length, which onfinished() checks because Qt can report a
        // body cut short by the server as complete.
        m_Request.setRawHeader("Accept-Encoding", "identity");
        m_Request.setTransferTimeout(transferTimeoutMs());
        m_Reply = m_AccessManager->get(m_Request);
        m_Reply->setReadBufferSize(kReadBufferSize);
        connect(m_Reply, &QNetworkReply::downloadProgress, this, &DownloadWindow::onDownloadProgress);
        connect(m_Reply, &QNetworkReply::finished, this, &DownloadWindow::onfinished);
        connect(m_Reply, &QNetworkReply::readyRead, this, &DownloadWindow::onReadyRead);

        // A stall is told as such, not left to look like a frozen bar.
        m_SinceData.start();
        QTimer stallWatch;
        connect(&stallWatch, &QTimer::timeout, this, [this] {
            const qint64 quiet = m_SinceData.elapsed();
            if (quiet >= kStallNoticeMs && m_Failure.isEmpty())
                m_NoticeLabel->setText(QStringLiteral("waiting for the server (%1 s)").arg(quiet / 1000));
        });
        stallWatch.start(200);

        QEventLoop loop;
        connect(m_AccessManager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
        m_Wait = &loop;
        loop.exec();
        m_Wait = nullptr;
        stallWatch.stop();

        // The loop also ends when the application quits; the download is then abandoned.
        if (!m_ReplyFinished) {
            if (!m_Cancelled) {
                m_Cancelled = true;
                fail(QStringLiteral("the update was cancelled"));
            }
            m_Reply->abort();
        }
        m_Reply = nullptr;

        if (!m_Failure.isEmpty()) {
            m_File->remove();
            return;
        }
    }
}

void DownloadWindow::refuse(const QString &reason, int exitStatus)
{
    m_Timer->stop();
    m_Stage = Stage::Countdown;
    m_ExitStatus = exitStatus;
    showMessage(reason);
    QTimer::singleShot(0, this, [this] {
        countDown(QStringLiteral("Closing in %1 s"));
        m_Stage = Stage::Done;
        close();
    });
}

void DownloadWindow::showEvent(QShowEvent * /*event*/)
{
}

void DownloadWindow::closeEvent(QCloseEvent *event)
{
    // Closing is the user's cancel at every stage but the last.
    switch (m_Stage) {
    case Stage::Waiting:
        m_Timer->stop();
        m_Cancelled = true;
        fail(QStringLiteral("the update was cancelled"));
        finish();
        break;
    case Stage::Running:
        m_Cancelled = true;
        fail(QStringLiteral("the update was cancelled"));
        if (m_Reply)
            m_Reply->abort();
        if (m_UnzipPid > 0)
            ::kill(-pid_t(m_UnzipPid), SIGKILL);
        break;
    case Stage::Countdown:
        m_Cancelled = true;
        if (m_Wait)
            m_Wait->quit();
        break;
    case Stage::Done:
        break;
    }
    event->accept();
}

QString DownloadWindow::writeFailure(const QString &reason) const
{
    // The file written is the download's temporary one; the user knows the archive.
    if (isOutOfSpace(reason))
        return QStringLiteral("not enough space to write ") + m_ArchiveShown;
    return QStringLiteral("cannot write %1: %2").arg(m_ArchiveShown, reason);
}

void DownloadWindow::showMessage(const QString &text)
{
    m_MessageLabel->setText(text);
    // Taller, so that every wrapped line of the reason shows.
    const int missing = m_MessageLabel->heightForWidth(m_MessageLabel->width()) - m_MessageLabel->height();
    if (missing > 0 && isVisible())
        resize(width(), height() + missing);
}

void DownloadWindow::fail(const QString &reason)
{
    if (!m_Failure.isEmpty())
        return;
    m_Failure = reason;
    showMessage(QStringLiteral("Update failed: ") + reason);
    if (m_ProgressBar->maximum() == 0) // stop the busy indicator
        m_ProgressBar->setRange(0, 1);
    std::fprintf(stderr, "Update failed: %s\n", qUtf8Printable(reason));
}

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// "maj:min" as the kernel prints a device in /proc/locks and /proc/self/mountinfo.
QByteArray deviceName(unsigned major, unsigned minor)
{
    return QStringLiteral("%1:%2").arg(major, 2, 16, QLatin1Char('0')).arg(minor, 2, 16, QLatin1Char('0')).toLatin1();
}

/*
  The device by which /proc/locks names the file open as `fd`: its file
  system's, from the mount that mountinfo lists for the descriptor. stat()
  gives another on overlayfs (the layer's) and btrfs (the subvolume's). Empty
  when it cannot be told.
*/
QByteArray lockTableDevice(int fd)
{
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    if (!info.open(QIODevice::ReadOnly))
        return {};
    QByteArray mount;
    for (const QByteArray &line : info.readAll().split('\n'))
        if (line.startsWith("mnt_id:"))
            mount = line.mid(7).trimmed();
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (mount.isEmpty() || !mounts.open(QIODevice::ReadOnly))
        return {};
    // "36 35 0:42 / /mnt rw - overlay overlay rw,...": id, parent, major:minor (decimal).
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[0] != mount)
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        bool majorOk = false, minorOk = false;
        const unsigned major = numbers.value(0).toUInt(&majorOk), minor = numbers.value(1).toUInt(&minorOk);
        return numbers.size() == 2 && majorOk && minorOk ? deviceName(major, minor) : QByteArray();
    }
    return {};
}

/*
  Whether /proc/locks shows an flock on the file open as `fd` placed by
  process `pid`. The kernel names the process that placed it even after that
  process has ended, while a copy of its descriptor inherited by a child keeps
  the lock held. Inside a PID namespace it leaves out a lock whose process has
  ended: then this is false.
*/
bool flockPlacedBy(int fd, const struct stat &file, qint64 pid)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray inode = QByteArray::number(quint64(file.st_ino));
    const QByteArray devices[] = {lockTableDevice(fd), deviceName(major(file.st_dev), minor(file.st_dev))};
    // "1: FLOCK  ADVISORY  WRITE 14945 fe:00:10955503 0 EOF"; a waiter has "->" after the number.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[4].toLongLong() != pid)
            continue;
        const int end = fields[5].lastIndexOf(':');
        if (end > 0 && fields[5].mid(end + 1) == inode
            && std::any_of(std::begin(devices), std::end(devices),
                           [&](const QByteArray &device) { return !device.isEmpty() && fields[5].left(end) == device; }))
            return true;
    }
    return false;
}

/*
  The update lock "../quor-update.lock", in QLockFile's words ("<pid>\n<program>\n
  <host>\n"). It is made under a name of its own, written, locked with flock()
  and then linked into place, so that it never exists empty or unlocked. It is
  taken over when it is empty or unparsable, when it has not been touched for
  kLockStaleAfterS whatever host it names, or when it names this host and its
  process is gone; never while an updater on this host holds it locked, except
  where the kernel shows that the lock's flock was placed by the process it
  names, which has ended: then only a child of that dead updater, stopped
  before its exec, still holds a copy of its descriptor. A lock is removed only
  while it is still the file judged, under an flock of its directory that
  every taker holds for that check and the removal. The holder touches it
  every kLockRefreshMs. What is not a lock Update made, or a stale one that
  cannot be removed, is a failure with its reason: no update runs unlocked.
*/
class UpdateLock
{
public:
    enum class Result { Taken, Held, Failed };

    ~UpdateLock()
    {
        if (m_fd < 0)
            return;
        struct stat ours, there;
        if (::fstat(m_fd, &ours) == 0 && ::lstat(m_path.constData(), &there) == 0 && ours.st_ino == there.st_ino
            && ours.st_dev == there.st_dev)
            ::unlink(m_path.constData());
        ::close(m_fd);
    }

    // `error` gets why the lock cannot be used, in words that follow "cannot use ../quor-update.lock: ".
    Result take(const QString &path, qint64 *holderPid, QString *holderHost, QString *error)
    {
        m_path = QFile::encodeName(path);
        const QString host = QSysInfo::machineHostName();
        const QByteArray content = QByteArray::number(QCoreApplication::applicationPid()) + "\nUpdate\n" + host.toUtf8() + '\n';
        constexpr int kAttempts = 20;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            QByteArray temporary = m_path + ".XXXXXX";
            const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
            if (fd < 0) {
                *error = QStringLiteral("cannot create it: ") + errorText(errno);
                return Result::Failed;
            }
            ::fchmod(fd, 0644);
            const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
            const int writeError = errno;
            const bool locked = written && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            const int lockError = errno;
            const int linked = locked ? ::link(temporary.constData(), m_path.constData()) : -1;
            const int linkError = errno;
            ::unlink(temporary.constData());
            if (linked == 0) {
                m_fd = fd;
                return Result::Taken;
            }
            ::close(fd);
            if (!written) {
                *error = QStringLiteral("cannot write it: ") + errorText(writeError == 0 ? EIO : writeError);
                return Result::Failed;
            }
            if (!locked) {
                *error = QStringLiteral("cannot lock it: ") + errorText(lockError);
                return Result::Failed;
            }
            if (linkError != EEXIST) {
                *error = QStringLiteral("cannot create it: ") + errorText(linkError);
                return Result::Failed;
            }

            struct stat status;
            if (::lstat(m_path.constData(), &status) != 0) {
                if (errno == ENOENT)
                    continue; // its holder has just let it go
                *error = QStringLiteral("cannot examine it: ") + errorText(errno);
                return Result::Failed;
            }
            if (!S_ISREG(status.st_mode)) {
                *error = S_ISLNK(status.st_mode) ? QStringLiteral("it is a symbolic link, not a lock that Update made (remove it)")
                         : S_ISDIR(status.st_mode) ? QStringLiteral("it is a directory, not a lock (remove it)")
                                                   : QStringLiteral("it is not a regular file (remove it)");
                return Result::Failed;
            }
            const int other = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (other < 0) {
                if (errno == ENOENT)
                    continue;
                *error = QStringLiteral("cannot read it: ") + errorText(errno) + ownerNote(status);
                return Result::Failed;
            }
            const auto closeOther = qScopeGuard([other] { ::close(other); });
            struct stat opened;
            if (::fstat(other, &opened) != 0 || opened.st_ino != status.st_ino || opened.st_dev != status.st_dev)
                continue; // replaced in between: judge the new one
            char buffer[4096];
            const ssize_t n = ::read(other, buffer, sizeof buffer);
            const QList<QByteArray> lines = QByteArray(buffer, n > 0 ? int(n) : 0).split('\n');
            bool parsed = false;
            const qint64 pid = lines.value(0).toLongLong(&parsed);
            // The host line may be empty: a host without a name writes it so.
            parsed = parsed && pid > 0 && lines.size() >= 3;
            const QString named = parsed ? QString::fromUtf8(lines[2]) : QString();
            bool held = false; // by an updater on this host, or a child of one
            if (::flock(other, LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK) {
                    *error = QStringLiteral("cannot lock it: ") + errorText(errno);
                    return Result::Failed;
                }
                held = true;
            }
            const bool gone = parsed && named == host && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
            const bool old = QDateTime::currentSecsSinceEpoch() - qint64(opened.st_mtime) > kLockStaleAfterS;
            const bool orphaned = held && gone && flockPlacedBy(other, opened, pid);
            if ((!held && (!parsed || old || gone)) || orphaned) {
                const QString stale = orphaned ? QStringLiteral("process %1 has ended; a process it started still holds it").arg(pid)
                                      : !parsed ? QStringLiteral("it names no updater")
                                      : gone    ? QStringLiteral("process %1, which made it, has ended").arg(pid)
                                                : QStringLiteral("untouched for an hour");
                bool directoryFailed = false;
                const int removeError = removeIfStill(opened, orphaned, &directoryFailed);
                if (removeError == EWOULDBLOCK && !directoryFailed) // another taker holds the directory
                    return heldBy(parsed ? pid : 0, named, holderPid, holderHost);
                if (removeError != 0) {
                    *error = QStringLiteral("it is stale (%1) but cannot be removed: %2")
                                 .arg(stale, directoryFailed ? QStringLiteral(".. cannot be locked: ") + errorText(removeError)
                                                             : errorText(removeError) + removalNote(opened, removeError));
                    return Result::Failed;
                }
                continue;
            }
            if (!parsed && attempt < kAttempts - 1) { // being taken over by another updater: look again
                QThread::msleep(50);
                continue;
            }
            // Locked all along whatever it says: no update may run beside it.
            return heldBy(parsed ? pid : 0, named, holderPid, holderHost);
        }
        // Taken and let go by others all along: updates are running.
        return heldBy(0, QString(), holderPid, holderHost);
    }

    void refresh()
    {
        if (m_fd >= 0)
            ::futimens(m_fd, nullptr);
    }

private:
    static Result heldBy(qint64 pid, const QString &host, qint64 *holderPid, QString *holderHost)
    {
        *holderPid = pid;
        *holderHost = host;
        return Result::Held;
    }

    QByteArray directory() const
    {
        const int slash = m_path.lastIndexOf('/');
        return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : m_path.left(slash);
    }

    /*
      Unlinks the lock when it is still the file `judged`, under the directory's
      flock, so that two takers never both remove what one of them has just
      linked: 0 or the unlink's errno. Without that flock the judged file's own
      flock, held by the taker, serialises the takers; a file a dead updater's
      child holds (`orphaned`) has no other, and is then left: EWOULDBLOCK when
      another taker keeps the directory locked, or why the directory cannot be
      locked, with `directoryFailed` set.
    */
    int removeIfStill(const struct stat &judged, bool orphaned, bool *directoryFailed) const
    {
        *directoryFailed = false;
        const int dir = ::open(directory().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int lockError = dir < 0 ? errno : EWOULDBLOCK;
        for (int wait = 0; dir >= 0 && wait < 200 && lockError == EWOULDBLOCK; ++wait) {
            lockError = ::flock(dir, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
            if (lockError == EWOULDBLOCK)
                QThread::msleep(10);
        }
        const auto closeDir = qScopeGuard([dir] {
            if (dir >= 0)
                ::close(dir);
        });
        if (lockError != 0 && orphaned) {
            *directoryFailed = lockError != EWOULDBLOCK;
            return lockError;
        }
        struct stat there;
        if (::lstat(m_path.constData(), &there) != 0 || there.st_ino != judged.st_ino || there.st_dev != judged.st_dev)
            return 0;
        if (::unlink(m_path.constData()) != 0 && errno != ENOENT)
            return errno;
        return 0;
    }

    // Why a lock of another user could not be read or removed, after its reason.
    QString ownerNote(const struct stat &lock) const
    {
        return lock.st_uid != ::geteuid() ? QStringLiteral(" (it belongs to another user)") : QString();
    }

    QString removalNote(const struct stat &lock, int error) const
    {
        struct stat dir;
        if ((error != EPERM && error != EACCES) || ::stat(directory().constData(), &dir) != 0)
            return QString();
        if ((dir.st_mode & S_ISVTX) && lock.st_uid != ::geteuid() && dir.st_uid != ::geteuid())
            return QStringLiteral(" (it belongs to another user, and .. is sticky: only its owner may remove it)");
        if (::access(directory().constData(), W_OK) != 0)
            return QStringLiteral(" (.. is not writable)");
        return QString();
    }

    int m_fd = -1;
    QByteArray m_path;
};

} // namespace

int runUpdate(const QString &version)
{
    // One update at a time per installation.
    UpdateLock lock;
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&lock] { lock.refresh(); });
    qint64 pid = 0;
    int status = 4;
    QString host, error, refusal;
    const QString root = installationRoot();
    switch (lock.take((root.isEmpty() ? QStringLiteral("..") : root) + QStringLiteral("/quor-update.lock"), &pid, &host,
                      &error)) {
    case UpdateLock::Result::Held:
        refusal = pid > 0 ? QStringLiteral("another update is running in this directory (process %1%2 holds ../quor-update.lock)")
                                    .arg(pid)
                                    .arg(host == QSysInfo::machineHostName() || host.isEmpty() ? QString()
                                                                                                : QStringLiteral(" on ") + host)
                              : QStringLiteral("another update is running in this directory (it holds ../quor-update.lock)");
        std::fprintf(stderr, "Update: %s\n", qUtf8Printable(refusal));
        break;
    case UpdateLock::Result::Taken:
        refresh.start(kLockRefreshMs);
        // Holding the lock proves that no update is using them.
        for (const QString &line : removeStaleStaging(QStringLiteral("..")))
            std::fprintf(stderr, "Update: %s\n", qUtf8Printable(line));
        break;
    case UpdateLock::Result::Failed:
        // Nothing is moved without the lock: the run ends as a second
        // updater's would, and says what keeps the lock from being used.
        refusal = QStringLiteral("cannot use ../quor-update.lock: ") + error;
        status = 5;
        std::fprintf(stderr, "Update: %s\n", qUtf8Printable(refusal));
        break;
    }

    DownloadWindow window(nullptr);
    if (refusal.isEmpty())
        window.setVersion(version.toStdString());
    else
        window.refuse(refusal.left(1).toUpper() + refusal.mid(1), status);
    window.show();
    QApplication::exec();
    return window.exitStatus();
}

} // namespace pelm
