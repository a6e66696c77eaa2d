#ifndef VQ_TESTS_UPDATER_QT_PRINT_H
#define VQ_TESTS_UPDATER_QT_PRINT_H

#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages: GoogleTest finds these by argument lookup.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

#endif
