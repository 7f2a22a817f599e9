#pragma once
// Readable QString values in GoogleTest failure messages.
#include <ostream>

#include <QString>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
