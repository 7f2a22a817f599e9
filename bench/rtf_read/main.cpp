// Reading and writing time of RTF texts of growing size, per shape. Linear reading shows as a time
// ratio near 4 for each fourfold size step.
#include "RichText.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>
#include <functional>

namespace {

// Builds head, then n copies of piece, then tail; the reserve sizes the buffer once for the whole
// result, e.g. a 10-byte head, a 5-byte piece with n = 3 and a 1-byte tail give 26 bytes.
QByteArray repeat(const QByteArray &head, const QByteArray &piece, int n, const QByteArray &tail)
{
    QByteArray s = head;
    s.reserve(head.size() + piece.size() * n + tail.size());
    for (int i = 0; i < n; ++i)
        s += piece;
    return s + tail;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Calibri;}{\\f1\\fnil\\fcharset204 Arial;}}"
                            "{\\colortbl ;\\red255\\green0\\blue0;}\\viewkind4\\uc1\\pard\\f0\\fs22 ";
    // Each shape's make(n) returns a whole RTF text whose size grows with n repetitions of one
    // construct.
    const struct {
        const char *name;
        std::function<QByteArray(int)> make;
    } shapes[] = {
        {"paragraphs", [&](int n) { return repeat(head, "Some \\b bold\\b0  and \\cf1 red\\cf0  text.\\par\n", n, "}"); }},
        {"one long paragraph", [&](int n) { return repeat(head, "word \\i x\\i0  ", n, "}"); }},
        {"code page bytes", [&](int n) { return repeat(head + "\\f1 ", "\\'cf\\'f0\\'e8 ", n, "}"); }},
        {"unicode escapes", [&](int n) { return repeat(head, "\\u1055?\\u-10179?\\u-8704?", n, "}"); }},
        {"nested groups", [&](int n) { return repeat(head, "{", n, "x") + QByteArray(n, '}') + "}"; }},
        {"skipped groups", [&](int n) { return repeat(head, "{\\*\\unknown {a}{b}}", n, "}"); }},
        {"table rows", [&](int n) { return repeat(head, "\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row\n", n, "}"); }},
        {"fonts used", [&](int n) {
             // This shape has its own header: a font table of n entries, then n switches to each
             // font in turn.
             QByteArray s = "{\\rtf1{\\fonttbl";
             for (int i = 0; i < n; ++i)
                 s += "{\\f" + QByteArray::number(i) + " F" + QByteArray::number(i) + ";}";
             s += "}";
             for (int i = 0; i < n; ++i)
                 s += "\\f" + QByteArray::number(i) + " x";
             return s + "}";
         }},
        {"opaque pictures", [&](int n) {
             QByteArray s = head;
             // Each picture holds its index as 8 hex digits, e.g. i = 26 gives 0000001a.
             for (int i = 0; i < n; ++i)
                 s += "{\\pict\\wmetafile8 " + QByteArray::number(i, 16).rightJustified(8, '0') + "}";
             return s + "}";
         }},
        {"picture hex", [&](int n) { return repeat(head + "{\\pict\\wmetafile8 ", "0123456789abcdef", n, "}}"); }},
    };
    std::printf("%-20s %10s %10s %10s %8s\n", "shape", "bytes", "read ms", "write ms", "ratio");
    for (const auto &shape : shapes) {
        double previous = 0;
        // Sizes grow fourfold, so the ratio column compares each read time with the one before.
        for (int n : {5000, 20000, 80000}) {
            const QByteArray rtf = shape.make(n);
            QElapsedTimer t;
            t.start();
            // The document is made after the timer starts, so its construction counts as part of
            // the read time.
            QTextDocument doc;
            richtext::ReadRtf(doc, rtf);
            // nsecsElapsed keeps fractions of a millisecond that elapsed() would round away on
            // small inputs.
            const double readMs = t.nsecsElapsed() / 1e6;
            t.restart();
            const QString out = richtext::WriteRtf(doc);
            const double writeMs = t.nsecsElapsed() / 1e6;
            // The first size of each shape prints an empty ratio because previous is still 0.
            std::printf("%-20s %10lld %10.1f %10.1f %8s\n", shape.name, static_cast<long long>(rtf.size()), readMs,
                        writeMs, previous > 0 ? qPrintable(QString::number(readMs / previous, 'f', 1)) : "");
            previous = readMs;
            // Flushing shows each row at once while the larger sizes are still running.
            std::fflush(stdout);
            (void)out;
        }
    }
    return 0;
}
