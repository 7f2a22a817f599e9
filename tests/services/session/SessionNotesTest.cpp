// The session notes window (offscreen): what it hands over (blank notes none, a title equal to
// the provided one none), one or two columns, the auto-save of the modeless window, the keys of
// the modal one, the context commands scoped to the rich edits, Undo and Duplicate.
#include <memory>

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QBuffer>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include "CraftedPng.h"
#include "QuilMessageBox.h"
#include "QuilTimer.h"
#include "RichText.h"
#include "SessionNotesDialog.h"
#include "TestSupport.h"

namespace {

std::string S(const QString &s) { return s.toStdString(); }

class FakeTimer final : public TTickTimer {
public:
    void Start(int ms) override { active = true; interval = ms; ++starts; }
    void SetInterval(int ms) override { interval = ms; }
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    int Interval() const override { return interval; }
    void Fire() { if (active && OnTick) OnTick(); }

    bool active = false;
    int interval = 0;
    int starts = 0;
};

const QString kProvided = QStringLiteral("{\\rtf1\\ansi Provided {\\b notes}.\\par}");
const QString kMine = QStringLiteral("{\\rtf1\\ansi My notes.\\par}");

QString PlainOf(const QTextEdit *box) { return box->toPlainText().trimmed(); }

// A photograph-like JPEG (a gradient) of that size.
QByteArray JpegBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The pictures of a document, as it holds them: name and resource.
QList<QPair<QString, QVariant>> Pictures(QTextDocument &doc)
{
    QList<QPair<QString, QVariant>> pictures;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (const QTextCharFormat f = it.fragment().charFormat(); f.isImageFormat())
                pictures.append({f.toImageFormat().name(), doc.resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name()))});
    return pictures;
}

// The stored bytes of the pictures of an RTF text, as read back.
QList<QByteArray> StoredPictures(const QString &rtf)
{
    QTextDocument doc;
    richtext::ReadRtf(doc, rtf);
    QList<QByteArray> bytes;
    for (const auto &[name, res] : Pictures(doc))
        bytes << res.toByteArray();
    return bytes;
}

// Pixels of text (dark on the box's white) that a box shows.
int TextPixels(QWidget *box)
{
    const QImage shot = box->grab().toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += qGray(shot.pixel(x, y)) < 100;
    return n;
}

class SessionNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto t = std::make_unique<FakeTimer>();
        timer = t.get();
        form = std::make_unique<TfSessionNotes>(nullptr, std::move(t));
        form->callback = [this](TfSessionNotes &f, int result) {
            results.push_back(result);
            notesAtCall.push_back(f.liveNotes);
            titlesAtCall.push_back(f.liveTitle);
            // As the main form answers: OK, Cancel and Close end the window.
            return (result == mrOk || result == mrCancel || result == mrAll) ? int(mrCancel) : 0;
        };
    }

    void Fill(bool modeless, const QString &provided = kProvided, const QString &notes = kMine,
              const QString &title = QStringLiteral("My title"))
    {
        form->Modeless = modeless;
        form->DefaultNotes = provided;
        form->DefaultTitle = QStringLiteral("Provided title");
        form->SetNotes(notes);
        form->SetTitle(title);
    }

    // An empty note in the modeless window, shown, with what `offer` puts on the clipboard and the
    // focus in the notes box: ready for a paste.
    void ReadyToPaste(const std::function<void(QMimeData &)> &offer)
    {
        Fill(true, kProvided, QString());
        form->ShowModeless();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        auto *mime = new QMimeData;
        offer(*mime);
        QApplication::clipboard()->setMimeData(mime);
        form->reSessionNotes->setFocus();
    }

    FakeTimer *timer = nullptr;
    std::unique_ptr<TfSessionNotes> form;
    std::vector<int> results;
    QStringList notesAtCall, titlesAtCall;
};

TEST_F(SessionNotesTest, BlankNotesAreHandedOverAsNoneAndAPictureIsKept)
{
    const QString picture = QStringLiteral("{\\rtf1{\\pict\\pngblip\\picw8\\pich6 %1}\\par}")
                                .arg(QString::fromLatin1(testsupport::pngBytes(Qt::red, 8, 6).toHex()));
    struct Case {
        const char *name;
        QString typed;
        bool none;
    } cases[] = {
        {"blanks and empty paragraphs", QStringLiteral("{\\rtf1\\ansi \\par  \\par\\tab\\par}"), true},
        {"only a picture", picture, false},
        {"words", kMine, false},
    };
    for (const Case &c : cases) {
        Fill(false, kProvided, QString());
        form->ReShow();
        richtext::ReadRtf(*form->reSessionNotes->document(), c.typed);
        form->aOKExecute(form->aOK);
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back(), mrOk) << c.name;
        EXPECT_EQ(notesAtCall.back().isEmpty(), c.none) << c.name << ": " << S(notesAtCall.back());
    }
}

TEST_F(SessionNotesTest, ATitleEqualToTheProvidedOneIsNoReplacement)
{
    Fill(false);
    form->ReShow();
    form->eCustomTitle->setText(QStringLiteral("Provided title"));
    form->aOKExecute(form->aOK);
    EXPECT_EQ(S(titlesAtCall.back()), "");
    form->eCustomTitle->setText(QStringLiteral("For the client"));
    form->aOKExecute(form->aOK);
    EXPECT_EQ(S(titlesAtCall.back()), "For the client");
}

TEST_F(SessionNotesTest, WithoutProvidedNotesOneColumnWithoutTitleEditOrDuplicate)
{
    Fill(true, QString());
    form->resize(700, 400);
    form->ShowModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_FALSE(form->reDefaultNotes->isVisible());
    EXPECT_FALSE(form->lDefaultNotesHeading->isVisible());
    EXPECT_FALSE(form->eCustomTitle->isVisible());
    EXPECT_FALSE(form->bDuplicate->isVisible());
    EXPECT_TRUE(form->reSessionNotes->isVisible());
    // The notes take the panel's width; the item's title stands right of the window's title.
    EXPECT_GT(form->reSessionNotes->width(), form->width() * 3 / 4);
    EXPECT_EQ(form->lNoteTitle->y(), form->lTitle->y());
    EXPECT_GT(form->lNoteTitle->x(), form->lTitle->x());

    // The same window filled for an item with provided notes: two equal columns.
    form->DefaultNotes = kProvided;
    form->ReShow();
    QTest::qWait(0);
    EXPECT_TRUE(form->reDefaultNotes->isVisible());
    EXPECT_TRUE(form->eCustomTitle->isVisible());
    EXPECT_TRUE(form->bDuplicate->isVisible());
    EXPECT_LE(std::abs(form->reDefaultNotes->width() - form->reSessionNotes->width()), 1);
    EXPECT_LT(form->reDefaultNotes->x(), form->reSessionNotes->x());
    EXPECT_EQ(form->eCustomTitle->x(), form->reSessionNotes->x());
    EXPECT_LT(form->bDuplicate->x(), form->bUndo->x());
    EXPECT_EQ(S(PlainOf(form->reDefaultNotes)), "Provided notes.");
    EXPECT_TRUE(form->reDefaultNotes->isReadOnly());
}

// The auto-save comes one interval after the first keystroke not handed over yet, however the
// typing goes on: keys meanwhile do not put it off (a restart at every key would never save while
// the user types steadily).
TEST_F(SessionNotesTest, ModelessSavesOneIntervalAfterTheFirstUnsavedKeystrokeAlsoWhileTypingGoesOn)
{
    Fill(true);
    form->ShowModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_FALSE(form->bCancel->isVisible());
    EXPECT_EQ(S(form->bOK->text()), "Close");
    EXPECT_FALSE(timer->active) << "loading is no change";
    QTest::keyClicks(form->reSessionNotes, QStringLiteral(" More"));
    EXPECT_TRUE(timer->active);
    EXPECT_EQ(timer->interval, TfSessionNotes::kAutoSaveMs);
    const int starts = timer->starts;
    EXPECT_EQ(starts, 1) << "the first key starts the interval, the next ones leave it running";
    QTest::keyClicks(form->reSessionNotes, QStringLiteral("!"));
    EXPECT_EQ(timer->starts, starts) << "a keystroke does not put the save off";
    EXPECT_TRUE(results.empty());
    timer->Fire();
    ASSERT_EQ(results, std::vector<int>{mrYes});
    EXPECT_TRUE(S(richtext::RtfPlainText(notesAtCall.back())).find("More!") != std::string::npos);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(timer->active);
    // Typing on after the save: the next key starts the next interval.
    QTest::keyClicks(form->reSessionNotes, QStringLiteral(" Again"));
    EXPECT_TRUE(timer->active);
    EXPECT_EQ(timer->starts, starts + 1);
    timer->Fire();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(S(richtext::RtfPlainText(notesAtCall.back())).find("More! Again") != std::string::npos);
}

TEST_F(SessionNotesTest, ModelessCloseHandsOverWhatWasTypedSinceTheLastSave)
{
    Fill(true);
    form->ShowModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::keyClicks(form->reSessionNotes, QStringLiteral("Typed"));
    QTest::keyClick(form->reSessionNotes, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(results, std::vector<int>{mrAll});
    EXPECT_TRUE(S(richtext::RtfPlainText(notesAtCall.back())).find("Typed") != std::string::npos);
    EXPECT_FALSE(form->isVisible());
    // Closed, its keys are off.
    EXPECT_FALSE(form->aClose->isEnabled());
}

// A deletion auto-saved and then undone (Ctrl+Z in the box, or the Undo button) leaves the boxes
// as they were loaded: what the owner holds is still the deletion, so the undone state is handed
// over too, by the next auto-save and at the close.
TEST_F(SessionNotesTest, TypingUndoneAfterAnAutoSaveIsHandedOverToo)
{
    struct Case {
        const char *name;
        std::function<void()> undo;
    } cases[] = {
        {"Ctrl+Z", [&] { QTest::keyClick(form->reSessionNotes, Qt::Key_Z, Qt::ControlModifier); }},
        {"the Undo button", [&] { form->bUndo->click(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        Fill(true);
        form->ShowModeless();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->reSessionNotes->setFocus();
        QTest::keyClick(form->reSessionNotes, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form->reSessionNotes, Qt::Key_Delete);
        timer->Fire();
        ASSERT_EQ(results, std::vector<int>{mrYes});
        ASSERT_EQ(S(notesAtCall.back()), "") << "the deletion was handed over";

        c.undo();
        ASSERT_EQ(S(PlainOf(form->reSessionNotes)), "My notes.");
        EXPECT_TRUE(timer->active) << "the undone state is saved as a change is";
        QTest::keyClick(form->reSessionNotes, Qt::Key_Return, Qt::ControlModifier);
        ASSERT_EQ(results.back(), mrAll);
        EXPECT_EQ(S(richtext::RtfPlainText(notesAtCall.back()).trimmed()), "My notes.");
    }
}

TEST_F(SessionNotesTest, ModalEscapeCancelsAndCtrlEnterAccepts)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int sent;
    } cases[] = {{Qt::Key_Escape, Qt::NoModifier, mrCancel}, {Qt::Key_Return, Qt::ControlModifier, mrOk},
                 {Qt::Key_N, Qt::ControlModifier, mrCancel}};
    for (const Case &c : cases) {
        results.clear();
        Fill(false);
        QString okText;
        bool cancelShown = false;
        QTimer::singleShot(0, form.get(), [&] {
            // The window's keys reach it while it is the active window.
            EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
            okText = form->bOK->text();
            cancelShown = form->bCancel->isVisible();
            QTest::keyClick(form->reSessionNotes, c.key, c.modifiers);
        });
        EXPECT_EQ(form->ShowModal(), mrCancel) << "the callback's answer is the result";
        EXPECT_EQ(results, std::vector<int>{c.sent});
        EXPECT_EQ(S(okText), "OK");
        EXPECT_TRUE(cancelShown);
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_F(SessionNotesTest, CtrlCInTheTitleBoxCopiesWithoutAMessage)
{
    int boxes = 0;
    MessageBoxHook = [&](const QString &, const QString &) { ++boxes; };
    Fill(true);
    form->ShowModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QApplication::clipboard()->clear();
    form->eCustomTitle->setFocus();
    form->eCustomTitle->selectAll();
    QTest::keyClick(form->eCustomTitle, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(S(QApplication::clipboard()->text()), "My title");
    // The rich edits copy too.
    form->reSessionNotes->setFocus();
    form->reSessionNotes->selectAll();
    QTest::keyClick(form->reSessionNotes, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(S(QApplication::clipboard()->text().trimmed()), "My notes.");
    EXPECT_EQ(boxes, 0);
    MessageBoxHook = nullptr;
}

TEST_F(SessionNotesTest, TheContextMenuIsEnabledByTheBoxItOpensOn)
{
    Fill(true);
    form->ShowModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    form->reDefaultNotes->selectAll();
    form->UpdateContextActions(form->reDefaultNotes);
    EXPECT_TRUE(form->acCopy->isEnabled());
    EXPECT_FALSE(form->acCut->isEnabled());
    EXPECT_FALSE(form->acDelete->isEnabled());
    EXPECT_FALSE(form->acPaste->isEnabled());
    EXPECT_FALSE(form->acUndo->isEnabled());

    QTest::keyClicks(form->reSessionNotes, QStringLiteral("x"));
    QTextCursor none = form->reSessionNotes->textCursor();
    none.clearSelection();
    form->reSessionNotes->setTextCursor(none);
    form->UpdateContextActions(form->reSessionNotes);
    EXPECT_FALSE(form->acCopy->isEnabled());
    EXPECT_FALSE(form->acCut->isEnabled());
    EXPECT_TRUE(form->acPaste->isEnabled());
    EXPECT_TRUE(form->acUndo->isEnabled());
    form->reSessionNotes->selectAll();
    form->UpdateContextActions(form->reSessionNotes);
    EXPECT_TRUE(form->acCut->isEnabled());
    EXPECT_TRUE(form->acDelete->isEnabled());
    // A command acts on the focused rich edit.
    form->reSessionNotes->setFocus();
    form->acDelete->trigger();
    EXPECT_EQ(S(PlainOf(form->reSessionNotes)), "");
}

TEST_F(SessionNotesTest, UndoRestoresTheLoadedNotesAndTitleAndLoadingIsNoChange)
{
    Fill(false);
    form->ReShow();
    EXPECT_FALSE(form->hasChanged()) << "after loading";
    EXPECT_FALSE(form->bUndo->isEnabled());
    QTest::keyClicks(form->reSessionNotes, QStringLiteral("extra "));
    form->eCustomTitle->setText(QStringLiteral("Changed"));
    EXPECT_TRUE(form->hasChanged());
    EXPECT_TRUE(form->bUndo->isEnabled());
    form->bUndo->click();
    form->aUndoExecute();
    EXPECT_EQ(S(PlainOf(form->reSessionNotes)), "My notes.");
    EXPECT_EQ(S(form->eCustomTitle->text()), "My title");
    EXPECT_FALSE(form->hasChanged()) << "after Undo";
    EXPECT_FALSE(form->bUndo->isEnabled());
    EXPECT_TRUE(results.empty());
}

TEST_F(SessionNotesTest, DuplicateCopiesTheProvidedNotes)
{
    Fill(false);
    form->ReShow();
    form->aDuplicateExecute();
    EXPECT_EQ(S(PlainOf(form->reSessionNotes)), "Provided notes.");
    EXPECT_TRUE(form->hasChanged());
    form->aOKExecute(form->aOK);
    EXPECT_EQ(S(richtext::RtfPlainText(notesAtCall.back()).trimmed()), "Provided notes.");
}

// Provided notes in plain text (no RTF) were blank from the second opening on until a resize, and
// Duplicate seemed to empty the user's box.
TEST_F(SessionNotesTest, PlainProvidedNotesShowAtEveryOpeningAndWhenDuplicated)
{
    const QString plain = QStringLiteral("Plain provided notes");
    for (int opening = 0; opening < 3; ++opening) {
        Fill(true, plain, QString());
        form->ShowModeless();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        EXPECT_EQ(S(PlainOf(form->reDefaultNotes)), S(plain)) << opening;
        EXPECT_GT(TextPixels(form->reDefaultNotes->viewport()), 50) << "opening " << opening;
        if (opening == 2) {
            form->aDuplicateExecute();
            EXPECT_EQ(S(PlainOf(form->reSessionNotes)), S(plain));
            EXPECT_GT(TextPixels(form->reSessionNotes->viewport()), 50) << "duplicated";
        }
        form->hide();
    }
}

// The item's titles are the user's text: shown as typed, never as markup.
TEST_F(SessionNotesTest, TheItemsTitleIsShownAsPlainText)
{
    Fill(true);
    form->DefaultTitle = QStringLiteral("<b>Jaw</b> &amp; <script>x</script>teeth");
    form->ShowModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->lNoteTitle->textFormat(), Qt::PlainText);
    EXPECT_EQ(S(form->lNoteTitle->text()), S(form->DefaultTitle));
    // Plain, the tags themselves take room: as markup they were hidden.
    EXPECT_GE(form->lNoteTitle->sizeHint().width(), QFontMetrics(form->lNoteTitle->font()).horizontalAdvance(form->DefaultTitle));
}

// A photograph in the notes is kept decoded at the size the note shows it, so that a keystroke
// beside it neither writes the notes as RTF nor decodes it again; the notes handed over still
// hold the picture's own bytes.
TEST_F(SessionNotesTest, APhotographIsKeptDecodedAtItsShownSizeAndStoredUnchanged)
{
    const QByteArray jpeg = JpegBytes(1200, 800);
    // Shown at 160 x 120 pixels (2400 x 1800 twips).
    const QString notes = QStringLiteral("{\\rtf1\\ansi Before {\\pict\\jpegblip\\picw1200\\pich800\\picwgoal2400\\pichgoal1800 %1}\\par}")
                              .arg(QString::fromLatin1(jpeg.toHex()));
    Fill(true, kProvided, notes);
    form->ShowModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const auto shown = Pictures(*form->reSessionNotes->document());
    ASSERT_EQ(shown.size(), 1);
    const qreal ratio = form->reSessionNotes->devicePixelRatioF();
    EXPECT_EQ(shown[0].second.userType(), QMetaType::QPixmap) << "decoded, not the file's bytes";
    EXPECT_EQ(shown[0].second.value<QPixmap>().size(), QSize(qCeil(160 * ratio), qCeil(120 * ratio)));
    EXPECT_FALSE(form->hasChanged()) << "loading is no change";

    QTest::keyClicks(form->reSessionNotes, QStringLiteral("Seen "));
    EXPECT_TRUE(form->hasChanged());
    form->aOKExecute(form->aOK);
    ASSERT_FALSE(notesAtCall.isEmpty());
    EXPECT_TRUE(richtext::RtfPlainText(notesAtCall.back()).contains(QStringLiteral("Seen "))) << S(richtext::RtfPlainText(notesAtCall.back()));
    const QList<QByteArray> stored = StoredPictures(notesAtCall.back());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0] == jpeg) << "the JPEG is stored as it came, not encoded again";
}

// A picture on the clipboard pastes into the notes: image data only (a screenshot tool), a PNG's
// or JPEG's own bytes, or HTML with a picture from a file. Bytes the clipboard offers are stored
// as they are.
TEST_F(SessionNotesTest, PicturesPasteFromImageDataTheirBytesOrHtml)
{
    QTemporaryDir dir;
    const QByteArray png = testsupport::pngBytes(Qt::blue, 40, 30);
    const QByteArray jpeg = JpegBytes(64, 48);
    const QString file = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(testsupport::writeFile(file, jpeg));
    struct Case {
        const char *name;
        std::function<void(QMimeData &)> offer;
        QByteArray stored; // empty: any PNG of the image
    } cases[] = {
        {"image data only", [](QMimeData &m) { m.setImageData(QImage::fromData(testsupport::pngBytes(Qt::red, 20, 10))); }, {}},
        {"PNG bytes", [&](QMimeData &m) { m.setData(QStringLiteral("image/png"), png); }, png},
        {"JPEG bytes", [&](QMimeData &m) { m.setData(QStringLiteral("image/jpeg"), jpeg); }, jpeg},
        {"HTML with a file's picture",
         [&](QMimeData &m) { m.setHtml(QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(file).toString())); }, jpeg},
        {"a browser's Copy image: the picture's web address as HTML beside its PNG",
         [&](QMimeData &m) {
             m.setHtml(QStringLiteral("<meta charset=\"utf-8\"><img src=\"https://example.invalid/photo.png\" alt=\"\">"));
             m.setData(QStringLiteral("image/png"), png);
         },
         png},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ReadyToPaste(c.offer));
        form->UpdateContextActions(form->reSessionNotes);
        EXPECT_TRUE(form->acPaste->isEnabled());
        form->acPaste->trigger();
        const auto shown = Pictures(*form->reSessionNotes->document());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_NE(shown[0].second.userType(), QMetaType::QByteArray) << "kept decoded";
        form->aOKExecute(form->aOK);
        const QList<QByteArray> stored = StoredPictures(notesAtCall.back());
        ASSERT_EQ(stored.size(), 1) << S(notesAtCall.back().left(300));
        if (c.stored.isEmpty())
            EXPECT_TRUE(stored[0].startsWith("\x89PNG"));
        else
            EXPECT_TRUE(stored[0] == c.stored) << "stored as the clipboard had it";
        form->hide();
    }
}

// Text and then a pasted photograph: the picture stands in a paragraph of its own, typing goes on
// below it where it shows, and the note opens again at its top left with its text in sight (a
// picture beside text made the text's line picture-high, the text standing at its foot).
TEST_F(SessionNotesTest, TextThenAPastedPictureOpensAtItsTopLeftShowingItsText)
{
    Fill(true, kProvided, QString());
    form->ShowModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTextEdit *box = form->reSessionNotes;
    ASSERT_LT(box->viewport()->width(), 800) << "the picture is wider than the box";
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("abc "));
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(QColor(255, 255, 200)); // light: no pixel of it counts as text
    auto *mime = new QMimeData;
    mime->setImageData(photo);
    QApplication::clipboard()->setMimeData(mime);
    form->acPaste->trigger();
    QTest::keyClicks(box, QStringLiteral("def"));
    EXPECT_EQ(box->document()->toPlainText(), QStringLiteral("abc \n%1\ndef").arg(QChar(QChar::ObjectReplacementCharacter)));
    EXPECT_TRUE(box->viewport()->rect().intersects(box->cursorRect())) << "what is typed shows";
    form->aOKExecute(form->aOK);
    ASSERT_FALSE(notesAtCall.isEmpty());
    const QString stored = notesAtCall.back();
    form->hide();

    // Opened again; so is such a note as it was stored before, the picture inline after the text.
    QByteArray photoPng;
    QBuffer buffer(&photoPng);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    const QString inline_ = QStringLiteral("{\\rtf1\\ansi abc {\\pict\\pngblip\\picw800\\pich600\\picwgoal12000\\pichgoal9000 %1}def\\par}")
                                .arg(QString::fromLatin1(photoPng.toHex()));
    for (const QString &notes : {stored, inline_}) {
        SCOPED_TRACE(notes == stored ? "as pasted" : "inline");
        Fill(true, kProvided, notes);
        form->ShowModeless();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::processEvents();
        EXPECT_EQ(box->horizontalScrollBar()->value(), 0);
        EXPECT_EQ(box->verticalScrollBar()->value(), 0);
        // "abc" on the first line of the box: text pixels in its top two lines.
        const int line = QFontMetrics(box->font()).height();
        const QImage top = box->viewport()->grab(QRect(0, 0, box->viewport()->width(), 2 * line + 4)).toImage();
        int dark = 0;
        for (int y = 0; y < top.height(); ++y)
            for (int x = 0; x < top.width(); ++x)
                dark += qGray(top.pixel(x, y)) < 100;
        EXPECT_GT(dark, 10) << "the note's text shows at its top";
        EXPECT_FALSE(form->hasChanged()) << "opening is no change";
        form->hide();
    }
}

// A picture is taken only when it decodes within the notes' limits and is no hidden picture's file;
// anything else is left out of what was pasted (nothing of it stored) and the user is told why.
TEST_F(SessionNotesTest, PicturesThatDoNotDecodeWithinTheLimitsAreLeftOutAndTheUserIsTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray png = testsupport::pngBytes(Qt::blue, 40, 30);
    const QString damaged = dir.filePath(QStringLiteral("damaged.png"));
    const QString text = dir.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(testsupport::writeFile(damaged, png.left(png.size() / 2) + QByteArray(2'600'000, 'x')));
    ASSERT_TRUE(testsupport::writeFile(text, "not a picture at all"));
    const QString hidden = dir.filePath(QStringLiteral("XRayPrivate.png"));
    ASSERT_TRUE(testsupport::writeFile(hidden, png));
    const QByteArray bomb = testsupport::PngWithHeader(30000, 30000, qCompress(QByteArray(1 << 20, '\0')).mid(4));
    QImage large(9000, 6000, QImage::Format_Mono);
    large.fill(0);
    auto html = [](const QString &file) { return QStringLiteral("Seen <img src=\"%1\"> here").arg(QUrl::fromLocalFile(file).toString()); };
    struct Case {
        const char *name;
        std::function<void(QMimeData &)> offer;
        QString told; // a part of what the user reads
    } cases[] = {
        {"PNG bytes of 12000 x 12000 pixels",
         [](QMimeData &m) { m.setData(QStringLiteral("image/png"), testsupport::PngWithHeader(12000, 12000, QByteArray(64, '\0'))); },
         QStringLiteral("12000 x 12000 pixels")},
        {"a 30000 x 30000 bomb", [&](QMimeData &m) { m.setData(QStringLiteral("image/png"), bomb); }, QStringLiteral("30000 x 30000 pixels")},
        {"image data of 54 megapixels", [&](QMimeData &m) { m.setImageData(large); }, QStringLiteral("9000 x 6000 pixels")},
        {"HTML naming a damaged picture file", [&](QMimeData &m) { m.setHtml(html(damaged)); }, QStringLiteral("could not be read")},
        {"HTML naming a file that is no picture", [&](QMimeData &m) { m.setHtml(html(text)); }, QStringLiteral("could not be read")},
        {"HTML naming a web picture",
         [](QMimeData &m) { m.setHtml(QStringLiteral("Seen <img src=\"https://example.invalid/photo.png\"> here")); },
         QStringLiteral("web address")},
        {"HTML naming a hidden picture's file", [&](QMimeData &m) { m.setHtml(html(hidden)); }, QStringLiteral("hidden picture")},
    };
    QStringList told;
    form->ShowPictureRefusal = [&](const QString &message) { told << message; };
    QStringList asked;
    richtext::SetHiddenPictureFiles([&](const QString &file) {
        asked << file;
        return file == hidden;
    });
    const std::unique_ptr<QStringList, void (*)(QStringList *)> unset(&asked, [](QStringList *) { richtext::SetHiddenPictureFiles({}); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        ASSERT_NO_FATAL_FAILURE(ReadyToPaste(c.offer));
        form->acPaste->trigger();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(c.told)) << S(told[0]);
        EXPECT_TRUE(Pictures(*form->reSessionNotes->document()).isEmpty());
        EXPECT_FALSE(form->reSessionNotes->document()->toRawText().contains(QChar::ObjectReplacementCharacter));
        form->aOKExecute(form->aOK);
        ASSERT_FALSE(notesAtCall.isEmpty());
        EXPECT_FALSE(notesAtCall.back().contains(QStringLiteral("\\pict"))) << S(notesAtCall.back().left(300));
        EXPECT_LT(notesAtCall.back().size(), 2000) << "nothing of the picture is stored";
        form->hide();
    }
    EXPECT_TRUE(asked.contains(hidden)) << "the hidden rule is asked for the file";
}

TEST_F(SessionNotesTest, OKWithNothingChangedKeepsTheNotesAsTheyCame)
{
    // An unchanged box keeps the notes as given (not rewritten); the timer and the caller take
    // the box's form always.
    Fill(false);
    form->ReShow();
    form->aOKExecute(form->aOK);
    EXPECT_EQ(S(notesAtCall.back()), S(kMine));
    form->aOKExecute(nullptr);
    EXPECT_EQ(results.back(), mrYes);
    EXPECT_EQ(S(notesAtCall.back()), S(richtext::WriteRtf(*form->reSessionNotes->document())));
}

} // namespace

