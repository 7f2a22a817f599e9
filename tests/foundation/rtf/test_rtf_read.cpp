// Reading RTF as a Windows rich edit writes it: text, formats, lists, tables, pictures, links, code pages.
#include "RtfTestUtil.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

using namespace rtftest;

namespace {

// Reads the bytes through the same plain-text entry point that takes RTF or plain text, so every
// case in the fixture table is tested the way a caller would use it.
QString plainOf(const QByteArray &rtf)
{
    return richtext::RtfPlainText(rtf);
}

// The set properties of a character format in a short readable form.
QString describe(const QTextCharFormat &f)
{
    // Parts are joined with single spaces in a fixed order: family, size, bold, italic, underline,
    // strike, foreground, background, link. Expected strings such as "Calibri 11pt underline
    // fg#0000ff link=..." must follow that order.
    QStringList parts;
    // The family list is always the first part, even when it is empty. With no family set, the
    // result therefore starts with a space.
    parts << f.fontFamilies().toStringList().join(u',');
    // A point size of zero or less means no size was set, so it is left out rather than shown as
    // "0pt".
    if (f.fontPointSize() > 0)
        parts << QString::number(f.fontPointSize()) + QStringLiteral("pt");
    // The DemiBold threshold treats any weight from 600 up as bold, so both Bold (700) and heavier
    // weights read simply as "bold".
    if (f.fontWeight() >= QFont::DemiBold)
        parts << QStringLiteral("bold");
    if (f.fontItalic())
        parts << QStringLiteral("italic");
    if (f.fontUnderline())
        parts << QStringLiteral("underline");
    if (f.fontStrikeOut())
        parts << QStringLiteral("strike");
    // A brush with Qt::NoBrush style means no colour was set. Only set colours are shown, as
    // lowercase "#rrggbb" from QColor::name().
    if (f.foreground().style() != Qt::NoBrush)
        parts << QStringLiteral("fg") + f.foreground().color().name();
    if (f.background().style() != Qt::NoBrush)
        parts << QStringLiteral("bg") + f.background().color().name();
    if (f.isAnchor())
        parts << QStringLiteral("link=") + f.anchorHref();
    return parts.join(u' ');
}

} // namespace

TEST(RtfRead, FixturesGiveTheirPlainText)
{
    // Each picture stands in the plain text as one U+FFFC object replacement character, the same
    // as in a QTextDocument.
    const QChar obj(QChar::ObjectReplacementCharacter);
    const struct {
        const char *file;
        QString text;
    } cases[] = {
        {"notes_richedit.rtf",
         QStringLiteral("Session notes\nPlain, bold, italic, underlined, struck, red, marked.\n"
                        "Caf\u00e9 \uFB01le, \u041f\u0440\u0438\u0432\u0435\u0442.\n"
                        "\u2022\tFirst point\n\u2022\tSecond point\nPicture: ")
             + obj + QStringLiteral("\nSee example.org for more.")},
        {"lists_tables.rtf",
         QStringLiteral("Steps:\n1.\tBreathe in\n2.\tBreathe out\n4.\tCounted on\nRight\taligned\nsecond line\n"
                        "Indented and justified.\nAfter the break\nName\tValue\nPulse\t72 per minute\nEnd.")},
        {"symbols_codepages.rtf",
         QStringLiteral("a\u2014b\u2013c\u2022d \u2018q\u2019 \u201cQ\u201d non\u00a0break hard\u2011hyphen "
                        "soft\u00adhyphen\n\u4e2d\u6587 \u4e2d\u6587 \U0001F600\nknown shown {braces} back\\slash")},
        {"opaque_picture.rtf", QStringLiteral("Before ") + obj + QStringLiteral("after.")},
        {"listtext_word.rtf", QStringLiteral("Word list:\n\u2022\talpha\n10.\tten")},
        {"plain_note.txt", QStringLiteral("A plain note\nwith two lines: caf\u00e9\n")},
    };
    // For each fixture, two things are checked: the exact plain text, and that a full read into a
    // document reports no damage.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = fixture(QLatin1String(c.file));
        // An empty result means the fixture failed to load. Stopping here keeps a missing file
        // from showing up as a plain-text mismatch.
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(plainOf(bytes), c.text);
        richtext::ReadReport report;
        QTextDocument doc;
        richtext::ReadRtf(doc, bytes, &report);
        // Any warnings are printed with the failure, one per line, so the cause is visible.
        EXPECT_FALSE(report.damaged) << report.warnings.join(u'\n').toStdString();
    }
}

TEST(RtfRead, FragmentFormats)
{
    const struct {
        const char *file;
        QString fragment;
        QString format;
    } cases[] = {
        {"notes_richedit.rtf", QStringLiteral("Session notes"), QStringLiteral("Calibri 14pt bold")},
        {"notes_richedit.rtf", QStringLiteral("Plain"), QStringLiteral("Calibri 11pt")},
        {"notes_richedit.rtf", QStringLiteral("bold"), QStringLiteral("Calibri 11pt bold")},
        {"notes_richedit.rtf", QStringLiteral("italic"), QStringLiteral("Calibri 11pt italic")},
        {"notes_richedit.rtf", QStringLiteral("underlined"), QStringLiteral("Calibri 11pt underline")},
        {"notes_richedit.rtf", QStringLiteral("struck"), QStringLiteral("Calibri 11pt strike")},
        {"notes_richedit.rtf", QStringLiteral("red"), QStringLiteral("Calibri 11pt fg#ff0000")},
        {"notes_richedit.rtf", QStringLiteral("marked"), QStringLiteral("Calibri 11pt bg#ffff00")},
        {"notes_richedit.rtf", QStringLiteral("\u041f\u0440\u0438"), QStringLiteral("Arial 11pt")},
        {"notes_richedit.rtf", QStringLiteral("example.org"),
         QStringLiteral("Calibri 11pt underline fg#0000ff link=https://example.org/help")},
        {"notes_richedit.rtf", QStringLiteral(" for more"), QStringLiteral("Calibri 11pt")},
        {"lists_tables.rtf", QStringLiteral("Name"), QStringLiteral("Calibri 11pt bold")},
        {"lists_tables.rtf", QStringLiteral("Value"), QStringLiteral("Calibri 11pt")},
        {"symbols_codepages.rtf", QStringLiteral("\u4e2d\u6587"), QStringLiteral("SimSun 10pt")},
        {"listtext_word.rtf", QStringLiteral("alpha"), QStringLiteral("Times New Roman 12pt")},
    };
    for (const auto &c : cases) {
        // The trace names both the file and the fragment, because several cases share one fixture.
        SCOPED_TRACE(c.file + std::string(" / ") + c.fragment.toStdString());
        QTextDocument doc;
        richtext::ReadRtf(doc, fixture(QLatin1String(c.file)));
        // formatOf returns an invalid format when the fragment is not in the document, which the
        // next line reports on its own.
        const QTextCharFormat f = formatOf(doc, c.fragment);
        ASSERT_TRUE(f.isValid()) << "fragment not found";
        EXPECT_EQ(describe(f), c.format);
    }
}

TEST(RtfRead, ParagraphFormatsAndLists)
{
    QTextDocument notes;
    richtext::ReadRtf(notes, fixture(QStringLiteral("notes_richedit.rtf")));
    EXPECT_EQ(blockOf(notes, QStringLiteral("Session notes")).alignment(), Qt::AlignHCenter);
    EXPECT_EQ(blockOf(notes, QStringLiteral("Plain")).alignment(), Qt::AlignLeft);
    // Margins are read in pixels at 15 twips per pixel: 200 twips of space after becomes 200 / 15
    // = 13.33 pixels.
    EXPECT_DOUBLE_EQ(blockOf(notes, QStringLiteral("Plain")).bottomMargin(), 200 / 15.0);
    const QTextBlock first = notes.find(QStringLiteral("First point")).block();
    const QTextBlock second = notes.find(QStringLiteral("Second point")).block();
    ASSERT_NE(first.textList(), nullptr);
    // Both bullets must share one QTextList object; a new list per paragraph would fail here.
    EXPECT_EQ(first.textList(), second.textList()) << "the two bullets form one list";
    EXPECT_EQ(first.textList()->format().style(), QTextListFormat::ListDisc);
    // At 15 twips per pixel, 48 pixels is 720 twips of left indent, and the -24 hanging first line
    // is -360 twips.
    EXPECT_DOUBLE_EQ(first.blockFormat().leftMargin(), 48.0);
    EXPECT_DOUBLE_EQ(first.blockFormat().textIndent(), -24.0);
    EXPECT_EQ(notes.find(QStringLiteral("See")).block().textList(), nullptr) << "\\pard ends the list";

    QTextDocument lists;
    richtext::ReadRtf(lists, fixture(QStringLiteral("lists_tables.rtf")));
    const QTextBlock in = lists.find(QStringLiteral("Breathe in")).block();
    ASSERT_NE(in.textList(), nullptr);
    EXPECT_EQ(in.textList()->format().style(), QTextListFormat::ListDecimal);
    // The "1." marker must not appear in the block's text, since the QTextList draws it.
    EXPECT_EQ(in.text(), QStringLiteral("Breathe in")) << "the marker is the list's, not text";
    // Numbering that starts elsewhere than 1 keeps its written marker as text.
    const QTextBlock counted = lists.find(QStringLiteral("Counted on")).block();
    // The "4." paragraph is not turned into a list item. Its marker and tab stay in the text, so
    // the number survives instead of being renumbered from 1.
    EXPECT_EQ(counted.textList(), nullptr);
    EXPECT_EQ(counted.text(), QStringLiteral("4.\tCounted on"));
    EXPECT_EQ(blockOf(lists, QStringLiteral("Right")).alignment(), Qt::AlignRight);
    const QTextBlockFormat just = blockOf(lists, QStringLiteral("Indented"));
    EXPECT_EQ(just.alignment(), Qt::AlignJustify);
    EXPECT_DOUBLE_EQ(just.leftMargin(), 96.0);
    EXPECT_DOUBLE_EQ(just.rightMargin(), 48.0);
    EXPECT_DOUBLE_EQ(just.textIndent(), -48.0);
    EXPECT_DOUBLE_EQ(just.topMargin(), 8.0);
    EXPECT_DOUBLE_EQ(just.bottomMargin(), 16.0);
    EXPECT_EQ(blockOf(lists, QStringLiteral("After the break")).pageBreakPolicy(),
              QTextFormat::PageBreak_AlwaysBefore);
}

TEST(RtfRead, TablesBecomeQtTables)
{
    QTextDocument doc;
    richtext::ReadRtf(doc, fixture(QStringLiteral("lists_tables.rtf")));
    // currentTable() on the found cursor gives the table that holds "Pulse", or null if the text
    // landed outside any table.
    QTextTable *t = doc.find(QStringLiteral("Pulse")).currentTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows(), 2);
    EXPECT_EQ(t->columns(), 2);
    EXPECT_EQ(t->cellAt(0, 0).firstCursorPosition().block().text(), QStringLiteral("Name"));
    // The cell holds two blocks, "72" and "per minute". The plain text joins them with a space,
    // "72 per minute", while the table keeps them as separate paragraphs.
    EXPECT_EQ(t->cellAt(1, 1).firstCursorPosition().block().text(), QStringLiteral("72"));
    EXPECT_EQ(t->cellAt(1, 1).lastCursorPosition().block().text(), QStringLiteral("per minute"));
    const QList<QTextLength> widths = t->format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 2);
    // Column widths come from the \cellx right edges converted at 15 twips per pixel: 1800 / 15 =
    // 120 and 2400 / 15 = 160 pixels.
    EXPECT_DOUBLE_EQ(widths[0].rawValue(), 1800 / 15.0);
    EXPECT_DOUBLE_EQ(widths[1].rawValue(), 2400 / 15.0);
    EXPECT_EQ(doc.find(QStringLiteral("End.")).currentTable(), nullptr);
}

TEST(RtfRead, PictureBecomesImageResource)
{
    QTextDocument doc;
    richtext::ReadRtf(doc, fixture(QStringLiteral("notes_richedit.rtf")));
    // find() selects the object character. The cursor is then moved to the selection's end,
    // because QTextCursor::charFormat() gives the format of the character before the cursor
    // position.
    QTextCursor c = doc.find(QString(QChar(QChar::ObjectReplacementCharacter)));
    ASSERT_FALSE(c.isNull());
    c.setPosition(c.selectionEnd());
    ASSERT_TRUE(c.charFormat().isImageFormat());
    const QTextImageFormat img = c.charFormat().toImageFormat();
    // 1440 twips / 15 = 96 pixels wide, and 1080 / 15 = 72 pixels high; this is the goal size, not
    // the 8 x 6 pixel size of the image data.
    EXPECT_DOUBLE_EQ(img.width(), 96.0); // \picwgoal1440
    EXPECT_DOUBLE_EQ(img.height(), 72.0); // \pichgoal1080
    // The image format's name is the URL of a resource added to the document. The picture's bytes
    // are fetched from there and must decode as PNG.
    const QByteArray data = doc.resource(QTextDocument::ImageResource, QUrl(img.name())).toByteArray();
    QImage image;
    ASSERT_TRUE(image.loadFromData(data, "PNG"));
    EXPECT_EQ(image.size(), QSize(8, 6));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(7, 5), QColor(255, 255, 0));
}

TEST(RtfRead, OtherPicturesAreKeptOpaque)
{
    QTextDocument doc;
    richtext::ReadRtf(doc, fixture(QStringLiteral("opaque_picture.rtf")));
    QTextCursor c(&doc);
    // "Before " is 7 characters, so the object sits at index 7. Position 8 is just after it, which
    // is where charFormat() reports that object's format.
    c.setPosition(QStringLiteral("Before ").size() + 1);
    const QTextCharFormat f = c.charFormat();
    EXPECT_EQ(f.objectType(), richtext::OpaqueObjectType);
    // The unsupported picture is stored as its raw RTF group, in a custom property on an object of
    // the opaque type, rather than being decoded.
    const QByteArray raw = f.property(richtext::OpaqueRtfProperty).toByteArray();
    EXPECT_TRUE(raw.startsWith("{\\pict\\wmetafile8\\picw529\\pich529\\picwgoal300\\pichgoal300"));
    EXPECT_TRUE(raw.contains("010009000003b400000000008a00000000000400000003010800050000000b0200000000050000000c02"));
    // Written back as it came.
    EXPECT_TRUE(richtext::WriteRtf(doc).contains(QString::fromLatin1(raw)));
}

TEST(RtfRead, CodePagesAndUnicode)
{
    const struct {
        const char *rtf;
        QString text;
    } cases[] = {
        {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", QStringLiteral("\u041f\u0440\u0438")},
        // The font's charset wins over the document's code page.
        {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 A;}{\\f1\\fcharset204 B;}}\\f0\\'e9\\f1\\'e9}",
         QStringLiteral("\u00e9\u0439")},
        {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f1\\fcharset222 Thai;}}\\f1\\'e0}", QStringLiteral("\u0e40")},
        // Double-byte code pages: a character's two bytes decode together, even when the second
        // is a plain ASCII letter.
        {"{\\rtf1\\ansi\\ansicpg936 \\'d6\\'d0\\'ce\\'c4}", QStringLiteral("\u4e2d\u6587")},
        {"{\\rtf1\\ansi\\ansicpg932 \\'83e\\'83X\\'83g}", QStringLiteral("\u30c6\u30b9\u30c8")},
        {"{\\rtf1\\ansi\\ansicpg0 \\'e9}", QStringLiteral("\u00e9")},
        {"{\\rtf1\\ansi\\ansicpg99999 \\'e9}", QStringLiteral("\u00e9")},
        {"{\\rtf1\\mac \\'8e}", QStringLiteral("\u00e9")},
        // \uN: negative counts from 65536; the fallback of \ucN characters is skipped.
        {"{\\rtf1 \\u-4064?x}", QStringLiteral("\uf020x")},
        {"{\\rtf1 \\uc2\\u8364\\'80\\'80y}", QStringLiteral("\u20acy")},
        {"{\\rtf1 \\uc0\\u8364 z}", QStringLiteral("\u20acz")},
        {"{\\rtf1 {\\uc3\\u8364 ab}c}", QStringLiteral("\u20acc")}, // a group end stops the skipping
        {"{\\rtf1 \\u-10179?\\u-8704?}", QStringLiteral("\U0001F600")},
        {"{\\rtf1 \\u-10179?x}", QStringLiteral("x")}, // a lone surrogate is dropped
        {"{\\rtf1\\uc0 \\u0 a\\u65532 b\\u8233 c}", QStringLiteral("abc")},
        {"{\\rtf1{\\fonttbl{\\f0\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\f0 x}", QStringLiteral("x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rtf);
        EXPECT_EQ(plainOf(QByteArray(c.rtf)), c.text);
    }
    // A font name in a double-byte code page.
    QTextDocument doc;
    richtext::ReadRtf(doc, QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\f0 x}"));
    // The font name's bytes are decoded in the font's own double-byte charset, so the family is a
    // two-character CJK name. The name also does not leak into the text, which stays "x".
    EXPECT_EQ(formatOf(doc, QStringLiteral("x")).fontFamilies().toStringList(), QStringList{QStringLiteral("\u5b8b\u4f53")});
}

TEST(RtfRead, PlainTextAndStringInput)
{
    // Not beginning with "{\rtf": plain text, as the rich edit loads it.
    EXPECT_EQ(plainOf(QByteArray("no {\\b rtf} here")), QStringLiteral("no {\\b rtf} here"));
    // Only input that begins exactly with "{\rtf" counts as RTF. One leading space makes the whole
    // string plain text, returned as written.
    EXPECT_EQ(plainOf(QByteArray(" {\\rtf1 x}")), QStringLiteral(" {\\rtf1 x}"));
    EXPECT_EQ(plainOf(QByteArray("caf\xe9\r\nline")), QStringLiteral("caf\u00e9\nline")); // windows-1252
    EXPECT_EQ(richtext::RtfPlainText(QStringLiteral("\u041f\u0440\u0438\rx")), QStringLiteral("\u041f\u0440\u0438\nx"));
    // A leading UTF-8 byte order mark is skipped before the "{\rtf" check, so this input is read
    // as RTF.
    EXPECT_EQ(plainOf(QByteArray("\xEF\xBB\xBF{\\rtf1 bom}")), QStringLiteral("bom"));
    EXPECT_EQ(plainOf(QByteArray()), QString());
    // A QString may carry characters beyond ASCII literally, next to \'xx in the code page.
    EXPECT_EQ(richtext::RtfPlainText(QStringLiteral("{\\rtf1\\ansi caf\u00e9 \\'e9 \u4e2d}")),
              QStringLiteral("caf\u00e9 \u00e9 \u4e2d"));
    EXPECT_TRUE(richtext::IsRtf(QStringLiteral("{\\rtf1}")));
    // Five bytes "{\rt" are too short to hold the "{\rtf" prefix, so the input is not RTF.
    EXPECT_FALSE(richtext::IsRtf(QByteArray("{\\rt")));
}

TEST(RtfRead, FieldsAndSkippedDestinations)
{
    QTextDocument doc;
    richtext::ReadRtf(doc, QByteArray(
        "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \\\\l \"top\"}}{\\fldrslt up}} "
        "{\\field{\\*\\fldinst HYPERLINK \"http://a.example/x y\" \\\\o \"tip\"}{\\fldrslt{\\b there}}} "
        "{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}} "
        "{\\stylesheet{\\s1 Heading;}}{\\info{\\title T}}{\\*\\userdata x}{\\header H}done}"));
    // Field results are kept as text and their instructions are dropped. The stylesheet, info,
    // starred user data and header groups add nothing to the text.
    EXPECT_EQ(richtext::DocumentPlainText(doc), QStringLiteral("up there 7 done"));
    // HYPERLINK with the \l switch names a place in the document, so the href becomes "#" plus the
    // name. The \o tooltip in the next field does not change the href.
    EXPECT_EQ(formatOf(doc, QStringLiteral("up")).anchorHref(), QStringLiteral("#top"));
    EXPECT_EQ(formatOf(doc, QStringLiteral("there")).anchorHref(), QStringLiteral("http://a.example/x y"));
    EXPECT_TRUE(formatOf(doc, QStringLiteral("there")).fontWeight() >= QFont::Bold);
    // Only HYPERLINK fields make links; the PAGE field keeps its result "7" as plain text.
    EXPECT_FALSE(formatOf(doc, QStringLiteral("7")).isAnchor());
    EXPECT_FALSE(formatOf(doc, QStringLiteral("done")).isAnchor()) << "the link ends with its field";
}

TEST(RtfRead, BlankNotesAndPictures)
{
    const QByteArray rtf = fixture(QStringLiteral("notes_richedit.rtf"));
    const qsizetype start = rtf.indexOf("{\\pict");
    // The picture's group ends at the first closing brace after \pichgoal. This relies on the hex
    // picture data holding no braces.
    const qsizetype end = rtf.indexOf('}', rtf.indexOf("\\pichgoal")) + 1;
    // The picture group is wrapped in a minimal RTF header, so its plain text is just the one
    // object character.
    const QByteArray onlyPicture = "{\\rtf1\\ansi " + rtf.mid(start, end - start) + "}";
    EXPECT_EQ(richtext::RtfPlainText(onlyPicture), QString(QChar(QChar::ObjectReplacementCharacter)));
    const struct {
        QString note;
        bool blank;
    } cases[] = {
        {QString(), true},
        {QStringLiteral(" \n\t"), true},
        {QStringLiteral("{\\rtf1\\ansi\\pard\\par\\par\\tab\\~\\par}"), true},
        {QStringLiteral("{\\rtf1\\pard{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt}\\par}"), true}, // an empty bullet
        {QStringLiteral("{\\rtf1\\trowd\\cellx100\\intbl\\cell\\row}"), true},
        {QString::fromLatin1(onlyPicture), false},
        {QStringLiteral("{\\rtf1\\trowd\\cellx100\\intbl x\\cell\\row}"), false},
        {QStringLiteral("{\\rtf1 {\\v hidden}.}"), false},
        {QStringLiteral("x"), false},
    };
    // RtfIsBlank is expected to ignore whitespace, empty paragraphs, empty bullets and empty table
    // cells. A picture, hidden text or any visible character makes the note not blank.
    for (const auto &c : cases)
        EXPECT_EQ(richtext::RtfIsBlank(c.note), c.blank) << c.note.toStdString();
}
