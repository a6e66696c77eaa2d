#include "DownloadWindow.h"

#include <QApplication>
#include <QString>

#include <cstdio>
#include <cstring>

static int usage(std::FILE *to, int status)
{
    std::fputs("Usage: Update VERSION\n"
               "Downloads the release archive of quor-tracer VERSION for this system into the\n"
               "parent directory, unpacks it there and starts ./quor-tracer. VERSION is 1 to 64\n"
               "letters, digits, '.', '-', '_' and '+'.\n",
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
    const QString version = QString::fromLocal8Bit(argv[1]);
    if (argv[1][0] == '-' || !pelm::isValidVersion(version))
        return usage(stderr, 2);
    QApplication app(argc, argv);
    return pelm::runUpdate(version);
}
