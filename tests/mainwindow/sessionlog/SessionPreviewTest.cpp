// The session preview strip on the main form: which elements get tiles, its title, coalesced
// rebuild requests, tile heights from the notes, and tiles freed while their thumbnails wait.
#include "SessionLogHome.h"

#include <cmath>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QPushButton>
#include <QTextEdit>
#include <QTextDocumentFragment>
#include <QTimer>

#include "DataFolders.h"
#include "ElementHandle.h"
#include "ImageCache.h"
#include "QuilLabel.h"
#include "RichText.h"
#include "SessionNotesDialog.h"
#include "TileTemplates.h"

namespace {

// Adds helpers that find preview tiles by the text of their lSessionNoteName label. The Rtf helper
// builds notes of a given length.
class SessionPreviewTest : public SessionLogHome {
protected:
    // Names are listed in the order of Tiles(). A tile that has no name label is skipped.
    QStringList TileNames() const
    {
        QStringList names;
        for (QWidget *tile : Preview().Tiles())
            if (auto *label = SubControl<QLabel>(tile, QStringLiteral("lSessionNoteName")))
                names << label->text();
        return names;
    }
    // Returns the first tile whose name label matches exactly, or nullptr if none does.
    QWidget *TileOf(const QString &name) const
    {
        for (QWidget *tile : Preview().Tiles())
            if (auto *label = SubControl<QLabel>(tile, QStringLiteral("lSessionNoteName")); label && label->text() == name)
                return tile;
        return nullptr;
    }
    // Notes of paragraphs lines, as the notes dialog stores them.
    static QString Rtf(int paragraphs)
    {
        // Each paragraph is one line of text ending in \par, so Rtf(40) gives forty lines of
        // notes.
        QString rtf = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 ");
        for (int i = 0; i < paragraphs; ++i)
            rtf += QStringLiteral("Paragraph %1 of the notes\\par ").arg(i + 1);
        return rtf + u'}';
    }
};

TEST_F(SessionPreviewTest, OutsideASessionTheStripIsUntitledAndStartsAtTheFirstElement)
{
    Start();
    AddAll({"i:Before", "i:Between", "S:Morning", "i:Knee", "E", "i:After"});
    ShowPreview();
    TXMLElement *between = Record()->GetElement(1);
    // RefreshSessionPreviewNow rebuilds at once. RefreshSessionPreview, tested below, waits for
    // the event loop.
    Preview().RefreshSessionPreviewNow(between, false);
    EXPECT_EQ(form->Frame().lTitle->text(), "Review/Edit Session Notes [untitled]");
    // The START shows as Introduction and the END as Conclusion. After, which comes after the
    // first END, gets no tile.
    EXPECT_EQ(TileNames(), (QStringList{"Before", "Between", "Introduction", "Knee", "Conclusion"}))
        << "from the first element to the first END";
    EXPECT_TRUE(Preview().pSessionTitle->isHidden()) << "the first tile is no START";
    EXPECT_EQ(form->Elements().lastSessionPreview, between);
    // Element 1 is on log row 2, one below its index because of the header row.
    EXPECT_EQ(Session().sessionSelectedRow, 2) << "the log follows";
    // Tile i is named pSessionNote_ followed by i + 2.
    for (int i = 0; i < Preview().Tiles().size(); ++i)
        EXPECT_EQ(Preview().Tiles()[i]->objectName(), QStringLiteral("pSessionNote_%1").arg(i + 2));

    // Inside a session: the session with its title panel.
    Preview().RefreshSessionPreviewNow(Record()->GetElement(3), false);
    EXPECT_EQ(form->Frame().lTitle->text(), "Review/Edit Session Notes [Morning]");
    EXPECT_EQ(TileNames(), (QStringList{"Introduction", "Knee", "Conclusion"}));
    EXPECT_FALSE(Preview().pSessionTitle->isHidden());
    EXPECT_EQ(Preview().lSessionTitle->text(), "Morning");
    EXPECT_EQ(Preview().TitleMarker(), Record()->GetElement(2));
    EXPECT_EQ(Preview().Tiles().size(), 3) << "the surplus tiles are gone";
}

TEST_F(SessionPreviewTest, ExcludedElementsGetNoTileAndTheRunningSessionEndsWithItsEnd)
{
    Start();
    AddAll({"S:Morning", "i:Knee", "i:Hidden one", "i:Hip"});
    // Element 2, "Hidden one", is excluded from the report, so it gets no tile.
    Record()->GetElement(2)->SetAttribute("EXCLUDEFROMREPORT", "Y");
    // Checking the record action counts as recording here, so the strip ends with the tentative
    // END, which holds the notes given to it here.
    SessionLogHome::Session().aSessionRecord->setChecked(true);
    SessionLogHome::Session().GetTentativeEndSession()->SetAttribute("NOTES", "Done for today");
    ShowPreview();
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    EXPECT_EQ(TileNames(), (QStringList{"Introduction", "Knee", "Hip", "Conclusion"}));
    QWidget *end = TileOf("Conclusion");
    ASSERT_TRUE(end);
    auto *notes = SubControl<QTextEdit>(end, QStringLiteral("reDefaultNotes"));
    EXPECT_EQ(notes->toPlainText(), "Done for today");
    // The Conclusion tile's notes editor is bound to the tentative END itself, not to a record
    // element.
    EXPECT_EQ(ControlElement(notes), Session().tentativeEndSession.get());
}

TEST_F(SessionPreviewTest, RequestsCollapseIntoOneRebuildAndAFullOneStaysFull)
{
    Start();
    AddAll({"S:Morning", "i:Knee", "E"});
    ShowPreview();
    QCoreApplication::processEvents();
    struct Case {
        std::vector<bool> partial;
        bool expectPartial;
    } cases[] = {{{true, false, true}, false}, {{false, true, true}, false}, {{true, true, true}, true}, {{true}, true}};
    for (const Case &c : cases) {
        const int before = Preview().RebuildCount;
        for (size_t i = 0; i < c.partial.size(); ++i)
            form->RefreshSessionPreview(i == 1 ? Record()->GetElement(1) : nullptr, c.partial[i]);
        EXPECT_EQ(Preview().RebuildCount, before) << "nothing happens at once";
        // With two or more requests, the element from the second one is waiting; a single nullptr
        // request leaves nothing waiting.
        EXPECT_EQ(form->Elements().pendingSessionPreview, c.partial.size() > 1 ? Record()->GetElement(1) : nullptr);
        // The rebuild runs later from the event loop, so the test waits for the counter to move.
        ASSERT_TRUE(WaitUntil([&] { return Preview().RebuildCount > before; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(Preview().RebuildCount, before + 1);
        EXPECT_EQ(Preview().LastRebuildPartial, c.expectPartial);
        EXPECT_EQ(form->Elements().pendingSessionPreview, nullptr) << "forgotten once done";
    }
    // A location waiting for the rebuild is forgotten with its element.
    form->RefreshSessionPreview(Record()->GetElement(1), false);
    form->ForgetElement(Record()->GetElement(1));
    EXPECT_EQ(form->Elements().pendingSessionPreview, nullptr);
    // Lets the rebuild that is still queued run with no location waiting.
    QCoreApplication::processEvents();
}

TEST_F(SessionPreviewTest, TileHeightsFollowTheNotesUpToTheCap)
{
    Start();
    AddAll({"S:One line", "i:Knee", "E"});
    // The Introduction gets one line of notes and the Conclusion forty.
    Record()->GetElement(0)->SetAttribute("NOTES", Rtf(1));
    Record()->GetElement(2)->SetAttribute("NOTES", Rtf(40));
    ShowPreview();
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    QWidget *intro = TileOf("Introduction");
    QWidget *end = TileOf("Conclusion");
    ASSERT_TRUE(intro && end);
    // The Conclusion must be taller than the Introduction by more than fifteen default-font lines,
    // 30 × h ÷ 2.
    EXPECT_GT(end->height(), intro->height() + 30 * QFontMetrics(QFont()).height() / 2);
    // The notes show as formatted text, not as their codes.
    auto *notes = SubControl<QTextEdit>(end, QStringLiteral("reDefaultNotes"));
    EXPECT_TRUE(notes->toPlainText().startsWith("Paragraph 1 of the notes\nParagraph 2"));
    EXPECT_FALSE(notes->toPlainText().contains("\\par"));
    // Tiles are stacked without gaps, the notes at least as tall as their text.
    EXPECT_EQ(end->y(), TileOf("Knee")->y() + TileOf("Knee")->height());
    // The editor is at least as tall as its text needs at its inner width, which is the width less
    // a frame on each side.
    EXPECT_GE(notes->height(), richtext::RichEditTextHeight(Rtf(40), notes->width() - 2 * notes->frameWidth(), notes->font()));

    // Thousands of lines stop at 30,000 twips.
    Record()->GetElement(2)->SetAttribute("NOTES", Rtf(3000));
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    // 30,000 twips at 1,440 per inch, converted at the screen's logical DPI: at 96 DPI the cap is
    // 2,000 pixels.
    const int cap = int(std::ceil(30000.0 / 1440.0 * QGuiApplication::primaryScreen()->logicalDotsPerInchY()));
    end = TileOf("Conclusion");
    notes = SubControl<QTextEdit>(end, QStringLiteral("reDefaultNotes"));
    // The height is allowed to fall up to 2 pixels short of the cap, and to exceed it by no more
    // than the two frames.
    EXPECT_LE(notes->height(), cap + 2 * notes->frameWidth());
    EXPECT_GE(notes->height(), cap - 2);
}

TEST_F(SessionPreviewTest, TilesFreedWhileTheirThumbnailsWaitAreReleased)
{
    Start();
    TImageCache *cache = form->Folders().ImageCache();
    ASSERT_TRUE(cache);
    form->odMain().SetOption(QStringLiteral("ImageNoWait=True"));
    QStringList pictures;
    for (int i = 0; i < 6; ++i) {
        const QString file = root + QStringLiteral("/pictures/p%1.png").arg(i);
        // Six 640×480 pictures, each with its own hue, written under the test root.
        ASSERT_TRUE(testsupport::writeFile(file, testsupport::pngBytes(QColor::fromHsv(i * 50, 200, 200), 640, 480)));
        pictures << file;
    }
    Add("S:Pictures");
    for (const QString &file : pictures) {
        // The Image elements are made directly, with only a FILENAME, instead of through Add.
        TXMLElement *e = Record()->NewElement(QStringLiteral("Image"));
        e->SetAttribute(QStringLiteral("FILENAME"), file);
    }
    ShowPreview();
    // The worker holds back: the requests stay queued while the tiles go.
    cache->Pause(true);
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    ASSERT_EQ(Preview().Tiles().size(), 8);
    int requested = 0;
    for (QWidget *tile : Preview().Tiles())
        if (auto *p = SubControl<TTilePicture>(tile, QStringLiteral("iSessionNote")); p && p->Requested())
            ++requested;
    EXPECT_EQ(requested, 6);
    EXPECT_EQ(TileNames().mid(1, 2), (QStringList{"p0", "p1"})) << "the file name without its extension";
    // Deletes from the end until only the START and p0 are left, forgetting each element before it
    // is deleted.
    while (Record()->ElementCount() > 2) {
        TXMLElement *last = Record()->GetElement(Record()->ElementCount() - 1);
        form->ForgetElement(last);
        Record()->DeleteElement(last);
    }
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    EXPECT_EQ(Preview().Tiles().size(), 3);
    // Delivers the pending deferred deletes so that the freed tiles are destroyed before the
    // worker resumes and answers their requests.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cache->Pause(false);
    cache->StopWaiting();
    ASSERT_TRUE(WaitUntil([&] { return cache->PendingActions() == 0; }));
    auto *kept = SubControl<TTilePicture>(Preview().Tiles()[1], QStringLiteral("iSessionNote"));
    // The kept tile's picture arrives: it is neither null nor the cache's loading image.
    ASSERT_TRUE(WaitUntil([&] { return !kept->Image().isNull() && kept->Image() != cache->LoadingImage(); }));
}

TEST_F(SessionPreviewTest, APartialRebuildLeavesTilesOutOfViewAndTheButtonsEdit)
{
    Start();
    Add("S:Morning");
    for (int i = 0; i < 30; ++i)
        Add(QStringLiteral("i:Item %1").arg(i));
    Add("E");
    ShowPreview();
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    // Waits for the building to finish, so every tile is in place before the names change.
    ASSERT_TRUE(WaitUntil([&] { return !Preview().Building(); }));
    // 32 tiles: the Introduction, the 30 items and the Conclusion.
    ASSERT_EQ(Preview().Tiles().size(), 32);
    QWidget *far = TileOf("Item 29");
    ASSERT_TRUE(far);
    ASSERT_GE(far->y(), Preview().sbSessionPreview->viewport()->height()) << "the strip is taller than its view";
    // Element 30 is Item 29, the last item, because element 0 is the START.
    Record()->GetElement(30)->SetAttribute("DISPLAYNAME", "Renamed far");
    Record()->GetElement(1)->SetAttribute("DISPLAYNAME", "Renamed near");
    // A partial rebuild builds again only the tiles in view, so the far tile keeps its old name
    // until the full rebuild below.
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), true);
    EXPECT_TRUE(TileOf("Renamed near")) << "a tile in view is built again";
    EXPECT_TRUE(TileOf("Item 29")) << "a tile out of view keeps its content";
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    EXPECT_TRUE(TileOf("Renamed far"));

    // The tile's button opens its element's notes; the title panel's renames the session.
    counted.clear();
    seams.clear();
    QWidget *near = TileOf("Renamed near");
    QTest::mouseClick(SubControl<QAbstractButton>(near, QStringLiteral("bEditNote")), Qt::LeftButton);
    EXPECT_TRUE(counted.contains("Session Preview: Edit Notes"));
    ASSERT_TRUE(Session().formSessionNotes) << "the notes window was made";
    EXPECT_TRUE(Session().formSessionNotes->Visible());
    EXPECT_EQ(Session().formSessionNotes->Element(), Record()->GetElement(1));
    // The notes window is freed before the title check so that it plays no part in it.
    Session().FreeNotesWindow();
    std::vector<TSessionTitleRequest> asked;
    Session().Host.TitleDialog = [&](TSessionTitleRequest &r) {
        asked.push_back(r);
        r.title = QStringLiteral("Afternoon");
        return true;
    };
    QTest::mouseClick(Preview().bEditSessionTitle, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, snmRename);
    EXPECT_TRUE(counted.contains("Session Preview: Edit Title"));
    EXPECT_EQ(Preview().lSessionTitle->text(), "Afternoon");
}

// A session title longer than the strip is wide ends in an ellipsis left of the Edit button, at
// a 1024-pixel window and at the narrowest the window allows; the whole title stays in its hint.
TEST_F(SessionPreviewTest, ALongTitleEndsInAnEllipsisLeftOfItsEditButton)
{
    Start();
    const QString title = QStringLiteral("Follow-up examination of the lower jaw with extended chewing exercises and notes");
    AddAll({QStringLiteral("S:") + title, "i:Knee", "E"});
    ShowPreview();
    // Checked once at 1,024 pixels and once at the narrowest width the form allows.
    for (const int width : {1024, form->minimumWidth()}) {
        SCOPED_TRACE(width);
        form->resize(width, 768);
        ASSERT_TRUE(WaitUntil([&] {
            QCoreApplication::processEvents();
            // The width is applied asynchronously. A request below the minimum settles at the
            // minimum.
            return form->width() == std::max(width, form->minimumWidth());
        }));
        Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
        QCoreApplication::processEvents();
        auto *label = dynamic_cast<TElidingLabel *>(Preview().lSessionTitle);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), title);
        EXPECT_EQ(label->toolTip(), title);
        const QString shown = label->Shown();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // chopped(1) drops the ellipsis; what is left must be the start of the title.
        EXPECT_TRUE(title.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
        EXPECT_LT(label->geometry().right(), Preview().bEditSessionTitle->geometry().left()) << "the title runs under Edit";
        EXPECT_LE(Preview().bEditSessionTitle->geometry().right(), Preview().pSessionTitle->width());
    }
}

// A title that reads as markup (an opened session file can bring one) is its hint as it stands:
// Qt would otherwise load the picture it names with a reader of its own.
TEST_F(SessionPreviewTest, ATitleThatReadsAsMarkupIsItsHintAsItStands)
{
    Start();
    const QString title = QStringLiteral("<img src=\"/dev/zero\"> Follow-up examination of the lower jaw");
    AddAll({QStringLiteral("S:") + title, "i:Knee", "E"});
    ShowPreview();
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    QCoreApplication::processEvents();
    ASSERT_EQ(Preview().lSessionTitle->text(), title);
    const QString tip = Preview().lSessionTitle->toolTip();
    // The hint is escaped text, which reads back as the whole title as plain text.
    EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.toStdString();
    EXPECT_EQ(QTextDocumentFragment::fromHtml(tip).toPlainText(), title);
}

// Notes edited through a tile's button show in the strip as soon as the notes window hands them
// over: also when the modeless window is closed before its auto-save (Close), and through the
// modal window's OK.
TEST_F(SessionPreviewTest, NotesEditedFromATileShowInTheStripWhenTheWindowHandsThemOver)
{
    Start();
    AddAll({"S:Morning", "i:Knee", "E"});
    ShowPreview();
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    auto shownNotes = [&] {
        QWidget *tile = TileOf("Knee");
        // Gives an empty string if there is no Knee tile or if the tile has no notes editor.
        auto *notes = tile ? SubControl<QTextEdit>(tile, QStringLiteral("reDefaultNotes")) : nullptr;
        return notes ? notes->toPlainText() : QString();
    };
    struct Case {
        const char *modeless;
        QString typed;
    } cases[] = {{"True", QStringLiteral("Seen, closed at once")}, {"False", QStringLiteral("Seen, taken with OK")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.modeless);
        // Each case frees the previous window so that a new one is made under that case's option.
        Session().FreeNotesWindow();
        form->odMain().SetOption(QStringLiteral("ModelessSessionNotes=") + QLatin1String(c.modeless));
        bool handed = false;
        // Finds the visible top-level notes window, types the text into it and presses OK.
        auto typeAndClose = [&] {
            TfSessionNotes *w = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *notes = qobject_cast<TfSessionNotes *>(top); notes && notes->isVisible())
                    w = notes;
            ASSERT_TRUE(w);
            QTest::keyClicks(w->reSessionNotes, c.typed);
            w->bOK->click();
            handed = true;
        };
        const bool modal = QLatin1String(c.modeless) == QLatin1String("False");
        // A modal window blocks inside the click below, so the typing is queued with a zero-delay
        // timer and runs inside the window's own event loop.
        if (modal)
            QTimer::singleShot(0, typeAndClose);
        QTest::mouseClick(SubControl<QAbstractButton>(TileOf("Knee"), QStringLiteral("bEditNote")), Qt::LeftButton);
        if (!modal)
            typeAndClose();
        ASSERT_TRUE(handed);
        // The handover is waited for, for up to 10,000 ms.
        EXPECT_TRUE(WaitUntil([&] { return shownNotes().contains(c.typed); }, 10000)) << shownNotes().toStdString();
    }
}

// A long session: the tiles in view come at once, the rest in later turns of the event loop, in
// order and edge to edge; a record changed between turns starts the rebuild over.
TEST_F(SessionPreviewTest, ALongSessionShowsTheTilesInViewFirstAndTheRestInLaterTurns)
{
    Start();
    Add("S:Long clinic");
    // Four turns' worth of items, so the rebuild needs several turns of the event loop.
    const int items = 4 * TSessionPreview::TilesPerTurn;
    for (int i = 0; i < items; ++i)
        Add(QStringLiteral("i:Item %1").arg(i));
    Add("E");
    ShowPreview();
    const int viewHeight = Preview().sbSessionPreview->viewport()->height();
    // Checks for count items plus the Introduction and the Conclusion. Each tile must start where
    // the one before it ends, beginning just below the title panel, and the content's height must
    // end at the last tile's bottom.
    auto expectComplete = [&](int count) {
        const QList<QWidget *> tiles = Preview().Tiles();
        ASSERT_EQ(tiles.size(), count + 2);
        int y = Preview().pSessionTitle->height();
        for (int i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i]->y(), y) << "tile " << i;
            y += tiles[i]->height();
        }
        EXPECT_EQ(Preview().sbSessionPreview->widget()->height(), y);
    };

    // Waits for the rebuild that showing the preview started.
    ASSERT_TRUE(WaitUntil([&] { return !Preview().Building(); })) << "the rebuild of the page's showing";
    for (int i = 1; i <= items; ++i)
        Record()->GetElement(i)->SetAttribute("DISPLAYNAME", QStringLiteral("New %1").arg(i - 1));
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    // The rebuild is still going after the call returns.
    ASSERT_TRUE(Preview().Building());
    int fresh = 0;
    for (QWidget *tile : Preview().Tiles()) {
        const QString name = SubControl<QLabel>(tile, QStringLiteral("lSessionNoteName"))->text();
        // Every tile already in view shows a fresh name, or is the Introduction.
        if (tile->y() < viewHeight) {
            EXPECT_TRUE(name.startsWith("New ") || name == "Introduction") << name.toStdString() << " in view";
        }
        fresh += name.startsWith("New ") ? 1 : 0;
    }
    EXPECT_GT(fresh, 0);
    EXPECT_LT(fresh, items) << "the whole session in one turn";
    ASSERT_TRUE(WaitUntil([&] { return !Preview().Building(); }));
    expectComplete(items);
    EXPECT_EQ(TileNames().filter(QStringLiteral("New ")).size(), items);
    EXPECT_EQ(TileNames().last(), "Conclusion");

    // An item deleted while later turns wait: they start over instead of showing freed elements.
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    ASSERT_TRUE(Preview().Building());
    // Element items − 5 is the tile named "New items − 6". The rebuild starts over, leaving items
    // − 1 items plus the two markers.
    Record()->DeleteElement(Record()->GetElement(items - 5));
    ASSERT_TRUE(WaitUntil([&] { return !Preview().Building() && Preview().Tiles().size() == items + 1; }));
    expectComplete(items - 1);
    EXPECT_FALSE(TileNames().contains(QStringLiteral("New %1").arg(items - 6)));
    EXPECT_TRUE(TileNames().contains(QStringLiteral("New %1").arg(items - 7)));
}

TEST_F(SessionPreviewTest, ScreenshotWithTheTitlePanelAndFormattedNotes)
{
    Start();
    AddAll({"S:Morning clinic", "i:Knee exercise", "i:Hip rotation", "E"});
    const QString picture = root + QStringLiteral("/pictures/knee.png");
    ASSERT_TRUE(testsupport::writeFile(picture, testsupport::pngBytes(QColor(40, 120, 200), 320, 240)));
    // Element 1, Knee exercise, gets the 320×240 picture as its THUMBNAIL.
    Record()->GetElement(1)->SetAttribute("THUMBNAIL", picture);
    // Notes with bold, italic and underlined runs and several paragraphs, so that the shot shows
    // formatting.
    Record()->GetElement(0)->SetAttribute(
        "NOTES", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 Patient reports {\\b less pain} "
                 "after the {\\i second} week.\\par Goals for today:\\par - {\\ul range of motion}\\par}");
    Record()->GetElement(3)->SetAttribute("NOTES", "{\\rtf1\\ansi Continue the exercises at home.\\par}");
    ShowPreview();
    Preview().RefreshSessionPreviewNow(Record()->GetElement(1), false);
    // Waits until the Knee exercise tile shows its real thumbnail and not the loading image.
    ASSERT_TRUE(WaitUntil([&] {
        auto *p = SubControl<TTilePicture>(TileOf("Knee exercise"), QStringLiteral("iSessionNote"));
        return p && !p->Image().isNull() && p->Image() != form->Folders().ImageCache()->LoadingImage();
    }));
    QCoreApplication::processEvents();
    auto *intro = SubControl<QTextEdit>(TileOf("Introduction"), QStringLiteral("reDefaultNotes"));
    EXPECT_TRUE(intro->toPlainText().startsWith("Patient reports less pain after the second week."));
    const QImage shot = form->Frame().bpSessionPreview->grab().toImage();
    ASSERT_TRUE(shot.save(ShotsDir() + "/session-preview.png"));
}

} // namespace
