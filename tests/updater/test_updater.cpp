#include "DownloadWindow.h"
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <optional>

using pelm::DownloadWindow;

namespace {

constexpr qint64 GiB = qint64(1) << 30;

QVBoxLayout *layoutOf(DownloadWindow &window)
{
    return qobject_cast<QVBoxLayout *>(window.centralWidget()->layout());
}

QLabel *statusLine(DownloadWindow &window)
{
    return qobject_cast<QLabel *>(layoutOf(window)->itemAt(2)->widget());
}

QProgressBar *progressBar(DownloadWindow &window)
{
    return qobject_cast<QProgressBar *>(layoutOf(window)->itemAt(1)->widget());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

void writeScript(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QFile::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The tracer is started detached: give it a moment to leave its mark.
bool appearsWithin(const QString &path, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(path)) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

/*
  Every test runs in <tmp>/app with a stub ./quor-tracer that records that it
  ran, and <tmp>/bin first on PATH with a stub unzip that records its arguments.
*/
class UpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        const QDir root(m_root.path());
        ASSERT_TRUE(root.mkdir("app"));
        ASSERT_TRUE(root.mkdir("bin"));
        m_app = root.filePath("app");
        m_bin = root.filePath("bin");
        writeScript(m_app + "/quor-tracer", "#!/bin/sh\necho started >> tracer-ran\n");
        writeScript(m_bin + "/unzip", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/unzip-args\"\n");

        m_oldDir = QDir::currentPath();
        m_oldPath = qgetenv("PATH");
        ASSERT_TRUE(QDir::setCurrent(m_app));
        qputenv("PATH", QFile::encodeName(m_bin) + ':' + m_oldPath);
    }

    void TearDown() override
    {
        QDir::setCurrent(m_oldDir);
        qputenv("PATH", m_oldPath);
        qunsetenv("VQ_UPDATE_SERVER");
        qunsetenv("VQ_UPDATE_PRODUCT_NAME");
    }

    // Runs the event loop until the window has done its work or `limitMs` has
    // passed; returns the loop's exit status (99 on time-out).
    static int runFor(int limitMs)
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool expired = false;
        QObject::connect(&watchdog, &QTimer::timeout, [&expired] {
            expired = true;
            QCoreApplication::exit(99);
        });
        watchdog.start(limitMs);
        const int status = QApplication::exec();
        EXPECT_FALSE(expired) << "the update sequence did not end within " << limitMs << " ms";
        return status;
    }

    QString unzipArguments() const { return QString::fromUtf8(readFile(m_bin + "/unzip-args")); }
    bool tracerStarted() const { return appearsWithin(m_app + "/tracer-ran", 5000); }

    QTemporaryDir m_root;
    QString m_app;
    QString m_bin;
    QString m_oldDir;
    QByteArray m_oldPath;
};

TEST_F(UpdaterTest, WindowIsBuiltAsLaidOut)
{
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

    int sequenceTimers = 0;
    for (QTimer *timer : window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->isActive() && !timer->isSingleShot() && timer->interval() == 1000)
            ++sequenceTimers;
    EXPECT_EQ(sequenceTimers, 1);
}

TEST_F(UpdaterTest, StyleSheetComesFromTheResourceAndColoursTheWindow)
{
    const QByteArray qss = readFile(":/commonwidget.qss");
    EXPECT_EQ(qss.size(), 132);
    EXPECT_TRUE(qss.contains("QWidget#ConmonWidget"));

    DownloadWindow window(nullptr);
    EXPECT_EQ(window.styleSheet(), QString::fromUtf8(qss));

    window.show();
    QCoreApplication::processEvents();
    const QImage picture = window.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(QColor(picture.pixel(picture.width() / 2, 2)), QColor(40, 41, 35));

    QLabel *label = statusLine(window);
    label->ensurePolished();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(225, 225, 225));
    window.close();
}

TEST_F(UpdaterTest, ProgressFitsTheBarAtAnySize)
{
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
        EXPECT_NEAR(double(bar->value()) / bar->maximum(), double(c.received) / double(c.total), 1e-6);
    }

    window.onDownloadProgress(500, -1); // size unknown
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);
}

TEST(ArchiveName, FollowsTheFirstSixCharactersOfTheProductName)
{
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

TEST_F(UpdaterTest, DownloadShowsProgressThenUnpacksAndStartsTheTracer)
{
    QByteArray payload;
    for (int i = 0; i < 65536; ++i)
        payload.append(char((i * 7919) >> 3));
    const QByteArray firstHalf = payload.left(32768);
    const QByteArray secondHalf = payload.mid(32768);

    QElapsedTimer sinceConstruction;
    std::optional<DownloadWindow> window;
    qint64 requestedAfterMs = -1;
    // The first answer comes after more than one timer interval: the sequence
    // must not be started again meanwhile.
    LoopbackServer server({{
        {1300, [&] {
             requestedAfterMs = sinceConstruction.elapsed() - 1300;
             EXPECT_EQ(statusLine(*window)->text(), "Downloading ... ");
         }, LoopbackServer::head(200, "OK", payload.size()) + firstHalf},
        {500, [&] {
             EXPECT_EQ(statusLine(*window)->text(), "Downloading ../quor-1.2-ubuntu.zip");
             EXPECT_EQ(progressBar(*window)->maximum(), 65536);
             EXPECT_EQ(progressBar(*window)->value(), 32768);
             EXPECT_TRUE(window->isVisible());
         }, secondHalf},
    }});
    qputenv("VQ_UPDATE_SERVER", server.address().toUtf8());
    qputenv("VQ_UPDATE_PRODUCT_NAME", "Ubuntu 22.04.4 LTS");

    sinceConstruction.start();
    window.emplace(nullptr);
    window->setVersion("1.2");
    window->show();
    EXPECT_EQ(runFor(20000), 0);

    EXPECT_EQ(server.targets(), QStringList{"/QUOR/quor-1.2-ubuntu.zip"});
    EXPECT_GE(requestedAfterMs, 900);
    EXPECT_EQ(readFile("../quor-1.2-ubuntu.zip"), payload);
    EXPECT_EQ(progressBar(*window)->value(), progressBar(*window)->maximum());
    EXPECT_EQ(unzipArguments(), "-o\n-d../\n../quor-1.2-ubuntu.zip\n");
    EXPECT_TRUE(tracerStarted());
    EXPECT_TRUE(window->failure().isEmpty()) << window->failure().toStdString();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(UpdaterTest, FailureIsShownOnTheStatusLineAndNothingIsUnpacked)
{
    const QByteArray page = "<html><body>Not here</body></html>";
    const struct Case {
        const char *name, *product;
        std::vector<LoopbackServer::Script> scripts;
        QStringList targets;
        QString status; // %1 stands for the server's address
        std::function<void()> prepare = {};
    } cases[] = {
        {"not found", "Ubuntu 22.04.4 LTS",
         {{{0, {}, LoopbackServer::head(404, "Not Found", page.size()) + page}}},
         {"/QUOR/quor-1.2-ubuntu.zip"},
         "Update failed: download of http://%1/QUOR/quor-1.2-ubuntu.zip failed: "
         "Error transferring http://%1/QUOR/quor-1.2-ubuntu.zip - server replied: Not Found"},
        {"status without error", "Ubuntu 22.04.4 LTS",
         {{{0, {}, LoopbackServer::head(300, "Multiple Choices", page.size()) + page}}},
         {"/QUOR/quor-1.2-ubuntu.zip"},
         "Update failed: download of http://%1/QUOR/quor-1.2-ubuntu.zip failed: HTTP status 300"},
        {"shorter than announced", "Ubuntu 22.04.4 LTS",
         {{{0, {}, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nTransfer-Encoding: chunked\r\n"
                   "Connection: close\r\n\r\n1f4\r\n" + QByteArray(500, 'z') + "\r\n0\r\n\r\n"}}},
         {"/QUOR/quor-1.2-ubuntu.zip"},
         "Update failed: download of http://%1/QUOR/quor-1.2-ubuntu.zip failed: received 500 of 1000 bytes"},
        {"no content", "Fedora Linux 39",
         {{{0, {}, LoopbackServer::head(204, "No Content", 0)}}},
         {"/QUOR/quor-1.2-fedora.zip"},
         "Update failed: download of http://%1/QUOR/quor-1.2-fedora.zip failed: the server sent no data"},
        {"unknown system", "Debian GNU/Linux 12 (bookworm)",
         {},
         {},
         "Update failed: no release archive for this system (Debian GNU/Linux 12 (bookworm))"},
        {"archive cannot be created", "Ubuntu 22.04.4 LTS",
         {},
         {},
         "Update failed: cannot write ../quor-1.2-ubuntu.zip: Is a directory",
         [] { QDir("..").mkdir("quor-1.2-ubuntu.zip"); }},
        {"disk full", "Ubuntu 22.04.4 LTS",
         {{{0, {}, LoopbackServer::head(200, "OK", 100000) + QByteArray(100000, 'z')}}},
         {"/QUOR/quor-1.2-ubuntu.zip"},
         "Update failed: cannot write ../quor-1.2-ubuntu.zip: No space left on device",
         [] { QFile::link("/dev/full", "../quor-1.2-ubuntu.zip"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_app + "/tracer-ran");
        if (c.prepare)
            c.prepare();
        LoopbackServer server(c.scripts);
        qputenv("VQ_UPDATE_SERVER", server.address().toUtf8());
        qputenv("VQ_UPDATE_PRODUCT_NAME", c.product);

        DownloadWindow window(nullptr);
        window.setVersion("1.2");
        window.show();
        runFor(20000);

        EXPECT_EQ(server.targets(), c.targets);
        EXPECT_EQ(statusLine(window)->text(), QString(c.status).replace("%1", server.address()));
        EXPECT_EQ(window.failure(), statusLine(window)->text().mid(int(strlen("Update failed: "))));
        EXPECT_TRUE(QDir(m_root.path()).entryList({"*.zip"}, QDir::Files | QDir::System).isEmpty());
        EXPECT_FALSE(QFile::exists(m_bin + "/unzip-args"));
        EXPECT_TRUE(tracerStarted());
        EXPECT_FALSE(window.isVisible());
        QDir("..").rmdir("quor-1.2-ubuntu.zip");
    }
}

TEST_F(UpdaterTest, ClosingTheWindowAbandonsTheDownload)
{
    std::optional<DownloadWindow> window;
    // Half the archive, then silence until the window is closed.
    LoopbackServer server({{
        {0, {}, LoopbackServer::head(200, "OK", 1000) + QByteArray(500, 'z')},
        {200, [&] { window->close(); }, {}},
        {10000, {}, QByteArray(500, 'z')},
    }});
    qputenv("VQ_UPDATE_SERVER", server.address().toUtf8());
    qputenv("VQ_UPDATE_PRODUCT_NAME", "Ubuntu 24.04 LTS");

    window.emplace(nullptr);
    window->setVersion("1.2");
    window->show();
    runFor(20000);

    EXPECT_EQ(server.targets(), QStringList{"/QUOR/quor-1.2-ubuntu.zip"});
    EXPECT_FALSE(window->failure().isEmpty());
    EXPECT_FALSE(QFile::exists("../quor-1.2-ubuntu.zip"));
    EXPECT_FALSE(QFile::exists(m_bin + "/unzip-args"));
    EXPECT_TRUE(tracerStarted());
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Qt's offscreen platform plugin never frees its screen and cursor. Matching
// them needs whole stacks, as Qt itself keeps no frame pointers.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
