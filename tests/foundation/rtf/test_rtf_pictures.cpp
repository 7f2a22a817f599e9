// Pictures that come into a note from outside: a pasted one stands in a paragraph of its own, one
// that does not decode within the limits is refused with its reason (judged by its header, so a
// decompression bomb is never decoded), pasted HTML loads only local pictures that decode, and a
// tall picture after text leaves no picture-high gap above it when the note is shown.
#include <sys/stat.h>

#include "CraftedPng.h"
#include "FifoWatchdog.h"
#include "RtfTestUtil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QMap>
#include <QFontMetricsF>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace rtftest;
using richtext::PictureRefusal;

namespace {

int Pictures(const QTextDocument &doc)
{
    return doc.toRawText().count(QChar::ObjectReplacementCharacter);
}

QStringList Blocks(const QTextDocument &doc)
{
    QStringList blocks;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        blocks << b.text().replace(QChar::ObjectReplacementCharacter, QStringLiteral("[picture]"));
    return blocks;
}

// A note of text followed by a picture of 472 x 354 pixels (RTF as a rich edit writes it).
QString TextThenPicture(const QString &before)
{
    const QByteArray png = testsupport::pngBytes(QColor(255, 255, 200), 472, 354);
    return QStringLiteral("{\\rtf1\\ansi %1{\\pict\\pngblip\\picw472\\pich354\\picwgoal7080\\pichgoal5310 %2}\\par}")
        .arg(before, QString::fromLatin1(png.toHex()));
}

} // namespace

TEST(RtfPictures, APastedPictureStandsInAParagraphOfItsOwnAndTypingGoesOnBelowIt)
{
    const QByteArray png = testsupport::pngBytes(Qt::blue, 80, 60);
    struct Case {
        const char *name;
        QString text;
        int at; // cursor position in the text
        QStringList blocks;
    } cases[] = {
        {"after text", QStringLiteral("abc "), 4, {"abc ", "[picture]", "typed"}},
        {"inside text", QStringLiteral("abcdef"), 3, {"abc", "[picture]", "typeddef"}},
        {"into an empty note", QString(), 0, {"[picture]", "typed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool asImage : {false, true}) {
            SCOPED_TRACE(asImage ? "image" : "bytes");
            QTextDocument doc;
            doc.setPlainText(c.text);
            QTextCursor cursor(&doc);
            cursor.setPosition(c.at);
            PictureRefusal why = PictureRefusal::NotLocal;
            ASSERT_TRUE(asImage ? richtext::InsertPicture(cursor, QImage::fromData(png), &why) : richtext::InsertPicture(cursor, png, &why));
            EXPECT_EQ(why, PictureRefusal::None);
            cursor.insertText(QStringLiteral("typed"));
            EXPECT_EQ(Blocks(doc), c.blocks);
            EXPECT_FALSE(cursor.charFormat().isImageFormat()) << "the typing is text";
            // Written and read again, the picture keeps its paragraph.
            QTextDocument again;
            richtext::ReadRtf(again, richtext::WriteRtf(doc));
            EXPECT_EQ(Blocks(again), c.blocks);
        }
    }
}

TEST(RtfPictures, PicturesBeyondTheLimitsOrUndecodableAreRefusedWithTheirReason)
{
    // Grey rows of 4 pixels (a filter byte and 4 samples), 3 of them.
    const QByteArray rows = qCompress(QByteArray(3 * 5, '\0')).mid(4); // zlib stream
    struct Case {
        const char *name;
        QByteArray bytes;
        PictureRefusal why;
        QString inText; // a part of the sentence the user reads
    } cases[] = {
        {"a small PNG", testsupport::PngWithHeader(4, 3, rows), PictureRefusal::None, {}},
        {"12000 x 12000", testsupport::PngWithHeader(12000, 12000, rows), PictureRefusal::TooManyPixels, QStringLiteral("12000 x 12000 pixels")},
        {"a 30000 x 30000 bomb", testsupport::PngWithHeader(30000, 30000, qCompress(QByteArray(1 << 20, '\0')).mid(4)),
         PictureRefusal::TooManyPixels, QStringLiteral("30000 x 30000 pixels")},
        {"damaged picture data", testsupport::PngWithHeader(4, 3, QByteArray(40, 'x')), PictureRefusal::NotAPicture, QStringLiteral("could not be read")},
        {"no picture", QByteArray("\x89PNG not really"), PictureRefusal::NotAPicture, QStringLiteral("could not be read")},
        {"text", QByteArray("hello"), PictureRefusal::NotAPicture, QStringLiteral("could not be read")},
        {"beyond 16 MB", testsupport::PngWithHeader(4, 3, rows) + QByteArray(richtext::MaxPictureBytes, '\0'), PictureRefusal::TooManyBytes,
         QStringLiteral("16 MB")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        doc.setPlainText(QStringLiteral("abc "));
        QTextCursor cursor(&doc);
        cursor.movePosition(QTextCursor::End);
        PictureRefusal why = PictureRefusal::None;
        EXPECT_EQ(richtext::InsertPicture(cursor, c.bytes, &why), c.why == PictureRefusal::None);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(Pictures(doc), c.why == PictureRefusal::None ? 1 : 0);
        if (c.why == PictureRefusal::None)
            continue;
        EXPECT_EQ(doc.toPlainText(), QStringLiteral("abc ")) << "nothing of a refused picture is left";
        EXPECT_FALSE(richtext::WriteRtf(doc).contains(QStringLiteral("\\pict")));
        QSize size;
        const PictureRefusal byHeader = richtext::CheckPictureBytes(c.bytes, &size);
        if (c.why == PictureRefusal::NotAPicture && size.isValid())
            EXPECT_EQ(byHeader, PictureRefusal::None) << "damaged data shows only when decoded";
        else
            EXPECT_EQ(byHeader, c.why) << "the header alone refuses it";
        EXPECT_TRUE(richtext::PictureRefusalText(c.why, size).contains(c.inText)) << richtext::PictureRefusalText(c.why, size).toStdString();
    }

    // An image (the clipboard's decoded picture) beyond the pixel limit; one within it is stored
    // as a PNG.
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QImage large(9000, 6000, QImage::Format_Mono);
    large.fill(0);
    PictureRefusal why = PictureRefusal::None;
    EXPECT_FALSE(richtext::InsertPicture(cursor, large, &why));
    EXPECT_EQ(why, PictureRefusal::TooManyPixels);
    EXPECT_EQ(Pictures(doc), 0);
    EXPECT_FALSE(richtext::InsertPicture(cursor, QImage(), &why));
    EXPECT_EQ(why, PictureRefusal::NotAPicture);
}

// The sources rich text may name, each with what the one guarded loader makes of it.
struct SourceCase {
    const char *name;
    QUrl source;
    PictureRefusal why;
};

// A folder of sources: pictures good and bad, a FIFO, links to devices, a huge sparse file.
struct Sources {
    Sources()
    {
        const QByteArray png = testsupport::pngBytes(Qt::red, 30, 20);
        good = dir.filePath(QStringLiteral("good.png"));
        fifo = dir.filePath(QStringLiteral("picture.fifo"));
        testsupport::writeFile(good, png);
        testsupport::writeFile(dir.filePath(QStringLiteral("damaged.png")), png.left(png.size() / 2) + QByteArray(2'600'000, 'x'));
        testsupport::writeFile(dir.filePath(QStringLiteral("notes.txt")), "not a picture");
        // 7900 x 7900 pixels claimed by a small file: refused by its header, never decoded.
        testsupport::writeFile(dir.filePath(QStringLiteral("large.png")), testsupport::PngWithHeader(7900, 7900, QByteArray(64, '\0')));
        QFile huge(dir.filePath(QStringLiteral("huge.png")));
        if (huge.open(QIODevice::WriteOnly)) {
            huge.write(png);
            huge.resize(qint64(4) << 30); // sparse: no disk space taken
        }
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.png")));
        dataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        // As a page inlines its pictures: in lines of 76 characters.
        QByteArray lines = png.toBase64();
        for (qsizetype at = 76; at < lines.size(); at += 78)
            lines.insert(at, "\r\n");
        dataUrlInLines = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(lines);
    }
    QUrl File(const char *name) const { return QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(name))); }
    std::vector<SourceCase> Cases() const
    {
        return {
            {"a local PNG", QUrl::fromLocalFile(good), PictureRefusal::None},
            {"an absolute path", QUrl(good), PictureRefusal::None},
            {"a data URL", QUrl(dataUrl), PictureRefusal::None},
            {"a data URL in lines", QUrl(dataUrlInLines), PictureRefusal::None},
            {"a damaged PNG", File("damaged.png"), PictureRefusal::NotAPicture},
            {"a text file", File("notes.txt"), PictureRefusal::NotAPicture},
            {"a folder", QUrl::fromLocalFile(dir.path()), PictureRefusal::NotAPicture},
            {"a missing file", File("none.png"), PictureRefusal::NotAPicture},
            {"a FIFO", File("picture.fifo"), PictureRefusal::NotAPicture},
            {"/dev/zero", QUrl(QStringLiteral("file:///dev/zero")), PictureRefusal::NotAPicture},
            {"a link to /dev/zero", File("zero.png"), PictureRefusal::NotAPicture},
            {"a PNG of 7900 x 7900 pixels", File("large.png"), PictureRefusal::TooManyPixels},
            {"a file of 4 GB", File("huge.png"), PictureRefusal::TooManyBytes},
            {"a relative path", QUrl(QStringLiteral("good.png")), PictureRefusal::NotLocal},
            {"a web address", QUrl(QStringLiteral("https://example.invalid/photo.png")), PictureRefusal::NotLocal},
        };
    }
    QTemporaryDir dir;
    QString good, fifo, dataUrl, dataUrlInLines;
};

TEST(RtfPictures, PastedHtmlLoadsOnlyLocalPicturesThatDecode)
{
    Sources sources;
    ASSERT_TRUE(sources.dir.isValid());
    for (const SourceCase &c : sources.Cases()) {
        SCOPED_TRACE(c.name);
        FifoWatchdog dog(sources.fifo);
        PictureRefusal why = PictureRefusal::TooManyBytes;
        const QImage image = richtext::LoadPictureSource(c.source, &why);
        EXPECT_FALSE(dog.Rescued()) << "the read blocked";
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.why == PictureRefusal::None ? QSize(30, 20) : QSize());
    }
}

// Whatever fills a document (HTML with pictures of every kind of source, a style sheet, stored
// RTF), a guarded document reads nothing but through the one loader: good pictures show, the rest
// is refused once, told with its reason, and never read from the file itself (QTextDocument's own
// loader reads any local file whole, /dev/zero and FIFOs included).
TEST(RtfPictures, AGuardedDocumentLoadsWhatItNamesOnlyThroughTheGuardedLoader)
{
    Sources sources;
    ASSERT_TRUE(sources.dir.isValid());
    const std::vector<SourceCase> cases = sources.Cases();
    const QString sheet = sources.dir.filePath(QStringLiteral("style.css"));
    ASSERT_TRUE(testsupport::writeFile(sheet, "p { color: red }"));
    QString html = QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"></head><body>").arg(QUrl::fromLocalFile(sheet).toString());
    for (const SourceCase &c : cases)
        html += QStringLiteral("<p>%1 <img src=\"%2\"></p>").arg(QString::fromLatin1(c.name), c.source.toString().toHtmlEscaped());
    html += QStringLiteral("</body></html>");

    FifoWatchdog dog(sources.fifo);
    richtext::TGuardedDocument doc;
    QMap<QString, PictureRefusal> refused;
    QMap<QString, int> reports;
    doc.OnRefused = [&](const QUrl &name, PictureRefusal why, QSize) {
        refused.insert(name.toString(), why);
        ++reports[name.toString()];
    };
    doc.setHtml(html);
    doc.setTextWidth(600);
    (void)doc.size(); // laid out: every picture asked for
    for (int paint = 0; paint < 2; ++paint) // asked again: refused without a second report
        for (const SourceCase &c : cases)
            (void)doc.resource(QTextDocument::ImageResource, c.source);
    EXPECT_FALSE(dog.Rescued()) << "a FIFO blocked the document";
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant res = doc.resource(QTextDocument::ImageResource, c.source);
        if (c.why == PictureRefusal::None) {
            EXPECT_EQ(qvariant_cast<QImage>(res).size(), QSize(30, 20));
            EXPECT_FALSE(refused.contains(c.source.toString()));
        } else {
            EXPECT_FALSE(res.isValid());
            EXPECT_EQ(refused.value(c.source.toString(), PictureRefusal::None), c.why);
            EXPECT_EQ(reports.value(c.source.toString()), 1);
        }
    }
    // The style sheet is no picture: never read.
    EXPECT_EQ(refused.value(QUrl::fromLocalFile(sheet).toString()), PictureRefusal::NotLocal);
    // The document's own picture names are its resources or nothing, never a file's.
    PictureRefusal why = PictureRefusal::TooManyBytes;
    EXPECT_FALSE(richtext::LoadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("rtfpict:good.png")), &why).isValid());
    EXPECT_EQ(why, PictureRefusal::None);
    // Through a widget's loader a refusal is still an answer (else the document reads the name).
    const QVariant answer = richtext::LoadResourceForWidget(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///dev/zero")));
    EXPECT_TRUE(answer.isValid() && !answer.isNull() && qvariant_cast<QImage>(answer).isNull());
}

// QTextDocument lays a picture that wraps below text out on a line as high as itself, and the text
// stands at the foot of that blank; shown, the picture begins a line of its own.
TEST(RtfPictures, ATallPictureAfterTextLeavesNoPictureHighGap)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    const qreal line = QFontMetricsF(font).height();
    struct Case {
        const char *name;
        QString rtf;
        bool broken; // a line break comes before the picture
    } cases[] = {
        {"text then the picture", TextThenPicture(QStringLiteral("abc ")), true},
        {"the picture first", TextThenPicture(QString()), false},
        {"after a line break", TextThenPicture(QStringLiteral("abc\\line ")), false},
        {"a small picture in the text",
         QStringLiteral("{\\rtf1\\ansi abc {\\pict\\pngblip\\picw8\\pich8\\picwgoal120\\pichgoal120 %1} def\\par}")
             .arg(QString::fromLatin1(testsupport::pngBytes(Qt::blue, 8, 8).toHex())),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        doc.setDefaultFont(font);
        richtext::ReadRtf(doc, c.rtf);
        const QString before = doc.toRawText();
        EXPECT_EQ(richtext::BreakBeforeTallPictures(doc), c.broken);
        EXPECT_EQ(doc.toRawText().count(QChar::LineSeparator) - before.count(QChar::LineSeparator), c.broken ? 1 : 0);
        EXPECT_EQ(Pictures(doc), 1);
        doc.setTextWidth(300); // narrower than the picture
        doc.size();             // laid out
        const QTextLayout *first = doc.begin().layout();
        ASSERT_GT(first->lineCount(), 0);
        if (c.broken)
            EXPECT_LT(first->lineAt(0).height(), 2 * line) << "the text's line is a line of text";
        EXPECT_FALSE(richtext::BreakBeforeTallPictures(doc)) << "once is enough";
    }
    // The height a note is given (the preview strip's tiles): the picture and a line of text.
    const int height = richtext::RichEditTextHeight(TextThenPicture(QStringLiteral("abc ")), 300, font);
    EXPECT_GE(height, 354);
    EXPECT_LT(height, 354 + 3 * line);
}
