// Writing: deterministic, stable after one pass, and what is read back is the document written.
#include "RtfTestUtil.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

using namespace rtftest;

namespace {

const char *const kFixtures[] = {"notes_richedit.rtf", "lists_tables.rtf", "symbols_codepages.rtf",
                                 "opaque_picture.rtf", "listtext_word.rtf", "plain_note.txt"};

} // namespace

TEST(RtfRoundTrip, ReadWriteReadKeepsTheDocument)
{
    // Each fixture is read, written, read back and written again. The document shape and plain
    // text must match, and the second written text must equal the first, so the writer reaches a
    // fixed point after one pass.
    for (const char *name : kFixtures) {
        SCOPED_TRACE(name);
        QTextDocument first;
        richtext::ReadRtf(first, fixture(QLatin1String(name)));
        const QString written = richtext::WriteRtf(first);
        // Writing the same document twice must give equal text. This shows the writer keeps no
        // state between calls and does not change the document it writes.
        EXPECT_EQ(richtext::WriteRtf(first), written) << "writing twice gives equal text";
        QTextDocument second;
        richtext::ReadRtf(second, written);
        // signature() sums up the document for comparison, so formats, lists and tables lost on
        // the way back through the writer show up here and not only in the plain text.
        EXPECT_EQ(signature(second), signature(first));
        EXPECT_EQ(richtext::DocumentPlainText(second), richtext::DocumentPlainText(first));
        EXPECT_EQ(richtext::WriteRtf(second), written) << "stable after one pass";
    }
}

TEST(RtfRoundTrip, WriterIsDeterministic)
{
    const QByteArray bytes = fixture(QStringLiteral("notes_richedit.rtf"));
    // Two separate documents read from the same bytes must write identical text, so nothing in the
    // output may depend on the document object itself.
    QTextDocument a, b;
    richtext::ReadRtf(a, bytes);
    richtext::ReadRtf(b, bytes);
    const QString text = richtext::WriteRtf(a);
    EXPECT_EQ(richtext::WriteRtf(b), text);
    // The header is fixed: code page 1252, default font 0, then the font table. There is no
    // generator group and no info group that could differ between runs.
    EXPECT_TRUE(text.startsWith(QLatin1String("{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat{\\fonttbl")));
    EXPECT_FALSE(text.contains(QLatin1String("generator")));
    EXPECT_FALSE(text.contains(QLatin1String("\\info")));
    // Every character must be below 128, so anything beyond ASCII has to be written as escapes.
    for (QChar c : text)
        ASSERT_LT(c.unicode(), 128) << "the text stays ASCII";
}

TEST(RtfRoundTrip, TablesInFirstUseOrder)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat f;
    f.setFontFamilies({QStringLiteral("Zeta")});
    f.setForeground(QColor(0, 128, 0));
    c.insertText(QStringLiteral("one "), f);
    f.setFontFamilies({QStringLiteral("Alpha")});
    f.setForeground(QColor(200, 0, 0));
    c.insertText(QStringLiteral("two "), f);
    f.setFontFamilies({QStringLiteral("Zeta")});
    f.setForeground(QColor(0, 128, 0));
    c.insertText(QStringLiteral("three"), f);
    // Zeta is used first and Alpha second, so the writer must number fonts by first use: Zeta is
    // f0 and Alpha is f1, not alphabetical. The colour table starts with an empty entry, so the
    // green is colour 1 and the red is colour 2.
    const QString rtf = richtext::WriteRtf(doc);
    const qsizetype zeta = rtf.indexOf(QLatin1String("{\\f0\\fnil\\fcharset0 Zeta;}"));
    const qsizetype alpha = rtf.indexOf(QLatin1String("{\\f1\\fnil\\fcharset0 Alpha;}"));
    EXPECT_GE(zeta, 0);
    EXPECT_GT(alpha, zeta);
    EXPECT_TRUE(rtf.contains(QLatin1String("{\\colortbl ;\\red0\\green128\\blue0;\\red200\\green0\\blue0;}")));
    QTextDocument back;
    richtext::ReadRtf(back, rtf);
    // Reading back confirms that the table indexes written for each run point to the right
    // entries.
    EXPECT_EQ(formatOf(back, QStringLiteral("two")).foreground().color(), QColor(200, 0, 0));
    EXPECT_EQ(formatOf(back, QStringLiteral("three")).fontFamilies().toStringList(), QStringList{QStringLiteral("Zeta")});
}

TEST(RtfRoundTrip, EmptyBlankAndPlainNotes)
{
    const QString cases[] = {QString(), QStringLiteral("   "), QStringLiteral("\n\n"),
                             QStringLiteral("A plain note\nwith two lines"),
                             QStringLiteral("tab\there, {braces} and back\\slash, caf\u00e9, \u041f\u0440\u0438, \U0001F600"),
                             QStringLiteral("nbsp\u00a0soft\u00adhyphen\u2011 \u2014 \u20ac")};
    // Plain text read in must give the same plain text. Once written as RTF, it must again give
    // that text, and rewriting the read-back document must reproduce the RTF exactly. This covers
    // empty and whitespace-only input, braces, backslashes and characters outside code page 1252.
    for (const QString &text : cases) {
        SCOPED_TRACE(text.toStdString());
        QTextDocument doc;
        richtext::ReadRtf(doc, text); // plain text in
        EXPECT_EQ(richtext::DocumentPlainText(doc), text);
        const QString rtf = richtext::WriteRtf(doc);
        EXPECT_TRUE(richtext::IsRtf(rtf));
        EXPECT_EQ(richtext::RtfPlainText(rtf), text); // plain text out
        QTextDocument back;
        richtext::ReadRtf(back, rtf);
        EXPECT_EQ(richtext::WriteRtf(back), rtf);
    }
}

TEST(RtfRoundTrip, DocumentsMadeByTheEditor)
{
    // What a user makes in a text box: an image held as a QImage, a list, a line break, a link.
    QTextDocument doc;
    // The picture exists only as a QImage resource with no stored RTF bytes, so the writer has to
    // encode it itself.
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("mem:pic")), image);
    QTextCursor c(&doc);
    // U+2028 is a line separator inside one block. It is expected back as "\n" in the plain text.
    c.insertText(QStringLiteral("Line\u2028break "));
    QTextImageFormat img;
    img.setName(QStringLiteral("mem:pic"));
    img.setWidth(50);
    img.setHeight(40);
    c.insertImage(img);
    c.insertBlock();
    c.createList(QTextListFormat::ListLowerRoman);
    c.insertText(QStringLiteral("item"));
    c.insertBlock();
    c.insertText(QStringLiteral("next"));
    // Inserting a block with an empty block format ends the list, so "link" is not a third item.
    c.insertBlock(QTextBlockFormat());
    QTextCharFormat link;
    link.setAnchor(true);
    // The double quote in the href is expected back as "%22" after the round trip.
    link.setAnchorHref(QStringLiteral("https://example.org/a\"b"));
    c.insertText(QStringLiteral("link"), link);

    const QString rtf = richtext::WriteRtf(doc);
    QTextDocument back;
    richtext::ReadRtf(back, rtf);
    // The roman list markers "i." and "ii.", each followed by a tab, are part of the plain text
    // after reading back.
    EXPECT_EQ(richtext::DocumentPlainText(back),
              QStringLiteral("Line\nbreak ") + QChar(QChar::ObjectReplacementCharacter)
                  + QStringLiteral("\ni.\titem\nii.\tnext\nlink"));
    QTextCursor at = back.find(QString(QChar(QChar::ObjectReplacementCharacter)));
    at.setPosition(at.selectionEnd());
    const QTextImageFormat got = at.charFormat().toImageFormat();
    EXPECT_DOUBLE_EQ(got.width(), 50.0);
    EXPECT_DOUBLE_EQ(got.height(), 40.0);
    QImage read;
    // The image read back must decode to the 5 x 4 source, and its centre pixel must keep the fill
    // colour.
    ASSERT_TRUE(read.loadFromData(back.resource(QTextDocument::ImageResource, QUrl(got.name())).toByteArray()));
    EXPECT_EQ(read.size(), QSize(5, 4));
    EXPECT_EQ(read.pixelColor(2, 2), QColor(10, 200, 30));
    EXPECT_EQ(formatOf(back, QStringLiteral("link")).anchorHref(), QStringLiteral("https://example.org/a%22b"));
    EXPECT_EQ(richtext::WriteRtf(back), rtf);
}
