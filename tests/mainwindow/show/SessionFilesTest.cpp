// Session files, the masking of hidden pictures, the notes of a row, and the pictures of the
// report.
#include <gtest/gtest.h>


#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include "AttributeLines.h"
#include "QuilMessageBox.h"
#include "SessionTestSupport.h"
#include "ReadOnlyFolder.h"
#include "TestSupport.h"

using namespace sessiontest;

namespace {

// Fixture that adds a temporary folder for session files and a scripted file chooser in place of
// the real dialog.
class SessionFilesTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Every path in these tests is built under this folder, so the test stops here if it could
        // not be made.
        ASSERT_TRUE(dir.isValid());
        // Each chooser call is logged as "save:<start>" or "open:<start>" and returns whatever
        // `chosen` holds at that moment, so a test sets `chosen` before the call that asks for a
        // file.
        s.Host.ChooseSessionFile = [this](bool save, const QString &start) {
            chooserCalls << QStringLiteral("%1:%2").arg(save ? "save" : "open", start);
            return chosen;
        };
    }
    QTemporaryDir dir;
    QString chosen;
    QStringList chooserCalls;
};

TEST_F(SessionFilesTest, ASavedSessionReopensEqualAndIsForItsUserOnly)
{
    Build({"a", "START", "b", "END"});
    record->GetElement(1)->NewElementValue("NOTES", "{\\rtf1 intro}");
    chosen = dir.path() + "/visit.vuv";
    ASSERT_TRUE(s.SaveSession()) << "no file yet: Save runs Save As";
    // The empty start shows that a session never saved before gives the dialog no starting file.
    EXPECT_EQ(chooserCalls, QStringList{"save:"});
    EXPECT_EQ(s.sessionFilename(), chosen);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(chosen).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits; 0600 means read and write for the owner
    // and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(record->GetAttribute("TIMESTAMP").isEmpty()) << "the record is stamped when saved";
    // The snapshot is taken after the save, so it already holds the TIMESTAMP the save added, and
    // the reopened record must match it exactly.
    const QString saved = record->AsString();

    // Rebuilding with a different record first proves the reopen really restores the record from
    // the file.
    Build({"other"});
    chosen = dir.path() + "/visit.vuv";
    ASSERT_TRUE(s.OpenSession());
    EXPECT_EQ(chooserCalls.last(), "open:" + chosen) << "the dialog starts from the last file";
    EXPECT_EQ(record->AsString(), saved);
    EXPECT_EQ(s.sessionSelectedRow, 4);
    EXPECT_FALSE(mark.isChecked()) << "the last marker is an END";
}

TEST_F(SessionFilesTest, ASaveIntoAReadOnlyFolderIsReportedAsFailed)
{
    Build({"a"});
    const QString folder = dir.path() + "/locked";
    ASSERT_TRUE(QDir().mkpath(folder));
    chosen = folder + "/visit.vuv";
    // The test stops rather than passing without a check when the folder could not be made
    // read-only.
    ReadOnlyFolder readOnly(folder);
    ASSERT_TRUE(readOnly.active);
    EXPECT_FALSE(s.SaveSessionAs());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Cannot save file");
    // The box's first argument is the full path that failed, the one the chooser returned.
    EXPECT_EQ(boxes[0].args.value(0), chosen);
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_TRUE(s.sessionFilename().isEmpty()) << "a failed save does not become the session file";
}

// A presentation file (they end in ".vuv" too) opened as a session, with the notes window open on
// an entry: the record stays and works on; a real session file then replaces the record only
// after everything that pointed into it let go.
TEST_F(SessionFilesTest, AFileWithoutARecordLeavesTheRecordAndTheNotesWindow)
{
    options["RecordUnplayed"] = "True";
    options["ModelessSessionNotes"] = "True";
    Build({"START", "a", "b"});
    mark.setChecked(true);
    // The notes window opens on element 2 ("b") and, being modeless, stays visible while the test
    // goes on.
    s.EditSessionNotes(record->GetElement(2), false);
    ASSERT_TRUE(notes && notes->visible);
    // The preview points into the old record so the later open can be seen to clear it.
    lastPreview = record->GetElement(1);

    const QString presentation = dir.path() + "/slides.vuv";
    // Its root is SEQUENCE, not RECORDING, so OpenSession refuses it with one "Open session" box
    // naming the file.
    ASSERT_TRUE(testsupport::writeFile(presentation, "<SEQUENCE Name=\"slides\"><MOVIE Name=\"x\"/></SEQUENCE>"));
    chosen = presentation;
    EXPECT_FALSE(s.OpenSession());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Open session");
    EXPECT_EQ(boxes[0].args, QStringList{presentation});
    EXPECT_EQ(Shape(), (QStringList{"START", "a", "b"}));
    // The notes window still points into the kept record, so it is still valid.
    EXPECT_EQ(notes->element, record->GetElement(2));
    s.NewSessionEntry(Movie("c", "c.mp4"));
    EXPECT_EQ(Shape(), (QStringList{"START", "a", "b", "c"})) << "the next item is logged";

    const QString session = dir.path() + "/other.vuv";
    // A RECORDING root is read as a session and replaces the record.
    ASSERT_TRUE(testsupport::writeFile(session, "<RECORDING><MOVIE Name=\"z\"/></RECORDING>"));
    chosen = session;
    // The accept count is taken here so the next check sees exactly one more accept, the one for
    // the window's pending notes.
    const int acceptsBefore = accepts;
    ASSERT_TRUE(s.OpenSession());
    EXPECT_EQ(accepts, acceptsBefore + 1) << "pending notes were accepted";
    EXPECT_FALSE(s.formSessionNotes) << "the notes window was closed";
    EXPECT_EQ(lastPreview, nullptr);
    EXPECT_EQ(Shape(), QStringList{"z"});
    EXPECT_FALSE(mark.isChecked()) << "the mark follows the new record";
    s.NewSessionEntry(Movie("d", "d.mp4"));
    EXPECT_EQ(Shape(), (QStringList{"z", "d"}));
}

TEST_F(SessionFilesTest, AnUnreadableFileRaisesAndChangesNothing)
{
    Build({"a"});
    chosen = dir.path() + "/broken.vuv";
    // The truncated XML makes OpenSession throw EXMLError before anything changes, so the record
    // is still just "a".
    ASSERT_TRUE(testsupport::writeFile(chosen, "<RECORDING><MOVIE"));
    EXPECT_THROW(s.OpenSession(), EXMLError);
    EXPECT_EQ(Shape(), QStringList{"a"});
}

TEST_F(SessionFilesTest, HiddenPicturesAreMaskedAndComeBackExactly)
{
    // The values hold CR/LF, a lone LF, backslashes and a percent sign, so the round trip through
    // masking and the XML text proves none of them is altered.
    const QStringList original{"Name=a\r\nFILENAME=x", "FILENAME=C:\\Pics\\100%.jpg", "Hidden=Y",
                               "DISPLAYNAME=line one\nline two", "TIMESTAMP=63839786400000"};
    TXMLElement entry("Image");
    entry.Attributes() = original;
    // The real values stay inside an UNHIDDEN attribute (checked at the end) while the visible
    // attributes get placeholders and EXCLUDEFROMREPORT=Y.
    TSessionRecord::MaskHiddenSessionEntry(&entry);
    EXPECT_EQ(entry.GetAttribute("FILENAME"), "A hidden image was shown");
    EXPECT_EQ(entry.GetAttribute("DISPLAYNAME"), "Hidden Image");
    EXPECT_EQ(entry.GetAttribute("SHORTDISPLAYNAME"), " ");
    EXPECT_EQ(entry.GetAttribute("EXCLUDEFROMREPORT"), "Y");
    // The text survives the XML writer and reader.
    TXMLElement reread;
    reread.XMLFromString(entry.AsString());
    TSessionRecord::UnmaskSessionEntry(&reread);
    // The whole list comes back equal, order included.
    EXPECT_EQ(reread.Attributes(), original);

    // A hidden picture shown is logged masked.
    options["RecordUnplayed"] = "True";
    TXMLElement *hidden = Picture("secret", "secret.jpg");
    hidden->SetAttribute("Hidden", "Y");
    // With Hidden=Y the entry is masked as it is logged, so the record never shows the real file
    // name.
    s.NewSessionEntry(hidden);
    ASSERT_EQ(record->ElementCount(), 1);
    EXPECT_EQ(record->GetElement(0)->GetAttribute("FILENAME"), "A hidden image was shown");
    EXPECT_TRUE(record->GetElement(0)->GetAttribute("UNHIDDEN").contains("FILENAME=secret.jpg"));
}

TEST_F(SessionFilesTest, AttributeLinesReadTheOneLineEachRuleUnchanged)
{
    struct Case {
        const char *name;
        QString text;
        QStringList entries;
    };
    const Case cases[] = {
        {"plain lines", "Name=a\r\nFILENAME=c:\\a%20b.jpg\r\nHidden=Y", {"Name=a", "FILENAME=c:\\a%20b.jpg", "Hidden=Y"}},
        {"an encoded value", "Name*=a%0D%0Ab%25%41", {"Name=a\r\nb%%41"}},
        {"an empty value", "SHORTDISPLAYNAME=", {"SHORTDISPLAYNAME="}},
        {"nothing", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AttributesFromLines(c.text), c.entries);
    }
    // "b%c" goes out unchanged even though it holds a percent sign, since it has no CR or LF.
    EXPECT_EQ(AttributesToLines({"Name=a", "FILENAME=b%c"}), "Name=a\r\nFILENAME=b%c") << "only CR/LF values are encoded";
    // Once a value has a CR it is encoded as a whole: CR becomes %0D and "%" becomes %25.
    EXPECT_EQ(AttributesToLines({"Name=a\rb%"}), "Name*=a%0Db%25");
}

TEST_F(SessionFilesTest, NotesAreKeptInTheOverlayOrDroppedWhenEmpty)
{
    TXMLElement *m = Movie("m1", "m1.mp4");
    m->SetAttribute("DISPLAYNAME", "First clip");
    options["RecordUnplayed"] = "True";
    s.NewSessionEntry(m);
    TXMLElement *entry = record->GetElement(0);
    s.EditSessionNotes(entry, false);
    ASSERT_TRUE(notes);
    // The default title is the entry's DISPLAYNAME.
    EXPECT_EQ(notes->defaultTitle, "First clip");

    notes->editedNotes = "{\\rtf1 seen}";
    notes->editedTitle = "My title";
    // OK with changed notes and title writes them to an overlay element that has the entry's Name
    // and counts one user-data save.
    EXPECT_EQ(s.SessionNotesCallback(mrOk), mrCancel);
    TXMLElement *note = overlay->FirstElement("MOVIE");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->GetAttribute("Name"), "m1");
    EXPECT_EQ(note->ValueFromSubElement("NOTES"), "{\\rtf1 seen}");
    EXPECT_EQ(note->GetAttribute("DISPLAYNAME"), "My title");
    EXPECT_EQ(saves, 1) << "OK saves the user data when the window changed something";

    // Empty notes and the default title: the overlay element goes.
    notes->editedNotes = "{\\rtf1 }";
    notes->editedTitle = notes->defaultTitle;
    // Waits for the entry's own save to finish, so that the save counted next belongs only to the
    // window's change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.RecordSavePending(); }, 60000)) << "the entry's own save";
    const int before = saves;
    // With empty notes and the default title, mrYes removes the overlay element and defers its
    // save to the record's next one.
    EXPECT_EQ(s.SessionNotesCallback(mrYes), 0);
    EXPECT_EQ(overlay->ElementCount(), 0);
    EXPECT_TRUE(s.RecordSavePending()) << "the window's auto-save is written with the record's next save";
    ASSERT_TRUE(QTest::qWaitFor([&] { return saves == before + 1; }, 60000));
    // Cancel returns mrCancel and No returns 0, with nothing stored.
    EXPECT_EQ(s.SessionNotesCallback(mrCancel), mrCancel);
    EXPECT_EQ(s.SessionNotesCallback(mrNo), 0);

    // A marker keeps its notes itself; its default title is its type and date.
    Build({"START"});
    record->GetElement(0)->SetAttribute("DATES", "today");
    s.EditSessionNotes(record->GetElement(0), false);
    // The default title is MARKTYPE, a space, then DATES: "START" + " " + "today".
    EXPECT_EQ(notes->defaultTitle, "START today");
    notes->editedNotes = "{\\rtf1 intro}";
    EXPECT_EQ(s.SessionNotesCallback(mrAll), mrCancel);
    // The marker's notes go into its own NOTES sub-element, not into the overlay.
    EXPECT_EQ(record->GetElement(0)->ValueFromSubElement("NOTES"), "{\\rtf1 intro}");
}

// FitInside shrinks a size to fit inside the limit, keeping proportions, and returns whether it
// changed anything. For example, 1000x2000 in 1200x900 takes the height scale 900/2000 = 0.45 and
// gives 450x900, and 333x1000 in 100x900 scales by 100/333 and gives 100x300. A size that already
// fits, like 800x600, is never enlarged and returns false.
TEST(SessionPictures, FitInsideKeepsProportions)
{
    struct Case {
        QSize size, max, expected;
        bool changed;
    };
    const Case cases[] = {
        {{1600, 1200}, {1200, 900}, {1200, 900}, true},
        {{1000, 2000}, {1200, 900}, {450, 900}, true},
        {{3000, 1000}, {1200, 900}, {1200, 400}, true},
        {{333, 1000}, {100, 900}, {100, 300}, true},
        {{800, 600}, {1200, 900}, {800, 600}, false},
    };
    for (const Case &c : cases) {
        QSize size = c.size;
        EXPECT_EQ(FitInside(size, c.max), c.changed);
        EXPECT_EQ(size, c.expected) << c.size.width() << "x" << c.size.height();
    }
}

// Returns a solid picture of the given size encoded in the given format, written to memory.
// `progressive` turns on progressive scan writing, used here for a JPEG.
QByteArray Encoded(const char *format, QSize size, bool progressive = false)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
    return bytes;
}

TEST_F(SessionFilesTest, PictureSizesComeFromTheHeaderOrFromLoading)
{
    std::map<QString, QByteArray> files;
    QStringList loaded;
    // The head hook returns only the first maxBytes, so header parsing sees no more than that.
    // Each full load is logged so each case can tell whether the header alone gave the size.
    s.Host.ContentFileHead = [&](const QString &file, int maxBytes) { return files[file].left(maxBytes); };
    s.Host.LoadedPictureSize = [&](const QString &file) {
        loaded << file;
        return QImage::fromData(files[file]).size();
    };
    files["a.jpg"] = Encoded("jpeg", {321, 123});
    files["b.JPEG"] = Encoded("jpeg", {64, 48}, true);
    files["c.png"] = Encoded("png", {70, 50});
    // A hand-made 14-byte GIF header with no image data, so its size can only come from the
    // header.
    files["d.gif"] = QByteArray("GIF89a\x2c\x01\xc8\x00\x00\x00\x00\x00", 14);
    // The truncated PNG and JPEG heads give no size from the header; loading them also fails, so
    // the expected size is an empty QSize.
    files["e.png"] = files["c.png"].left(20);
    files["f.jpg"] = files["a.jpg"].left(40);
    files["g.bmp"] = Encoded("bmp", {5, 6});
    struct Case {
        const char *file;
        QSize expected;
        bool loads;
    };
    // The progressive JPEG and the BMP are sized by loading, while the plain JPEG, the PNG and the
    // GIF are read from the header without loading.
    const Case cases[] = {{"a.jpg", {321, 123}, false}, {"b.JPEG", {64, 48}, true}, {"c.png", {70, 50}, false},
                          {"d.gif", {300, 200}, false}, {"e.png", {}, true},        {"f.jpg", {}, true},
                          {"g.bmp", {5, 6}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        loaded.clear();
        EXPECT_EQ(s.fileSizeFromName(c.file), c.expected);
        EXPECT_EQ(loaded.size(), c.loads ? 1 : 0);
    }

    // The report's picture: the file itself when it fits, else a cached thumbnail of the fitted
    // size when the content files hold it.
    s.Host.IndirectAttribute = [](const TXMLElement *xml, const QString &tag) { return xml->GetAttribute(tag); };
    // Every file except a.jpg counts as being in the content files.
    s.Host.ContentFileExists = [&](const QString &file) { return file != "a.jpg"; };
    s.Host.ThumbnailFile = [](const QString &file, QSize size) {
        return QStringLiteral("%1@%2x%3").arg(file).arg(size.width()).arg(size.height());
    };
    TXMLElement row("Image");
    row.SetAttribute("FILENAME", "c.png");
    EXPECT_EQ(s.GetReportImageFileName(&row, {1200, 900}, false), "c.png");
    // 70x50 fitted into 35x900 is 35x25, so the thumbnail of that size is used in place of the
    // file.
    EXPECT_EQ(s.GetReportImageFileName(&row, {35, 900}, false), "c.png@35x25");
    row.SetAttribute("FILENAME", "a.jpg");
    // a.jpg (321x123) does not fit 100 wide, and without it in the content files no thumbnail can
    // be named, so the result is empty.
    EXPECT_EQ(s.GetReportImageFileName(&row, {100, 900}, false), "") << "not in the content files";
    options["UseCachedImagesOnReports"] = "True";
    options["SessionImageX"] = "400";
    options["SessionImageY"] = "300";
    row.SetAttribute("THUMBNAIL", "c.png");
    // The 200x150 matches SessionImageX/Y (400x300) fitted into 200x900, and the thumbnail is made
    // from the THUMBNAIL attribute's file.
    EXPECT_EQ(s.GetReportImageFileName(&row, {200, 900}, true), "c.png@200x150");
}

} // namespace
