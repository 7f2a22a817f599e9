// Showing rich text: a text box with the richest note, the preview tiles' height, and rtftool.
#include "RtfTestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

using namespace rtftest;

namespace {

// Counts pixels that match exactly; callers pass exact colours or channel ranges, so screen
// antialiasing only lowers the counts.
int countPixels(const QImage &img, const std::function<bool(QColor)> &match)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += match(img.pixelColor(x, y)) ? 1 : 0;
    return n;
}

QString rtftool()
{
    // The tool's path is built under the build directory, so the Rtftool test needs a full build.
    return testsupport::buildDir() + QStringLiteral("/tools/rtftool/rtftool");
}

} // namespace

TEST(RtfView, TextEditShowsTheRichestNote)
{
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(520, 420);
    richtext::ReadRtf(*edit.document(), fixture(QStringLiteral("notes_richedit.rtf")));
    edit.show();
    QApplication::processEvents();
    const QImage shot = edit.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString dir = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(dir);
    // The screenshot is saved under the build directory so a failing render can be inspected.
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/rtf_notes.png")));
    // The picture: a blue and a yellow block, each 48 x 72 pixels on screen.
    EXPECT_GE(countPixels(shot, [](QColor c) { return c == QColor(0, 0, 255); }), 48 * 72 * 9 / 10);
    // Yellow: the picture's right half and the highlighted word.
    EXPECT_GE(countPixels(shot, [](QColor c) { return c == QColor(255, 255, 0); }), 48 * 72);
    // The red word.
    EXPECT_GT(countPixels(shot, [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }), 20);
    const QString shown = edit.toPlainText();
    // No backslash may appear in the shown text, so no raw control words leak into the display.
    EXPECT_FALSE(shown.contains(u'\\'));
    EXPECT_TRUE(shown.contains(QStringLiteral("example.org")));
}

TEST(RtfView, TextBoxGivesBackWhatItLoaded)
{
    // The notes dialog compares the box's RTF with the stored copy to enable Undo and to decide
    // whether to save: loading, and an edit undone by hand, must not change it.
    for (const char *name : {"notes_richedit.rtf", "lists_tables.rtf", "symbols_codepages.rtf",
                             "opaque_picture.rtf", "listtext_word.rtf"}) {
        // Each fixture is loaded both into a bare document and into a shown text edit, and both
        // must write the same RTF.
        SCOPED_TRACE(name);
        const QByteArray bytes = fixture(QLatin1String(name));
        QTextDocument plain;
        richtext::ReadRtf(plain, bytes);
        QTextEdit edit;
        richtext::ReadRtf(*edit.document(), bytes);
        edit.show();
        QApplication::processEvents();
        const QString loaded = richtext::WriteRtf(*edit.document());
        EXPECT_EQ(loaded, richtext::WriteRtf(plain));
        // The read must not add an undo step, or the box would offer Undo right after a note is
        // loaded.
        EXPECT_FALSE(edit.document()->isUndoAvailable()) << "loading is no step to undo";
        QTextCursor c = edit.document()->find(QStringLiteral("o"));
        ASSERT_FALSE(c.isNull());
        // clearSelection() leaves the cursor after the found "o", so the typing goes in just after
        // it.
        c.clearSelection();
        edit.setTextCursor(c);
        edit.insertPlainText(QStringLiteral("typed"));
        EXPECT_NE(richtext::WriteRtf(*edit.document()), loaded);
        // "typed" is 5 characters, so 5 backward deletes remove exactly the insertion and should
        // bring back the loaded RTF.
        for (int i = 0; i < 5; ++i)
            edit.textCursor().deletePreviousChar();
        EXPECT_EQ(richtext::WriteRtf(*edit.document()), loaded);
    }
}

TEST(RtfView, PicturesKeptDecodedWriteTheSameText)
{
    // The notes window keeps pictures decoded at their shown size for the screen; what is written
    // must not change by it (the stored bytes are written, not the decoded picture).
    for (const char *name : {"notes_richedit.rtf", "opaque_picture.rtf"}) {
        SCOPED_TRACE(name);
        QTextDocument doc;
        richtext::ReadRtf(doc, fixture(QLatin1String(name)));
        const QString before = richtext::WriteRtf(doc);
        // Decoding pictures for display must not change the written text, both for PNG pictures
        // and for opaque ones.
        richtext::KeepPicturesDecoded(doc, 2);
        EXPECT_EQ(richtext::WriteRtf(doc), before);
    }
    QTextDocument doc;
    richtext::ReadRtf(doc, fixture(QStringLiteral("notes_richedit.rtf")));
    richtext::KeepPicturesDecoded(doc);
    int pictures = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                ++pictures;
                const QVariant shown = doc.resource(QTextDocument::ImageResource, QUrl(it.fragment().charFormat().toImageFormat().name()));
                // After KeepPicturesDecoded, each image resource is held as a QPixmap or a QImage
                // rather than as encoded bytes.
                EXPECT_TRUE(shown.userType() == QMetaType::QPixmap || shown.userType() == QMetaType::QImage);
            }
    // The notes fixture has exactly one picture fragment with an image format.
    EXPECT_EQ(pictures, 1);
}

TEST(RtfView, HeightAtAWidth)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    const int empty = richtext::RichEditTextHeight(QString(), 300, font);
    const int oneLine = richtext::RichEditTextHeight(QStringLiteral("{\\rtf1 x}"), 300, font);
    EXPECT_GT(empty, 0);
    // An empty string and a one-character note must measure the same, as one line of text.
    EXPECT_EQ(empty, oneLine) << "an empty note counts as one blank line";
    EXPECT_GT(richtext::RichEditTextHeight(QStringLiteral("{\\rtf1 a\\par b\\par c}"), 300, font), 2 * oneLine);
    QString longText = QStringLiteral("{\\rtf1 ");
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("word ");
    longText += u'}';
    // A narrower width wraps the forty words onto more lines, so the text gets taller.
    EXPECT_GT(richtext::RichEditTextHeight(longText, 100, font), richtext::RichEditTextHeight(longText, 600, font));
    // At most 30,000 twips at the screen's resolution.
    QString huge = QStringLiteral("{\\rtf1 ");
    for (int i = 0; i < 2000; ++i)
        huge += QStringLiteral("line\\par ");
    huge += u'}';
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // 2000 paragraphs go past the cap, so the height is 30000 twips at the screen's vertical dpi,
    // rounded up. At 96 dpi that is 30000 / 1440 x 96 = 2000 pixels.
    EXPECT_EQ(richtext::RichEditTextHeight(huge, 300, font), int(std::ceil(30000.0 / 1440.0 * dpi)));
}

TEST(RtfView, Rtftool)
{
    QString out;
    const QString notes = testsupport::dataPath(QStringLiteral("rtf/notes_richedit.rtf"));
    // runProgram returns the exit code and fills out with the output. On failure the output is
    // printed.
    ASSERT_EQ(testsupport::runProgram(rtftool(), {QStringLiteral("text"), notes}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Caf\u00e9 \uFB01le, \u041f\u0440\u0438\u0432\u0435\u0442.\n")));
    ASSERT_EQ(testsupport::runProgram(rtftool(), {QStringLiteral("text"), testsupport::dataPath(QStringLiteral("rtf/lists_tables.rtf"))}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("\nPulse\t72 per minute\n")));
    ASSERT_EQ(testsupport::runProgram(rtftool(), {QStringLiteral("html"), notes}, &out), 0);
    EXPECT_TRUE(out.contains(QLatin1String("<a href=\"https://example.org/help\"")));
    ASSERT_EQ(testsupport::runProgram(rtftool(), {QStringLiteral("rtf"), notes}, &out), 0);
    EXPECT_TRUE(out.contains(QLatin1String("{\\rtf1\\ansi")));

    QTemporaryDir tmp;
    const QString cut = tmp.filePath(QStringLiteral("cut.rtf"));
    ASSERT_TRUE(testsupport::writeFile(cut, "{\\rtf1 half a {\\b note"));
    // A file cut off in the middle of a group still exits 0, prints the text it could read, and
    // reports a warning.
    ASSERT_EQ(testsupport::runProgram(rtftool(), {QStringLiteral("text"), cut}, &out), 0);
    EXPECT_TRUE(out.contains(QLatin1String("half a note")));
    EXPECT_TRUE(out.contains(QLatin1String("warning")));
    // A file that does not exist makes the tool exit with code 1.
    EXPECT_EQ(testsupport::runProgram(rtftool(), {QStringLiteral("text"), tmp.filePath(QStringLiteral("missing.rtf"))}, &out), 1);
}
