#include "DownloadWindow.h"
#include "Staging.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include <signal.h>
#include <sys/prctl.h>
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

// unzip reports a full disk as 50, but not when a directory cannot be made.
constexpr int kUnzipDiskFull = 50;
constexpr qint64 kNearlyFull = qint64(1) << 20;

const QString kTracer = QStringLiteral("./quor-tracer");

// How long the download may receive nothing before the window says it waits.
constexpr qint64 kStallNoticeMs = 5000;

/*
  unzip in a process group of its own, so that ending it ends whatever it
  started, and with a parent-death signal, so that it does not write on into the
  staging directory after Update was killed.
*/
class UnzipProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != m_parent) // Update died before the signal was armed
            ::_exit(127);
    }

private:
    const pid_t m_parent = ::getpid();
};

void endProcessGroup(QProcess &process)
{
    if (process.state() != QProcess::NotRunning && process.processId() > 0)
        ::kill(-pid_t(process.processId()), SIGKILL);
}

bool isOutOfSpace(const QString &errorText)
{
    for (int code : {ENOSPC, EDQUOT})
        if (errorText == QString::fromLocal8Bit(std::strerror(code)))
            return true;
    return false;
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
            fail(writeFailure(*m_File));
            m_Reply->abort();
            return;
        }
        done += written;
    }
    m_MessageLabel->setText(QStringLiteral("Downloading ") + m_File->fileName());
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
        fail(writeFailure(*m_File));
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
        install(QStringLiteral("../") + archive);
    if (!m_Failure.isEmpty() && m_File)
        m_File->remove();

    finish();
    close();
}

void DownloadWindow::install(const QString &archive)
{
    m_MessageLabel->setText(QStringLiteral("Unpacking ") + archive);
    m_NoticeLabel->clear();
    m_ProgressBar->setRange(0, 0);

    // Nothing of the installation is touched before the archive has passed
    // unzip's own test and every entry name stays inside "..". "-UU" makes
    // unzip ignore Unicode-path fields: it unpacks under the stored names.
    const int tested = runUnzip({QStringLiteral("-tqq"), QStringLiteral("-UU"), QStringLiteral("-P"), QString(), archive});
    if (!m_Failure.isEmpty())
        return;
    const std::optional<QStringList> names = zipEntryNames(archive);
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

    // Beside the entries' destinations, so that moving them is a rename.
    QTemporaryDir staging(QStringLiteral("../.quor-update-XXXXXX"));
    if (!staging.isValid()) {
        const QString error = staging.errorString();
        fail(isOutOfSpace(error) ? QStringLiteral("not enough space to write ..")
                                 : QStringLiteral("cannot write ..: %1").arg(error));
        return;
    }
    // QTemporaryDir cannot remove directories unpacked read-only.
    staging.setAutoRemove(false);
    const auto removeStaging = qScopeGuard([&staging] { removeTree(staging.path()); });
    const QString unpacked = staging.filePath(QStringLiteral("new"));
    const QString backup = staging.filePath(QStringLiteral("old"));
    const int status = runUnzip({QStringLiteral("-qq"), QStringLiteral("-UU"), QStringLiteral("-o"), QStringLiteral("-P"),
                                 QString(), QStringLiteral("-d"), unpacked, archive});
    if (!m_Failure.isEmpty())
        return;
    if (status != 0) {
        if (status == kUnzipDiskFull || QStorageInfo(staging.path()).bytesAvailable() < kNearlyFull)
            fail(QStringLiteral("not enough space to write the files of ") + archive);
        else
            fail(QStringLiteral("unzip could not unpack %1 (status %2)").arg(archive).arg(status));
        return;
    }
    if (const QStringList links = escapingLinks(unpacked); !links.isEmpty()) {
        fail(QStringLiteral("the archive would write outside the installation: ") + links.first());
        return;
    }
    // The working directory may be reached through a link in "..": what the
    // archive holds for that link goes where the link leads, into the
    // directory whose ./quor-tracer is started afterwards.
    QStringList throughLinks;
    const QString here = QDir::current().canonicalPath();
    for (const QString &name : QDir(unpacked).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QFileInfo installed(QStringLiteral("../") + name);
        if (installed.isSymLink() && installed.canonicalFilePath() == here)
            throughLinks << name;
    }
    QString error;
    if (!QDir().mkdir(backup) || !moveIntoPlace(unpacked, QStringLiteral(".."), backup, &error, throughLinks)) {
        fail(error.isEmpty() ? QStringLiteral("cannot write ") + backup : error);
        return;
    }
    // From here on "old" is no longer needed to undo anything.
    QFile(staging.filePath(QStringLiteral("installed"))).open(QIODevice::WriteOnly);
}

int DownloadWindow::runUnzip(const QStringList &arguments)
{
    UnzipProcess unzip;
    // unzip asks on standard input when a disk is full; the null device answers no.
    unzip.setStandardInputFile(QProcess::nullDevice());
    unzip.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    connect(&unzip, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    unzip.start(QStringLiteral("unzip"), arguments);
    if (!unzip.waitForStarted(-1)) {
        fail(QStringLiteral("cannot run unzip: ") + unzip.errorString());
        return -1;
    }
    m_Unzip = &unzip;
    m_Wait = &loop;
    if (unzip.state() != QProcess::NotRunning)
        loop.exec();
    m_Wait = nullptr;
    m_Unzip = nullptr;

    if (unzip.state() != QProcess::NotRunning) { // the window was closed, or the application quits
        if (!m_Cancelled) {
            m_Cancelled = true;
            fail(QStringLiteral("the update was cancelled"));
        }
        endProcessGroup(unzip);
        unzip.waitForFinished(-1);
    }
    if (!m_Failure.isEmpty())
        return -1;
    if (unzip.exitStatus() != QProcess::NormalExit) {
        fail(QStringLiteral("unzip stopped: ") + unzip.errorString());
        return -1;
    }
    return unzip.exitCode();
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
    QProcess tracer;
    tracer.setProgram(kTracer);
    if (tracer.startDetached()) {
        m_ExitStatus = m_Failure.isEmpty() ? 0 : 1;
    } else {
        m_ExitStatus = 3;
        // QProcess keeps no reason for a failed detached start.
        const QFileInfo program(kTracer);
        const QString why = QString::fromLocal8Bit(std::strerror(!program.exists() ? ENOENT
                                                                 : program.isExecutable() ? ENOEXEC : EACCES));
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

        delete m_File;
        m_File = new QFile(QStringLiteral("../") + name, this);
        // Unbuffered: a write error (a full disk) is seen at the write that meets it.
        if (!m_File->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            fail(writeFailure(*m_File));
            return;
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
        if (m_Unzip)
            endProcessGroup(*m_Unzip);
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

QString DownloadWindow::writeFailure(const QFile &file) const
{
    if (isOutOfSpace(file.errorString()))
        return QStringLiteral("not enough space to write ") + file.fileName();
    return QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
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

int runUpdate(const QString &version)
{
    // One update at a time per installation. A lock left by a process that has
    // gone is taken over; a live one is never taken as stale.
    QLockFile lock(QStringLiteral("../quor-update.lock"));
    lock.setStaleLockTime(0);
    QString otherUpdate;
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, program;
        lock.getLockInfo(&pid, &host, &program);
        otherUpdate =
            QStringLiteral("another update is running in this directory (process %1 holds ../quor-update.lock)").arg(pid);
        std::fprintf(stderr, "Update: %s\n", qUtf8Printable(otherUpdate));
    } else if (lock.isLocked()) {
        // Holding the lock proves that no update is using them.
        for (const QString &line : removeStaleStaging(QStringLiteral("..")))
            std::fprintf(stderr, "Update: %s\n", qUtf8Printable(line));
    }

    DownloadWindow window(nullptr);
    if (otherUpdate.isEmpty())
        window.setVersion(version.toStdString());
    else
        window.refuse(otherUpdate.left(1).toUpper() + otherUpdate.mid(1), 4);
    window.show();
    QApplication::exec();
    return window.exitStatus();
}

} // namespace pelm
