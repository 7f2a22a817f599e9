#pragma once
// Mutation fuzzing of the RTF reader and writer, shared by the fuzz test and the long fuzz run
// (bench/rtf_fuzz). A case is a mutated fixture; it must read without an exception, write ASCII RTF,
// and be stable: writing what was read from the writer's own text gives the same text again.
#include "RichText.h"

#include <QByteArray>
#include <QString>
#include <QTextDocument>

#include <exception>
#include <random>

namespace rtffuzz {

inline QByteArray mutate(const QByteArray &seed, std::mt19937 &rng)
{
    static const char *const pieces[] = {
        "{", "}", "\\", "{\\*", "\\par ", "\\cell ", "\\row ", "\\trowd\\cellx1000 ", "\\intbl ",
        "\\bin5 ", "\\bin999999 ", "\\u-1 ", "\\u55357 ", "\\u-10179?", "\\uc9 ", "\\'", "\\'zz",
        "\\'d6\\'", "{\\pict\\pngblip 89504e", "{\\pict\\wmetafile8 0102", "{\\field{\\*\\fldinst HYPERLINK \"x",
        "{\\fldrslt ", "\\f99 ", "\\fs0 ", "\\fs-5 ", "\\cf77 ", "\\highlight2 ", "\\ansicpg936 ",
        "\\ansicpg-1 ", "{\\fonttbl{\\f5\\fcharset128 X;}}", "{\\colortbl;\\red300;}", "\\pntext ",
        "{\\*\\pn\\pnlvlblt}", "{\\listtext 1.\\tab}", "\\page ", "\\li-99999 ", "\\fi2147483647 ",
        "\\picwgoal-5 ", "\\picscalex0 ", "\\v ", "\\line ", "\\tab ", "\\nestcell ", "\\nestrow ",
        "\\itap3 ", "\xEF\xBB\xBF", "\x00", "\xff\xfe", "\\rtf1", "\\plain ", "\\pard ",
    };
    constexpr int pieceCount = int(sizeof pieces / sizeof pieces[0]);
    QByteArray s = seed;
    std::uniform_int_distribution<int> opDist(0, 6);
    const int rounds = 1 + int(rng() % 4);
    for (int r = 0; r < rounds; ++r) {
        const qsizetype n = s.size();
        const qsizetype at = n > 0 ? qsizetype(rng() % quint64(n)) : 0;
        switch (opDist(rng)) {
        case 0: // flip a byte
            if (n > 0)
                s[at] = char(rng() & 0xFF);
            break;
        case 1: // delete a range
            s.remove(at, qsizetype(rng() % 64));
            break;
        case 2: // duplicate a range
            if (n > 0)
                s.insert(at, s.mid(at, qsizetype(rng() % 128)));
            break;
        case 3: // cut
            s.truncate(at);
            break;
        case 4:
        case 5:
        case 6: { // insert a piece of RTF
            const char *p = pieces[rng() % pieceCount];
            s.insert(at, p[0] == '\0' ? QByteArray(1, '\0') : QByteArray(p));
            break;
        }
        }
    }
    return s;
}

// Empty when the case passes, else what went wrong.
inline QString checkCase(const QByteArray &input)
{
    try {
        QTextDocument d1;
        richtext::ReadRtf(d1, input);
        const QString w1 = richtext::WriteRtf(d1);
        for (QChar c : w1)
            if (c.unicode() > 127)
                return QStringLiteral("writer produced a character beyond ASCII");
        if (!w1.startsWith(QLatin1String("{\\rtf1")) || !w1.endsWith(QLatin1String("}\n")))
            return QStringLiteral("writer produced no complete RTF group");
        QTextDocument d2;
        richtext::ReadRtf(d2, w1);
        if (richtext::DocumentPlainText(d2) != richtext::DocumentPlainText(d1))
            return QStringLiteral("plain text changed by a write and read");
        const QString w2 = richtext::WriteRtf(d2);
        if (w2 != w1)
            return QStringLiteral("writer not stable after one pass");
        (void)richtext::RtfPlainText(input);
    } catch (const std::exception &e) {
        return QStringLiteral("exception: ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return QString();
}

} // namespace rtffuzz
