#include "DownloadWindow.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProgressBar>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <climits>
#include <cstdio>
#include <utility>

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
    auto *spacer = new QLabel;
    m_ProgressBar = new QProgressBar;
    m_ProgressBar->setOrientation(Qt::Horizontal);

    layout->addWidget(spacer);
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
    if (bytesTotal < 0) {
        m_ProgressBar->setRange(0, 0); // size unknown: busy indicator
        return;
    }
    // The bar counts in int: past 2 GiB both numbers are scaled down alike.
    int shift = 0;
    while ((bytesTotal >> shift) > INT_MAX)
        ++shift;
    const qint64 sent = bytesSent < 0 ? 0 : (bytesSent > bytesTotal ? bytesTotal : bytesSent);
    m_ProgressBar->setMaximum(static_cast<int>(bytesTotal >> shift));
    m_ProgressBar->setValue(static_cast<int>(sent >> shift));
}

void DownloadWindow::onReadyRead()
{
    const QByteArray data = m_Reply->readAll();
    if (!m_Failure.isEmpty())
        return;
    if (m_File->write(data) != data.size()) {
        fail(QStringLiteral("cannot write %1: %2").arg(m_File->fileName(), m_File->errorString()));
        m_Reply->abort();
        return;
    }
    m_MessageLabel->setText(QStringLiteral("Downloading ") + m_File->fileName());
}

void DownloadWindow::onfinished()
{
    m_File->close();
    m_ReplyFinished = true;

    const QString url = m_Reply->url().toDisplayString();
    const QVariant status = m_Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_File->error() != QFileDevice::NoError) // buffered data is written at close()
        fail(QStringLiteral("cannot write %1: %2").arg(m_File->fileName(), m_File->errorString()));
    else if (m_Reply->error() != QNetworkReply::NoError)
        fail(QStringLiteral("download of %1 failed: %2").arg(url, m_Reply->errorString()));
    else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        fail(QStringLiteral("download of %1 failed: HTTP status %2").arg(url).arg(status.toInt()));
    else if (const QVariant length = m_Reply->header(QNetworkRequest::ContentLengthHeader);
             length.isValid() && m_File->size() != length.toLongLong())
        fail(QStringLiteral("download of %1 failed: received %2 of %3 bytes")
                 .arg(url).arg(m_File->size()).arg(length.toLongLong()));
    else if (m_File->size() == 0)
        fail(QStringLiteral("download of %1 failed: the server sent no data").arg(url));
}

void DownloadWindow::timerUpDate()
{
    // Qt never re-enters a timer's handler, so the nested event loop of
    // Download() cannot start the sequence a second time.
    const QString product = productName();
    const QString archive = releaseArchiveName(product, QString::fromStdString(m_version));
    if (archive.isEmpty())
        fail(QStringLiteral("no release archive for this system (%1)").arg(product));
    else
        Download({QStringLiteral("http://") + downloadServer() + QStringLiteral("/QUOR/") + archive});

    // Without -o, unzip asks on its standard input before replacing the files
    // of the installed version; QProcess::execute keeps that input open and
    // unread, so it would wait for ever.
    if (m_Failure.isEmpty())
        QProcess::execute(QStringLiteral("unzip"),
                          {QStringLiteral("-o"), QStringLiteral("-d../"), QStringLiteral("../") + archive});

    // Even after a failure: the installed version must keep running.
    QProcess::startDetached(QStringLiteral("./quor-tracer"), {});

    m_Timer->stop();
    close();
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
        if (!m_File->open(QIODevice::WriteOnly)) {
            fail(QStringLiteral("cannot write %1: %2").arg(m_File->fileName(), m_File->errorString()));
            return;
        }

        m_ReplyFinished = false;
        m_Request.setUrl(url);
        m_Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // The archive is compressed already; unencoded, its size must equal
        // Content-Length, which onfinished() checks because Qt can report a
        // body cut short by the server as complete.
        m_Request.setRawHeader("Accept-Encoding", "identity");
        m_Reply = m_AccessManager->get(m_Request);
        connect(m_Reply, &QNetworkReply::downloadProgress, this, &DownloadWindow::onDownloadProgress);
        connect(m_Reply, &QNetworkReply::finished, this, &DownloadWindow::onfinished);
        connect(m_Reply, &QNetworkReply::readyRead, this, &DownloadWindow::onReadyRead);

        QEventLoop loop;
        connect(m_AccessManager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
        loop.exec();

        // The loop also ends when the application quits, e.g. because the
        // window was closed; the download is then abandoned.
        if (!m_ReplyFinished)
            m_Reply->abort();
        m_Reply = nullptr;

        if (!m_Failure.isEmpty()) {
            m_File->remove();
            return;
        }
    }
}

void DownloadWindow::showEvent(QShowEvent * /*event*/)
{
}

void DownloadWindow::fail(const QString &reason)
{
    if (!m_Failure.isEmpty())
        return;
    m_Failure = reason;
    m_MessageLabel->setText(QStringLiteral("Update failed: ") + reason);
    std::fprintf(stderr, "Update failed: %s\n", qUtf8Printable(reason));
}

} // namespace pelm
