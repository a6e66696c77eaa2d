#ifndef PELM_DOWNLOADWINDOW_H
#define PELM_DOWNLOADWINDOW_H

#include <QMainWindow>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>

#include <string>

class QCloseEvent;
class QEventLoop;
class QFile;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProcess;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;

namespace pelm {

/* Host of the download server, optionally with ":port": $VQ_UPDATE_SERVER when
   set and not empty, otherwise the address the program was built with. */
QString downloadServer();

/* The system's pretty product name: $VQ_UPDATE_PRODUCT_NAME when set and not
   empty, otherwise QSysInfo::prettyProductName(). */
QString productName();

/* Release archive of `version` for a system whose pretty product name is
   `product`: "quor-<version>-ubuntu.zip" when the name starts with "Ubuntu",
   "quor-<version>-fedora.zip" when it starts with "Fedora", empty otherwise. */
QString releaseArchiveName(const QString &product, const QString &version);

/* Transfer timeout of the download: $VQ_UPDATE_TIMEOUT_MS when it is a positive
   number, otherwise 30000 ms. */
int transferTimeoutMs();

/* Seconds a failure stays on screen before the installed version is started:
   $VQ_UPDATE_COUNTDOWN_S when it is a number from 0 up, otherwise 5. */
int failureCountdownS();

/*
  The updater's only window. One second after construction it fetches
  http://<server>/QUOR/<archive> into "../<archive>", unpacks it into ".." with
  unzip, starts "./quor-tracer" and closes itself.

  A failed update never changes the installation in "..". The archive is first
  tested ("unzip -tqq") and refused when it is damaged or names an entry that
  is absolute or has a ".." component; it is then unpacked into a fresh staging
  directory "../.quor-update-XXXXXX" and refused when it holds a link leading
  outside ".."; only then are the entries moved into place by renames, and a
  rename that fails undoes those before it. unzip reads the null device and is
  given "-o" and an empty password, so it never waits for an answer; it runs
  while the window keeps repainting and can be closed, as during the download.
  The reply is read through a 4 MiB buffer, so the network cannot outrun the
  disk into memory, and the bar follows the bytes written to the archive.

  Any failure (no archive for this system, network error, HTTP error status, no
  data for transferTimeoutMs(), a body that is empty or shorter than announced,
  a write error or full disk, a damaged or unsafe archive) removes the archive
  and the staging directory, stops the bar, puts "Update failed: " + the reason
  on the status line and on standard error, and keeps the window open with a
  countdown of failureCountdownS() seconds (or until it is closed) before the
  installed tracer is started. Closing the window before the end, even before
  the sequence has started, cancels the update the same way, without the
  countdown. exitStatus() then tells the outcome.
*/
class DownloadWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit DownloadWindow(QWidget *parent = nullptr);

    /* Downloads each URL in turn to "../" + its file name; returns when the last
       has ended or one has failed. */
    void Download(QStringList list);

    /* Empty while nothing has gone wrong; otherwise why nothing was installed. */
    QString failure() const { return m_Failure; }

    /* What the program returns: 0 updated and the tracer started; 1 not updated
       (failure() says why) and the installed tracer started; 3 the tracer could
       not be started. Meaningful once the window has closed. */
    int exitStatus() const { return m_ExitStatus; }

public slots:
    void ReplyFinishedSlot(QNetworkReply *reply);
    void onDownloadProgress(qint64 bytesSent, qint64 bytesTotal);
    void onReadyRead();
    void onfinished();
    void timerUpDate();
    void setVersion(std::string version);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Stage { Waiting, Running, Countdown, Done };

    void fail(const QString &reason);
    void showMessage(const QString &text);
    QString writeFailure(const QFile &file) const;
    void showProgress(qint64 done, qint64 total);
    void install(const QString &archive);
    int runUnzip(const QStringList &arguments);
    void countDown(const QString &text);
    void finish();

    QLabel *m_MessageLabel = nullptr;
    QProgressBar *m_ProgressBar = nullptr;
    QPushButton *m_Update = nullptr;
    QPushButton *m_Cancel = nullptr;
    QNetworkAccessManager *m_AccessManager = nullptr;
    QNetworkRequest m_Request;
    QNetworkReply *m_Reply = nullptr;
    QFile *m_File = nullptr;
    QTimer *m_Timer = nullptr;
    std::string m_version;

    QLabel *m_NoticeLabel = nullptr;
    QProcess *m_Unzip = nullptr;
    QEventLoop *m_Wait = nullptr;
    Stage m_Stage = Stage::Waiting;
    QString m_Failure;
    bool m_ReplyFinished = false;
    bool m_Cancelled = false;
    qint64 m_BytesTotal = -1;
    int m_ExitStatus = 1;
};

} // namespace pelm

#endif
