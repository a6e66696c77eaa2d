#ifndef PELM_DOWNLOADWINDOW_H
#define PELM_DOWNLOADWINDOW_H

#include <QElapsedTimer>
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

/* Whether `version` may be fetched: 1 to 64 characters, each an ASCII letter or
   digit, '.', '-', '_' or '+'. Anything else could leave the "/QUOR/" path of
   the request or name another file than the archive. */
bool isValidVersion(const QString &version);

/* The window's words for `received` of `total` bytes ("12.4 of 45.6 MB"), or
   for `received` bytes of an unknown total (`total` < 0: "12.4 MB received").
   Both numbers share one decimal unit (B, kB, MB, GB, TB), the largest that
   keeps the larger number below 1000; they are rounded down to tenths. */
QString progressText(qint64 received, qint64 total);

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
  The program once its arguments were checked (a QApplication must exist): takes
  the lock "../quor-update.lock", clears what interrupted updates left in ".."
  (removeStaleStaging(): an interrupted move into place is rolled back or
  forward, reported on standard error), runs the window for `version` and
  returns its exitStatus(). When another update holds the lock, nothing is
  removed, fetched or started: the window shows "Another update is running in
  this directory (process N holds ../quor-update.lock)" (" on HOST" after N
  for another host) for failureCountdownS() seconds, or until it is closed,
  and 4 is returned. A lock is taken over when it is empty or unparsable, when
  it has not been touched for an hour whatever host it names (its holder
  touches it every minute), or when it names this host and its process is
  gone; never while an updater of this host holds it locked (flock). One that
  stays locked without naming its process, or keeps being taken by others,
  also gives 4 ("it holds" instead of "process N holds"): no update ever runs
  beside a locked lock, except one whose flock the kernel shows was placed by
  the process it names, which has ended (only a child of that dead updater,
  stopped before its exec, still holds it): that one is taken over. A lock
  that cannot be used (a link or a directory under its name, one that cannot
  be made, read or locked, a stale one that cannot be removed) gives 5 and
  the window "Cannot use ../quor-update.lock: " + why, with the same countdown;
  no update runs without the lock.
*/
int runUpdate(const QString &version);

/*
  The updater's only window. One second after construction it fetches
  http://<server>/QUOR/<archive> into "../<archive>", unpacks it into ".." with
  unzip, starts "./quor-tracer" and closes itself.

  A failed update never changes the installation in "..". The archive is
  downloaded to "../.quor-download-XXXXXX" and takes its own name by a rename
  only as the last step of a successful update, so a failure removes nothing
  but that file. It is tested ("unzip -tqq") and refused when it is damaged or
  names an entry that is absolute or has a ".." component; it is then unpacked
  into a fresh staging directory "../.quor-update-XXXXXX", checked whole (an
  entry that cannot be read is a refusal, directories stored closed or
  read-only are opened to their owner and given their modes back after the
  move) and refused when it holds a link leading outside "..", when it holds
  at its top a name Update keeps for itself in ".." (".quor-update-...",
  ".quor-download-...", "quor-update.lock..."), when its entry
  for the working directory is not a directory, when it holds no such entry
  (an archive whose top directory has another name is not installed into the
  working directory), or when the working directory would be left without an
  executable regular quor-tracer. Only then are the entries moved into place
  by renames on absolute paths fixed beforehand: the files are flushed to disk
  and every rename is listed in the staging directory's journal first, so that
  a rename that fails undoes those before it, and an update killed half way is
  rolled back or forward by the next run. Status 0 needs the working
  directory's quor-tracer to be the archive's (or, when it brings none, the
  installed one, untouched) and to have started; the reason a start failed is
  the system's own (from the exec). unzip reads the null device and is
  given "-o" and an empty password, so it never waits for an answer; it runs
  while the window keeps repainting and can be closed, as during the download.
  The reply is read through a 4 MiB buffer, so the network cannot outrun the
  disk into memory, and the bar follows the bytes written to the archive; the
  label above it shows them as progressText(), and after 5 s without data
  "waiting for the server (N s)", counting. unzip runs in a process group of
  its own that a cancel ends, and dies with Update (a parent-death signal,
  armed first thing after the fork); neither it nor the tracer's starter holds
  any descriptor of Update's but the standard ones.

  The version must pass isValidVersion(), else the update fails with
  "not a version: ...". unzip is run with "-UU": it ignores the Unicode-path
  extra fields and unpacks under the stored names, which are the names checked
  (the Unicode names are checked too). A link at the top of ".." that leads to
  the working directory (app -> app-1.1, run in app-1.1) is not replaced: what
  the archive holds under its name is merged into the directory it leads to,
  so that the ./quor-tracer started afterwards is the new one; any other link
  of the installation is replaced, never written through.

  Any failure (no archive for this system, network error, HTTP error status, no
  data for transferTimeoutMs(), a body that is empty or shorter than announced,
  a write error or full disk, a damaged or unsafe archive) removes the download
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

    /* Downloads each URL in turn to a new "../.quor-download-XXXXXX", the file
       that install() renames to "../" + the URL's file name; returns when the
       last has ended or one has failed. A directory under that name fails it
       at once. */
    void Download(QStringList list);

    /* Empty while nothing has gone wrong; otherwise why nothing was installed. */
    QString failure() const { return m_Failure; }

    /* What the program returns: 0 updated and the tracer started; 1 not updated
       (failure() says why) and the installed tracer started; 3 the tracer could
       not be started; the status given to refuse(). Meaningful once the window
       has closed. */
    int exitStatus() const { return m_ExitStatus; }

    /* Instead of updating: shows `reason` on the status line, counts down
       "Closing in N s" from failureCountdownS() once the event loop runs (a
       close ends it early), then closes; nothing is fetched or started and
       exitStatus() is `exitStatus`. Call before the window is shown. */
    void refuse(const QString &reason, int exitStatus);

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
    QString writeFailure(const QString &reason) const;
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

    QString m_ArchiveName;  // the archive's file name
    QString m_ArchiveShown; // and as the user sees it, "../" + name

    QLabel *m_NoticeLabel = nullptr;
    qint64 m_UnzipPid = 0; // while unzip runs
    QEventLoop *m_Wait = nullptr;
    Stage m_Stage = Stage::Waiting;
    QString m_Failure;
    bool m_ReplyFinished = false;
    bool m_Cancelled = false;
    qint64 m_BytesTotal = -1;
    QElapsedTimer m_SinceData; // since the request, or the last data received
    int m_ExitStatus = 1;
};

} // namespace pelm

#endif
