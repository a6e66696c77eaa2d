#include "DownloadWindow.h"

#include <QApplication>
#include <QLockFile>

#include <cstdio>
#include <cstring>

static int usage(std::FILE *to, int status)
{
    std::fputs("Usage: Update VERSION\n"
               "Downloads the release archive of quor-tracer VERSION for this system into the\n"
               "parent directory, unpacks it there and starts ./quor-tracer.\n",
               to);
    return status;
}

int main(int argc, char *argv[])
{
    // Checked before QApplication so that a mistaken call needs no display.
    if (argc < 2 || argv[1][0] == '\0')
        return usage(stderr, 2);
    if (std::strcmp(argv[1], "--help") == 0)
        return usage(stdout, 0);
    if (argv[1][0] == '-')
        return usage(stderr, 2);
    QApplication app(argc, argv);

    // One update at a time per installation. A lock left by a process that has
    // gone is taken over; a live one is never taken as stale.
    QLockFile lock(QStringLiteral("../quor-update.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, program;
        lock.getLockInfo(&pid, &host, &program);
        std::fprintf(stderr, "Update: another update is running in this directory (process %lld holds ../quor-update.lock)\n",
                     static_cast<long long>(pid));
        return 4;
    }

    pelm::DownloadWindow window(nullptr);
    window.setVersion(argv[1]);
    window.show();
    app.exec();
    return window.exitStatus();
}
