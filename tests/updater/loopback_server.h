#ifndef VQ_TESTS_UPDATER_LOOPBACK_SERVER_H
#define VQ_TESTS_UPDATER_LOOPBACK_SERVER_H

#include <QByteArray>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <vector>

/*
  A scripted HTTP server on 127.0.0.1 that lives in the test's own event loop.
  The n-th request is answered by the n-th script; a request beyond the last
  script is recorded and its connection closed unanswered. The server stops
  listening when destroyed, so it cannot outlive its test.
*/
class LoopbackServer
{
public:
    struct Step {
        int delayMs = 0;             // pause before the step
        std::function<void()> check; // runs first, e.g. to look at the window
        QByteArray bytes;            // then written to the client
    };
    using Script = std::vector<Step>; // the connection is closed after the last step

    explicit LoopbackServer(std::vector<Script> scripts);

    quint16 port() const { return m_server.serverPort(); }
    QString address() const;        // "127.0.0.1:<port>"
    QStringList targets() const { return m_targets; } // request targets in arrival order

    // Status line and headers of a response with a body of `length` bytes.
    static QByteArray head(int status, const char *reason, qint64 length, const QByteArray &extra = {});

private:
    void accept();

    QTcpServer m_server;
    std::vector<Script> m_scripts;
    std::size_t m_next = 0;
    QStringList m_targets;
};

#endif
