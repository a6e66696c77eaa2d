/*
 * Plays prepared answers to HTTP clients inside the test's own event loop. accept() gathers a
 * connection's bytes until the blank line that ends the request headers, records the target and
 * hands the next script to an Exchange, which runs its steps one after another on timers. Scripts
 * are used up in the order in which requests become complete, and nothing moves unless the event
 * loop runs.
 */
#include "loopback_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <stdexcept>

LoopbackServer::LoopbackServer(std::vector<Script> scripts)
    : m_scripts(std::move(scripts))
{
    // Port 0 lets the system choose a free port; port() reports which.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot listen on 127.0.0.1");
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
}

QString LoopbackServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QByteArray LoopbackServer::head(int status, const char *reason, qint64 length, const QByteArray &extra)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
           "Content-Type: application/zip\r\n"
           "Content-Length: " + QByteArray::number(length) + "\r\n"
           "Connection: close\r\n" + extra + "\r\n";
}

namespace {

// Plays one script on one connection; a child of the socket, so it dies with it.
class Exchange : public QObject
{
public:
    Exchange(QTcpSocket *socket, const LoopbackServer::Script &script)
        : QObject(socket), m_socket(socket), m_script(script)
    {
        next();
    }

private:
    void next()
    {
        if (m_step == m_script.size()) {
            m_socket->disconnectFromHost();
            return;
        }
        // With the exchange as context, a timer still pending when the socket is destroyed does
        // not fire.
        QTimer::singleShot(m_script[m_step].delayMs, this, [this] {
            const LoopbackServer::Step &step = m_script[m_step++];
            if (step.check)
                step.check();
            m_socket->write(step.bytes);
            m_socket->flush();
            next();
        });
    }

    QTcpSocket *m_socket;
    // Refers into m_scripts, which is not resized after construction, so the script stays where it
    // is.
    const LoopbackServer::Script &m_script;
    std::size_t m_step = 0;
};

} // namespace

void LoopbackServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            if (received->contains("\r\n\r\n"))
                return; // request already answered; ignore anything after it
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            const QList<QByteArray> requestLine = received->left(received->indexOf("\r\n")).split(' ');
            // "GET /a.zip HTTP/1.1" gives "/a.zip"; value() yields an empty string when there is
            // no second word.
            m_targets << QString::fromLatin1(requestLine.value(1));
            if (m_next >= m_scripts.size())
                socket->abort();
            else
                new Exchange(socket, m_scripts[m_next++]);
        });
    }
}
