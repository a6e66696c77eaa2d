#ifndef PELM_DOWNLOADWINDOW_H
#define PELM_DOWNLOADWINDOW_H

#include <QMainWindow>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>

#include <string>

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

/* Release archive of `version` for a system whose pretty product name is
   `product`: "quor-<version>-ubuntu.zip" when the name starts with "Ubuntu",
   "quor-<version>-fedora.zip" when it starts with "Fedora", empty otherwise. */
QString releaseArchiveName(const QString &product, const QString &version);

/*
  The updater's only window. One second after construction it fetches
  http://<server>/QUOR/<archive> into "../<archive>", unpacks it into ".." with
  unzip, starts "./quor-tracer" and closes itself.

  When no archive exists for this system, or the download fails (network
  error, HTTP error status, a body that is empty or shorter than announced, a
  write error, the window closed early), nothing is unpacked: the partial
  archive is removed, the reason goes to the status line and to standard
  error, and failure() returns it. The tracer is started in either case so
  that the installed version keeps running.
*/
class DownloadWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit DownloadWindow(QWidget *parent = nullptr);

    /* Downloads each URL in turn to "../" + its file name; returns when the last
       has ended or one has failed. */
    void Download(QStringList list);

    /* Empty while nothing has gone wrong; otherwise why nothing was unpacked. */
    QString failure() const { return m_Failure; }

public slots:
    void ReplyFinishedSlot(QNetworkReply *reply);
    void onDownloadProgress(qint64 bytesSent, qint64 bytesTotal);
    void onReadyRead();
    void onfinished();
    void timerUpDate();
    void setVersion(std::string version);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fail(const QString &reason);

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

    QString m_Failure;
    bool m_ReplyFinished = false;
};

} // namespace pelm

#endif
