// Outside input: damaged, cut, hostile and fuzzed texts read as far as they go, without a crash.
#include "RtfFuzzCore.h"
#include "RtfTestUtil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextDocument>

using namespace rtftest;

namespace {

QString readPlain(const QByteArray &rtf, richtext::ReadReport *report)
{
    QTextDocument doc;
    richtext::ReadRtf(doc, rtf, report);
    return richtext::DocumentPlainText(doc);
}

} // namespace

TEST(RtfDamaged, UnbalancedBraces)
{
    const struct {
        const char *rtf;
        const char *text;
        bool damaged;
    } cases[] = {
        {"{\\rtf1 abc", "abc", true},
        {"{\\rtf1 {\\b bold {\\i both", "bold both", true},
        {"{\\rtf1 a}} tail}", "a", false}, // the document ends with its group
        {"{\\rtf1 {\\fonttbl{\\f0 Arial;}", "", true},
        {"{\\rtf1 x\\", "x", true},
        {"{\\rtf1 \\'e", "", true},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"http://cut", "", true},
        // A table at the start or end of a document has an empty paragraph before or after it.
        {"{\\rtf1 \\trowd\\cellx100\\intbl a\\cell b", "\na\tb\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rtf);
        richtext::ReadReport report;
        EXPECT_EQ(readPlain(QByteArray(c.rtf), &report), QString::fromUtf8(c.text));
        EXPECT_EQ(report.damaged, c.damaged) << report.warnings.join(u'\n').toStdString();
    }
}

TEST(RtfDamaged, FixtureCutAtEveryByte)
{
    // A note cut to a field size must read as far as it goes.
    const QByteArray full = fixture(QStringLiteral("notes_richedit.rtf"));
    const qsizetype secondDone = full.indexOf("Second point\\par") + 16;
    const qsizetype lastBrace = full.lastIndexOf('}');
    ASSERT_GT(secondDone, 16);
    for (qsizetype n = 0; n <= full.size(); ++n) {
        richtext::ReadReport report;
        const QString text = readPlain(full.left(n), &report);
        if (n >= secondDone) {
            ASSERT_TRUE(text.contains(QStringLiteral("\u2022\tSecond point"))) << "cut at " << n;
        }
        if (n >= 5 && n <= lastBrace) {
            ASSERT_TRUE(report.damaged) << "cut at " << n << " not reported";
        }
        ASSERT_FALSE(text.contains(QStringLiteral("\\pn"))) << "cut at " << n;
    }
}

TEST(RtfDamaged, BinLengths)
{
    richtext::ReadReport report;
    EXPECT_EQ(readPlain("{\\rtf1 a\\bin99999 xyz}", &report), QStringLiteral("a"));
    EXPECT_TRUE(report.damaged);
    ASSERT_FALSE(report.warnings.isEmpty());
    EXPECT_TRUE(report.warnings.first().contains(QLatin1String("\\bin")));

    // A picture whose data comes as \binN raw bytes, with braces among them.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        image.save(&buf, "PNG");
    }
    png += "{}\\"; // trailing bytes the PNG reader ignores, but the RTF reader must not parse
    const QByteArray rtf = "{\\rtf1 x{\\pict\\pngblip\\bin" + QByteArray::number(png.size()) + " " + png + "}y}";
    richtext::ReadReport ok;
    EXPECT_EQ(readPlain(rtf, &ok), QStringLiteral("x") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral("y"));
    EXPECT_FALSE(ok.damaged);
    EXPECT_EQ(readPlain("{\\rtf1 a\\bin-5 b}", nullptr), QStringLiteral("ab"));
}

TEST(RtfDamaged, DeepNesting)
{
    const int depth = 100000;
    const QByteArray deep = "{\\rtf1 " + QByteArray(depth, '{') + "{\\b deep}" + QByteArray(depth, '}') + " after}";
    richtext::ReadReport report;
    QTextDocument doc;
    richtext::ReadRtf(doc, deep, &report);
    EXPECT_EQ(richtext::DocumentPlainText(doc), QStringLiteral("deep after"));
    EXPECT_FALSE(report.damaged);
    // Groups past the cap are read as part of their parent: "after" is still outside the bold.
    EXPECT_FALSE(formatOf(doc, QStringLiteral("after")).fontWeight() >= QFont::DemiBold);

    richtext::ReadReport open;
    EXPECT_EQ(readPlain("{\\rtf1 " + QByteArray(depth, '{') + "still read", &open), QStringLiteral("still read"));
    EXPECT_TRUE(open.damaged);
}

TEST(RtfDamaged, HugePictureIsDropped)
{
    QByteArray rtf = "{\\rtf1 before{\\pict\\pngblip ";
    rtf += QByteArray(2 * richtext::MaxPictureBytes + 64, 'a');
    rtf += "} after}";
    richtext::ReadReport report;
    EXPECT_EQ(readPlain(rtf, &report), QStringLiteral("before after"));
    EXPECT_TRUE(report.damaged);
    EXPECT_TRUE(report.warnings.join(u' ').contains(QLatin1String("16 MB")));
    // Just under the cap is kept (as an opaque object: the data is no picture).
    QByteArray fits = "{\\rtf1 {\\pict\\wmetafile8 " + QByteArray(2 * 1024 * 1024, 'b') + "}}";
    EXPECT_EQ(readPlain(fits, nullptr), QString(QChar(QChar::ObjectReplacementCharacter)));
}

TEST(RtfDamaged, LongFuzzFindingsStayFixed)
{
    // Shapes the long fuzz runs found writing unstable: a font name holding a control character or
    // nothing else, a bullet paragraph with a negative indent, half a surrogate pair in plain text.
    const char *const cases[] = {
        "{\\rtf1{\\fonttbl{\\f0 \\'01 Helv;}}\\f0 x}",
        "{\\rtf1{\\fonttbl{\\f0 \\'01;}}\\f0 x}",
        "{\\rtf1\\pard\\li-400{\\*\\pn\\pnlvlblt} item\\par}",
        "{\\rtf1\\pard\\li-31680{\\*\\pn\\pnlvlbody\\pndec} one\\par two\\par}",
    };
    for (const char *c : cases)
        EXPECT_EQ(rtffuzz::checkCase(QByteArray(c)), QString()) << c;
    // Plain UTF-16 text holding half a surrogate pair.
    EXPECT_EQ(rtffuzz::checkCase(QByteArray("\xFF\xFE\x0A\xD9x\0\x3D\xD8\x00\xDE", 10)), QString());
}

TEST(RtfDamaged, FuzzedFixtures)
{
    const char *const names[] = {"notes_richedit.rtf", "lists_tables.rtf", "symbols_codepages.rtf",
                                 "opaque_picture.rtf", "listtext_word.rtf"};
    std::vector<QByteArray> seeds;
    for (const char *n : names)
        seeds.push_back(fixture(QLatin1String(n)));
    // Broken pictures make the image readers complain; that is expected here.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::mt19937 rng(20261213);
    QStringList findings;
    const int cases = 3000;
    for (int i = 0; i < cases; ++i) {
        const QByteArray input = rtffuzz::mutate(seeds[size_t(i) % seeds.size()], rng);
        const QString problem = rtffuzz::checkCase(input);
        if (!problem.isEmpty() && findings.size() < 5)
            findings << QStringLiteral("case %1: %2\n%3").arg(i).arg(problem, QString::fromLatin1(input.toPercentEncoding("{}\\ ")));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(findings.isEmpty()) << findings.join(QStringLiteral("\n\n")).toStdString();
}
