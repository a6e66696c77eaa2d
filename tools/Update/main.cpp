#include "DownloadWindow.h"

#include <QApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <unistd.h>

namespace {

// The status of a run that cannot open its window; nothing was touched.
constexpr int kNoDisplay = 6;

int usage(std::FILE *to, int status)
{
    std::fputs("Usage: Update VERSION\n"
               "Downloads the release archive of quor-tracer VERSION for this system into the\n"
               "parent directory, unpacks it there and starts ./quor-tracer. VERSION is 1 to 64\n"
               "letters, digits, '.', '-', '_' and '+'.\n",
               to);
    return status;
}

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

QtMessageHandler g_toolkitHandler = nullptr;

// While the application is made: a platform that cannot start ends the run
// with Update's own words and status instead of the toolkit's abort.
void platformMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        if (g_toolkitHandler)
            g_toolkitHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        return;
    }
    std::fprintf(stderr, "Update: cannot open a window: %s\n", qUtf8Printable(message.trimmed()));
    std::fflush(stderr);
    ::_exit(kNoDisplay);
}

} // namespace

int main(int argc, char *argv[])
{
    // Checked before QApplication so that a mistaken call needs no display.
    if (argc < 2 || argv[1][0] == '\0')
        return usage(stderr, 2);
    if (std::strcmp(argv[1], "--help") == 0)
        return usage(stdout, 0);
    const QString version = QString::fromLocal8Bit(argv[1]);
    if (argv[1][0] == '-' || !pelm::isValidVersion(version))
        return usage(stderr, 2);
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        std::fputs("Update: no display to open a window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset);"
                   " nothing was changed\n",
                   stderr);
        return kNoDisplay;
    }
    // An ignored SIGCHLD, which exec() passes on from whoever started Update,
    // would reap unzip unseen and leave no status to read.
    ::signal(SIGCHLD, SIG_DFL);
    g_toolkitHandler = qInstallMessageHandler(platformMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_toolkitHandler);
    return pelm::runUpdate(version);
}
