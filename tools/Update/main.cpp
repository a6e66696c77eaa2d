#include "DownloadWindow.h"

#include <QApplication>

#include <cstdio>

static int usage()
{
    std::fputs("Usage: Update VERSION\n"
               "Downloads the release archive of quor-tracer VERSION for this system into the\n"
               "parent directory, unpacks it there and starts ./quor-tracer.\n",
               stderr);
    return 2;
}

int main(int argc, char *argv[])
{
    // Checked before QApplication so that a mistaken call needs no display,
    // and again after it has taken out its own options.
    if (argc < 2 || argv[1][0] == '\0')
        return usage();
    QApplication app(argc, argv);
    if (argc < 2 || argv[1][0] == '\0')
        return usage();

    pelm::DownloadWindow window(nullptr);
    window.setVersion(argv[1]);
    window.show();
    const int status = app.exec();
    if (status != 0)
        return status;
    return window.failure().isEmpty() ? 0 : 1;
}
