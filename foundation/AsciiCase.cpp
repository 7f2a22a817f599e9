/*
 * Implements the ASCII-only folding declared in the header: each function compares or copies
 * UTF-16 code units one by one through AsciiUpperChar, so only a to z change case and no locale or
 * Unicode table takes part.
 */
#include "AsciiCase.h"

int AsciiCompareText(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = AsciiUpperChar(a.utf16()[i]);
        const char16_t cb = AsciiUpperChar(b.utf16()[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // Every shared unit matched, so the shorter text orders first: "abc" against "ABCD" gives -1,
    // and "abc" against "ABC" gives 0.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

QString AsciiUpperText(QStringView s)
{
    QString r(s.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(r.data());
    for (qsizetype i = 0; i < s.size(); ++i)
        out[i] = AsciiUpperChar(s.utf16()[i]);
    return r;
}

bool AsciiStartsWithText(QStringView s, QStringView prefix)
{
    return s.size() >= prefix.size() && AsciiEqualText(s.left(prefix.size()), prefix);
}

bool AsciiEndsWithText(QStringView s, QStringView suffix)
{
    return s.size() >= suffix.size() && AsciiEqualText(s.right(suffix.size()), suffix);
}

qsizetype AsciiIndexOfText(QStringView s, QStringView needle, qsizetype from)
{
    if (from < 0)
        from = 0;
    // Stops once fewer than needle.size() units remain; an empty needle matches at from while from
    // is at most s.size().
    for (qsizetype i = from; i + needle.size() <= s.size(); ++i) {
        if (AsciiEqualText(s.mid(i, needle.size()), needle))
            return i;
    }
    return -1;
}
