#pragma once
// Case-insensitive comparison that folds only the ASCII letters a to z. Stored names (XML tags and
// attributes, settings keys) compare this way; QString's own case-insensitive comparison also folds
// letters such as Ä and ä, which these formats treat as different (container entry names do not:
// they fold the whole of Unicode).
#include <QChar>
#include <QString>
#include <QStringView>

inline char16_t AsciiUpperChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

inline bool AsciiEqualText(QStringView a, QStringView b)
{
    const qsizetype n = a.size();
    if (n != b.size())
        return false;
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i] && AsciiUpperChar(pa[i]) != AsciiUpperChar(pb[i]))
            return false;
    }
    return true;
}

// <0, 0 or >0 like QString::compare, ordering by UTF-16 code unit after folding a to z.
int AsciiCompareText(QStringView a, QStringView b);
// The text with a to z turned into A to Z; every other character unchanged.
QString AsciiUpperText(QStringView s);
bool AsciiStartsWithText(QStringView s, QStringView prefix);
bool AsciiEndsWithText(QStringView s, QStringView suffix);
// First position of needle in s at or after from, or -1.
qsizetype AsciiIndexOfText(QStringView s, QStringView needle, qsizetype from = 0);
