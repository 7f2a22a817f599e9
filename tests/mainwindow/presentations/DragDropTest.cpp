// Drag and drop on the form, driven by mouse events: hold and move, the click a short drag is,
// the long press's marker menu, the drops on the user's presentations and on the animations pane
// with their usage strings, the drop bars, the cursors, the mark toggles, and nothing left
// pointing at an element a drag freed (under AddressSanitizer).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include "../FormHome.h"
#include "../frame/RecordingCounter.h"
#include "../form/FormWait.h"
#include "AlignLayout.h"
#include "DataFolders.h"
#include "DragDrop.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MainTimers.h"
#include "OptionReactions.h"
#include "PlendoMain.h"
#include "Presentations.h"
#include "QuilOptionsDlg.h"
#include "QuilShape.h"
#include "Selection.h"
#include "TestSupport.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UsageCounter.h"
#include "UserListFixture.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// A catalogue of three animations and one group G that lists them as m1, m2 and m3, so
// LibraryMovie(i) is the i-th of them. Each names a thumbnail written in SetUp.
const QByteArray kCatalogue = QByteArrayLiteral(
    "<PLENDO><MOVIES><MOVIE Name=\"m1\" MOVIE=\"m1.mp4\" THUMBNAIL=\"t1.png\" SHORTDISPLAYNAME=\"Red\"/>"
    "<MOVIE Name=\"m2\" MOVIE=\"m2.mp4\" THUMBNAIL=\"t2.png\" SHORTDISPLAYNAME=\"Blue\"/>"
    "<MOVIE Name=\"m3\" MOVIE=\"m3.mp4\" THUMBNAIL=\"t3.png\" SHORTDISPLAYNAME=\"Green\"/></MOVIES>"
    "<MOVIEGROUPS><MOVIEGROUP Name=\"G\"><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/><MOVIE Name=\"m3\"/></MOVIEGROUP>"
    "</MOVIEGROUPS></PLENDO>");

// The global coordinates of a widget's centre, the form every Send call takes.
QPoint Center(const QWidget *w) { return w->mapToGlobal(w->rect().center()); }

// Builds one mouse event from a single global point, working out the local and window positions
// from it, and delivers it synchronously. A check right after the call therefore sees its effect,
// and the real pointer never moves. buttons is the state after the event: held on a press or move,
// none on a release.
void Send(QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF local = w->mapFromGlobal(global);
    const QPointF scene = w->window()->mapFromGlobal(global);
    QMouseEvent e(type, local, scene, global, button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// Starts the form on a small written catalogue and gives the tests helpers to find rows, tiles and
// info areas and to drive a drag.
class DragForm : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        // The catalogue and thumbnails are written before StartAs, so the form reads them when it
        // starts.
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/Plendo.zav"), kCatalogue));
        // The thumbnails: a landscape, a portrait and a square picture.
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/t1.png"), testsupport::pngBytes(QColor(200, 40, 40), 160, 90)));
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/t2.png"), testsupport::pngBytes(QColor(40, 60, 200), 60, 120)));
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/t3.png"), testsupport::pngBytes(QColor(40, 180, 60), 100, 100)));
        // DragDelay=50 makes the hold before a drag 50 ms, which is checked on tDragDelay below.
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT"), QStringLiteral("--OPTION=DragDelay=50")});
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        data = form->UserData();
        ASSERT_TRUE(data && data->SequencesXML && data->MovieGroupsXML);
        // Every usage string the form counts is appended to usage, so each test can check which
        // kind of drop was recorded.
        form->SetUsageCounter(std::make_unique<TStringCounter>(&usage));
        // Sharing is on by default: only the warning's own test turns it on.
        form->odMain().SetBooleanValue(QStringLiteral("SharedDAD"), false);
        // The hideable box is replaced: it records caption and text with the drag state at that
        // moment and answers 1 without showing anything.
        TOptionReactions::SetHideableBox([this](const QString &caption, const QString &text, int, bool &) {
            warnings.append(caption + u'|' + text);
            warnedWhile.append(form->DragDrop().State());
            return 1;
        });
        ASSERT_EQ(form->Timers().tDragDelay->interval(), 50) << "the option given on the command line";
        // With a distance of 2, a one-pixel move stays within it and a move of two or more leaves
        // it, as the threshold table further down shows.
        form->Reactions().DragDelayDistance = 2;
        form->resize(1200, 800);
        form->show();
        // The viewer gets a fixed 1180 by 700 geometry, which SetListIn's height check relies on.
        QWidget *viewer = form->Frame().bpGroupViewer;
        viewer->show();
        viewer->setGeometry(0, 0, 1180, 700);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        // Sharing is on by default: only the warning's own test turns it on.
        form->odMain().SetBooleanValue(QStringLiteral("SharedDAD"), false);
        // The box hook captures this fixture, so it is cleared before the fixture goes away.
        TOptionReactions::SetHideableBox({});
        data = nullptr;
        FormHome::TearDown();
    }

    TLibraryPanes &Lib() { return form->Library(); }
    TDragDrop &DD() { return form->DragDrop(); }
    // The list the form edits; every helper that looks up presentations walks this element.
    TXMLElement *List() const { return data->effectiveSequencesXML(); }

    // The user's list from xml, both panes built and side by side.
    void SetList(const QString &xml)
    {
        // An ASSERT inside a void helper only leaves the helper; wrapping it stops the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(SetListIn(xml));
    }
    // Replaces the user's list and lays out the two panes: with a 700-high viewer, the
    // presentations take 420 at the top and the animations fill the rest.
    void SetListIn(const QString &xml)
    {
        ReplaceUserList(*form, List(), xml);
        // The user's presentations above, the animations filling the rest below.
        for (QScrollArea *other : {Lib().sbPictures, Lib().sbPresentations})
            other->hide();
        QWidget *viewer = form->Frame().bpGroupViewer;
        ASSERT_GT(viewer->height(), 500);
        SetWidgetAlign(Lib().sbSequences, alTop);
        Lib().sbSequences->resize(viewer->width(), viewer->height() * 3 / 5);
        Lib().sbSequences->show();
        SetWidgetAlign(Lib().sbMovies, alClient);
        Lib().sbMovies->show();
        RealignChildren(form->Frame().bpGroupViewer);
        Rebuild();
    }
    // Refreshes both panes, finishes their fill and aligns them, then runs the event loop so that
    // rows and tiles exist before any lookup.
    void Rebuild()
    {
        Lib().RefreshSequences(false);
        Lib().RefreshMovies(false);
        FinishPaneFill(Lib().sbSequences);
        FinishPaneFill(Lib().sbMovies);
        AlignPane(Lib().sbSequences);
        AlignPane(Lib().sbMovies);
        QApplication::processEvents();
    }
    // Returns the first presentation of that name, or nullptr, which lets a test check that one
    // was deleted.
    TXMLElement *Named(const QString &name) const
    {
        for (TXMLElement *child : List()->Elements())
            if (child->GetAttribute(QStringLiteral("Name")) == name)
                return child;
        return nullptr;
    }
    // Hidden rows are skipped, so a row kept for reuse is never matched.
    TDragPanel *Row(QScrollArea *pane, const TXMLElement *e) const
    {
        for (TDragPanel *row : PaneRows(pane))
            if (!row->isHidden() && ControlElement(row) == e)
                return row;
        return nullptr;
    }
    // nullptr when the presentation has no visible row.
    QWidget *Info(const TXMLElement *presentation) const
    {
        TDragPanel *row = Row(form->Library().sbSequences, presentation);
        return row ? row->InfoArea() : nullptr;
    }
    // The picture of the tile showing item in pane.
    QWidget *Pic(QScrollArea *pane, const TXMLElement *item) const
    {
        for (TDragPanel *row : PaneRows(pane))
            for (QWidget *tile : row->ControlList())
                if (!row->isHidden() && ControlElement(tile) == item)
                    return GetSubControlByName(tile, QStringLiteral("iDrop"));
        return nullptr;
    }
    TXMLElement *LibraryMovie(int i) const { return data->MovieGroupsXML->Element(0)->Element(i); }

    // Presses on from, holds until the drag runs, moves to to and lets go there.
    void Drag(QWidget *from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPoint at = Center(from);
        Send(from, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
        ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
        Send(from, QEvent::MouseMove, at + QPoint(20, 20), Qt::NoButton, Qt::LeftButton);
        Send(from, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Send(from, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(DD().State(), TDragState::Idle);
    }
    // Child names in order; the blank row's element gives an empty string.
    QStringList Items(const TXMLElement *presentation) const
    {
        QStringList names;
        for (const TXMLElement *c : presentation->Elements())
            names.append(c->GetAttribute(QStringLiteral("Name")));
        return names;
    }
    QStringList Names() const { return Items(List()); }

    TUserData *data = nullptr;
    QStringList usage;
    QStringList warnings;
    // The drag state at each warning, filled by the box hook.
    QList<TDragState> warnedWhile;
};

} // namespace

// Covers three presses: held still, moved too early and moved a little.
TEST_F(DragForm, HoldDragsAnEarlyMoveDoesNotAndAShortDragIsAClick)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m2\"/></SEQUENCE></L>"));
    QWidget *pic = Pic(Lib().sbMovies, LibraryMovie(0));
    ASSERT_TRUE(pic);
    const QPoint at = Center(pic);

    // Held still: the drag begins, with the dragged item and its cursor.
    Send(pic, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // Right after the press only the hold timer runs; the 50 ms wait turns the press into a drag.
    EXPECT_EQ(DD().State(), TDragState::Pressed);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    EXPECT_EQ(form->Elements().dragElement, LibraryMovie(0));
    ASSERT_TRUE(QApplication::overrideCursor());
    // Let go within the distance: the drag ends without a drop and the item is shown.
    Send(pic, QEvent::MouseButtonRelease, at + QPoint(1, 1), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(DD().LastOutcome(), TDragState::Cancelled);
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_EQ(form->Elements().dragElement, nullptr);
    ASSERT_TRUE(form->Elements().currentMovieXML);
    EXPECT_EQ(form->Elements().currentMovieXML->GetAttribute(QStringLiteral("Name")), QStringLiteral("m1"));
    // disableClick stays false, so the next click is not swallowed.
    EXPECT_FALSE(form->Selection().disableClick);
    EXPECT_TRUE(usage.isEmpty()) << usage.join(u',').toStdString();

    // Moved beyond the distance before the delay: no drag will start.
    Send(pic, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // A 3-pixel move before the hold ends stops the timer, so no drag can start.
    Send(pic, QEvent::MouseMove, at + QPoint(3, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(form->Timers().tDragDelay->isActive());
    EXPECT_EQ(DD().State(), TDragState::Idle);
    Send(pic, QEvent::MouseButtonRelease, at + QPoint(3, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(QApplication::overrideCursor());

    // A move within the distance keeps the press.
    Send(pic, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // A one-pixel move keeps the press, and the drag still begins after the hold.
    Send(pic, QEvent::MouseMove, at + QPoint(1, 1), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(DD().State(), TDragState::Pressed);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    // Ended by hand, so the release finds no drag to drop.
    DD().CancelDrag();
    Send(pic, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(QApplication::overrideCursor());
}

TEST_F(DragForm, LongPressOpensTheMarkerMenuOnAUserTileOnlyAtThePressPoint)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m2\"/></SEQUENCE></L>"));
    TXMLElement *a = Named(QStringLiteral("A"));
    QWidget *pic = Pic(Lib().sbSequences, a->Element(0));
    ASSERT_TRUE(pic);
    // Offset from the centre, so the check shows the menu opens at the press point rather than at
    // the tile's centre.
    const QPoint at = Center(pic) + QPoint(3, -4);
    Send(pic, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    QMenu *menu = Lib().Look().pmContext();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->pos(), at) << "the menu opens where the button went down";
    // The long press ends the drag with outcome LongPress and restores the cursor before the menu
    // shows.
    EXPECT_EQ(DD().LastOutcome(), TDragState::LongPress);
    EXPECT_EQ(DD().State(), TDragState::Idle);
    EXPECT_FALSE(QApplication::overrideCursor()) << "the cursor is back before the menu shows";
    menu->hide();
    EXPECT_FALSE(form->Selection().disableClick);

    // On a library tile nothing opens and the drag goes on.
    QWidget *lib = Pic(Lib().sbMovies, LibraryMovie(1));
    ASSERT_TRUE(lib);
    Send(lib, QEvent::MouseButtonPress, Center(lib), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    // Waiting until tPostDrag stops gives a menu the time it would need to appear.
    ASSERT_TRUE(WaitUntil([&] { return !form->Timers().tPostDrag->isActive(); }));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(DD().State(), TDragState::Dragging);
    DD().CancelDrag();
}

TEST_F(DragForm, AnAnimationDroppedOnAnInfoAreaGoesToTheStart)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m2\"/><MOVIE Name=\"m3\"/></SEQUENCE></L>"));
    TXMLElement *a = Named(QStringLiteral("A"));
    // m1 dropped on A's info area goes before m2 and m3.
    ASSERT_NO_FATAL_FAILURE(Drag(Pic(Lib().sbMovies, LibraryMovie(0)), Center(Info(a))));
    EXPECT_EQ(Items(a), (QStringList{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}));
    EXPECT_EQ(usage, QStringList{QStringLiteral("Drag: add to Presentation")});
    EXPECT_TRUE(warnings.isEmpty()) << "no sharing";
    // The new element waits as the pending refresh item until the posted refresh clears it; after
    // that it has a tile.
    EXPECT_EQ(form->Elements().pendingRefreshItem, a->Element(0));
    ASSERT_TRUE(WaitUntil([&] { return !form->Elements().pendingRefreshItem; }));
    EXPECT_TRUE(Pic(Lib().sbSequences, a->Element(0)));
}

TEST_F(DragForm, ReorderWithinAndMoveBetweenPresentations)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/></SEQUENCE>"
                           "<SEQUENCE Name=\"B\"><MOVIE Name=\"m3\"/></SEQUENCE></L>"));
    TXMLElement *a = Named(QStringLiteral("A"));
    TXMLElement *b = Named(QStringLiteral("B"));
    // m1 dropped on m2's tile lands after it, giving m2, m1.
    ASSERT_NO_FATAL_FAILURE(Drag(Pic(Lib().sbSequences, a->Element(0)), Center(Pic(Lib().sbSequences, a->Element(1)))));
    EXPECT_EQ(Items(a), (QStringList{QStringLiteral("m2"), QStringLiteral("m1")}));
    EXPECT_EQ(usage, QStringList{QStringLiteral("Drag: reorder Presentation")});
    ASSERT_TRUE(WaitUntil([&] { return !form->Elements().pendingRefreshItem; }));

    // Cleared so that the second drop's usage string is checked alone.
    usage.clear();
    TXMLElement *moved = a->Element(0);
    // m2 dropped on B's m3 goes after it. The element is the same pointer afterwards, so it was
    // moved.
    ASSERT_NO_FATAL_FAILURE(Drag(Pic(Lib().sbSequences, moved), Center(Pic(Lib().sbSequences, b->Element(0)))));
    EXPECT_EQ(Items(a), QStringList{QStringLiteral("m1")});
    EXPECT_EQ(Items(b), (QStringList{QStringLiteral("m3"), QStringLiteral("m2")}));
    EXPECT_EQ(b->Element(1), moved) << "moved, not copied";
    EXPECT_EQ(usage, QStringList{QStringLiteral("Drag: between Presentations")});
    // A move between presentations forces a rebuild of the presentations pane.
    EXPECT_TRUE(form->Presentations().forceRefreshSequences);
}

TEST_F(DragForm, APresentationIsReorderedByBarBAndOntoItsOwnPlaceCountsNothing)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m1\"/></SEQUENCE><SEQUENCE Name=\"B\"><MOVIE Name=\"m2\"/>"
                           "</SEQUENCE><SEQUENCE Name=\"C\"><MOVIE Name=\"m3\"/></SEQUENCE></L>"));
    TXMLElement *a = Named(QStringLiteral("A"));
    TXMLElement *c = Named(QStringLiteral("C"));
    QWidget *info = Info(c);
    QWidget *target = Info(a);
    ASSERT_TRUE(info && target);
    // The drag shows bar B on the row under the mouse.
    const QPoint at = Center(info);
    Send(info, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    // Over A's info area the order bar shows on A with cursor 1, and the drag type is
    // dtOrderSequences.
    Send(info, QEvent::MouseMove, Center(target), Qt::NoButton, Qt::LeftButton);
    QWidget *bar = GetSubControlByName(target, QStringLiteral("sDropMarkerSeqOrder"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(DD().lastBAcceptMarker, target);
    ASSERT_TRUE(DD().DragObject());
    EXPECT_EQ(DD().DragObject()->cursorIndex, 1);
    EXPECT_EQ(DD().DragObject()->dragType, dtOrderSequences);
    Send(info, QEvent::MouseButtonRelease, Center(target), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(bar->isVisible());
    // C goes before A, the presentation it was dropped on. Only the first three names are compared
    // because a blank row follows.
    EXPECT_EQ(Names().mid(0, 3), (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(usage, QStringList{QStringLiteral("Drag: reorder Presentations")});
    ASSERT_TRUE(WaitUntil([&] { return !form->Elements().pendingRefreshItem; }));

    // Onto its own place: the refresh is posted, nothing is counted or forced.
    usage.clear();
    // Reset so the check below sees whether this drop sets it again.
    form->Presentations().forceRefreshSequences = false;
    QWidget *own = Info(a);
    ASSERT_TRUE(own);
    // A dropped on itself keeps the order, counts nothing and forces no rebuild, but A is still
    // posted for refresh.
    ASSERT_NO_FATAL_FAILURE(Drag(own, Center(own)));
    EXPECT_EQ(Names().mid(0, 3), (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(usage.isEmpty()) << usage.join(u',').toStdString();
    EXPECT_FALSE(form->Presentations().forceRefreshSequences);
    EXPECT_EQ(form->Elements().pendingRefreshItem, a);
}

TEST_F(DragForm, DraggingTheLastItemOutDeletesOnlyAnEmptyNewPresentation)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"New Presentation (2)\"><MOVIE Name=\"m1\"/></SEQUENCE>"
                           "<SEQUENCE Name=\"My New Presentation\"><MOVIE Name=\"m2\"/></SEQUENCE></L>"));
    // Both names contain "New Presentation"; only the numbered one is expected to go once it is
    // emptied.
    TXMLElement *numbered = Named(QStringLiteral("New Presentation (2)"));
    TXMLElement *mine = Named(QStringLiteral("My New Presentation"));
    // Over the animations pane an item of a presentation shows the cursor that removes.
    QWidget *pic = Pic(Lib().sbSequences, numbered->Element(0));
    Send(pic, QEvent::MouseButtonPress, Center(pic), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    Send(pic, QEvent::MouseMove, Center(Lib().sbMovies), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(DD().DragObject());
    // Cursor 3 is the one shown when a presentation's item is over the animations pane.
    EXPECT_EQ(DD().DragObject()->cursorIndex, 3);
    Send(pic, QEvent::MouseButtonRelease, Center(Lib().sbMovies), Qt::LeftButton, Qt::NoButton);
    // Dropped there, the item leaves its presentation, and the now empty numbered presentation is
    // deleted.
    EXPECT_FALSE(Named(QStringLiteral("New Presentation (2)")));
    EXPECT_EQ(usage, QStringList{QStringLiteral("Drag: remove from Presentation")});
    // The rows are rebuilt: the one left moves up.
    ASSERT_TRUE(WaitUntil([&] { return Row(Lib().sbSequences, mine) == PaneRows(Lib().sbSequences).first(); }));

    // The same drag from "My New Presentation" empties it but keeps it in the list.
    ASSERT_NO_FATAL_FAILURE(Drag(Pic(Lib().sbSequences, mine->Element(0)), Center(Lib().sbMovies)));
    ASSERT_EQ(Named(QStringLiteral("My New Presentation")), mine);
    EXPECT_EQ(mine->ElementCount(), 0);

    // A library item over the animations pane cannot drop; its drop there changes nothing.
    usage.clear();
    // The list's text before the drop, to show that the drop leaves it unchanged.
    const QString before = List()->AsString();
    QWidget *lib = Pic(Lib().sbMovies, LibraryMovie(0));
    Send(lib, QEvent::MouseButtonPress, Center(lib), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    Send(lib, QEvent::MouseMove, Center(Lib().sbMovies) + QPoint(0, 200), Qt::NoButton, Qt::LeftButton);
    // A library item over its own pane gets cursor 2, and its drop changes nothing.
    EXPECT_EQ(DD().DragObject()->cursorIndex, 2);
    Send(lib, QEvent::MouseButtonRelease, Center(Lib().sbMovies) + QPoint(0, 200), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(List()->AsString(), before);
    EXPECT_TRUE(usage.isEmpty());
}

// The warning is about a picture of the user's own that other computers may lack: it shows after
// copying such a picture onto a presentation while both sharing options are on and a shared file is
// really written, not after a catalogue animation, and not while no shared folder was chosen (the
// sharing options alone are on by default).
TEST_F(DragForm, TheLocalPictureWarningShowsForAUserPictureWhileAFileIsShared)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m2\"/></SEQUENCE></L>"));
    TXMLElement *a = Named(QStringLiteral("A"));
    // An album of one picture of the user's.
    const QString album = root + QStringLiteral("/album");
    ASSERT_TRUE(testsupport::writeFile(album + QStringLiteral("/knee.png"), testsupport::pngBytes(QColor(200, 160, 40), 120, 90)));
    TXMLElement *entry = data->AlbumsXML->NewElement(QStringLiteral("ALBUM"));
    entry->SetAttribute(QStringLiteral("FOLDER"), album);
    entry->SetAttribute(QStringLiteral("SEQ"), QStringLiteral("1"));
    const QString shared = root + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    TQuilOptionsDlg &od = form->odMain();
    // Both sharing options are on; the cases then vary the shared file and whether presentations
    // are shared.
    od.SetBooleanValue(QStringLiteral("WarnLocalPictureWhenSharing"), true);
    od.SetBooleanValue(QStringLiteral("SharedDAD"), true);
    // Only the last case, with a picture, an existing shared folder and shared presentations,
    // expects a warning.
    const struct {
        bool picture;
        QString sharedFolder;
        bool presentationShared;
        int warnings;
    } cases[] = {
        {false, shared, true, 0}, // a catalogue animation
        {true, QString(), true, 0}, // no shared file chosen
        {true, root + QStringLiteral("/missing"), true, 0}, // nor one that exists
        {true, shared, false, 0}, // presentations not shared
        {true, shared, true, 1},
    };
    // Every case drops onto the same presentation A, which gains one item each time.
    for (const auto &c : cases) {
        const std::string at = (c.picture ? "picture, folder " : "animation, folder ") + c.sharedFolder.toStdString();
        // The animations or the album beside the user's list.
        QScrollArea *pane = c.picture ? Lib().sbPictures : Lib().sbMovies;
        // Only the source pane is shown beside the user's list.
        for (QScrollArea *other : {Lib().sbMovies, Lib().sbPictures})
            other->setVisible(other == pane);
        SetWidgetAlign(pane, alClient);
        RealignChildren(form->Frame().bpGroupViewer);
        if (c.picture)
            Lib().RefreshPictures(true, false);
        FinishPaneFill(pane);
        AlignPane(pane);
        QApplication::processEvents();
        QWidget *from = nullptr;
        // Picks the first visible tile bound to an Image or MOVIE element, according to the case.
        for (TDragPanel *row : PaneRows(pane))
            for (QWidget *tile : row->ControlList())
                if (TXMLElement *item = ControlElement(tile); !from && !row->isHidden() && item && item->Name() == QLatin1String(c.picture ? "Image" : "MOVIE"))
                    from = GetSubControlByName(tile, QStringLiteral("iDrop"));
        ASSERT_TRUE(from) << at;
        od.SetStringValue(QStringLiteral("SharedDADFile"), c.sharedFolder);
        od.SetBooleanValue(QStringLiteral("SharedPresentation"), c.presentationShared);
        warnings.clear();
        warnedWhile.clear();
        const int items = a->ElementCount();
        ASSERT_NO_FATAL_FAILURE(Drag(from, Center(Info(a))));
        ASSERT_EQ(a->ElementCount(), items + 1) << at;
        // The warning may come after the drop's own refresh, so the wait covers both. The extra
        // event pass and the exact count then catch a late second warning.
        ASSERT_TRUE(WaitUntil([&] { return !form->Elements().pendingRefreshItem && warnings.size() >= c.warnings; })) << at;
        QCoreApplication::processEvents();
        ASSERT_EQ(warnings.size(), c.warnings) << at;
        // The drag is over when the box shows: its first click is the box's.
        for (const TDragState state : warnedWhile)
            EXPECT_NE(state, TDragState::Dragging);
    }
    // warnings is cleared in each case, so warnings[0] is the last case's one warning.
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Warning|You are sharing Presentations with other computers.\r\n")));
    EXPECT_TRUE(warnings[0].endsWith(QStringLiteral("using the same file-path it uses on this computer.")));
    // The shared file is reset so that TearDown and later tests see none.
    od.SetStringValue(QStringLiteral("SharedDADFile"), QString());
}

TEST_F(DragForm, CompatibilityDetailsAndThresholdTables)
{
    // Which elements may be dropped on which, when two points are within the drag distance, and
    // what target and item a drop point resolves to.
    const QString seq = data->effectivetagSequence(), seqs = data->effectivetagSequences();
    const struct {
        const char *source;
        QString target;
        bool ok;
    } compat[] = {
        {"MOVIE", seq, true},       {"image", seq, true},         {"MOVIE", seqs, true},
        {"MOVIE", "PRESENTATION", true}, {"Image", "imagegroup", true}, {"MOVIE", "MOVIEGROUP", true},
        {"MOVIE", "PRESENTATIONS", true}, {"MOVIE", "ALBUM", false}, {"ALBUM", seq, false},
        {"SEQUENCE", seqs, true},   {"PRESENTATION", seqs, true}, {"SEQUENCE", seq, false},
    };
    // A presentation, as SEQUENCE or PRESENTATION, drops only onto the list. An animation or
    // picture drops onto a presentation, the list or a group, and an ALBUM drops nowhere in either
    // direction.
    for (const auto &c : compat) {
        TXMLElement s(QString::fromLatin1(c.source)), t(c.target);
        EXPECT_EQ(DD().CheckDropCompatibility(&s, &t), c.ok) << c.source << " on " << c.target.toStdString();
    }
    TXMLElement movie(QStringLiteral("MOVIE"));
    // A null element on either side is never compatible.
    EXPECT_FALSE(DD().CheckDropCompatibility(&movie, nullptr));
    EXPECT_FALSE(DD().CheckDropCompatibility(nullptr, &movie));

    const struct {
        QPoint a, b;
        int d;
        bool within;
    } threshold[] = {{{0, 0}, {1, 1}, 2, true}, {{0, 0}, {2, 0}, 2, false}, {{5, 5}, {4, 6}, 2, true},
                     {{0, 0}, {0, 0}, 0, false}, {{0, 0}, {0, -2}, 2, false}};
    for (const auto &t : threshold)
        EXPECT_EQ(TDragDrop::WithinDragThreshold(t.a, t.b, t.d), t.within) << t.a.x() << "," << t.b.y();

    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/></SEQUENCE>"
                           "<SEQUENCE Name=\"B\"><MOVIE Name=\"m3\"/></SEQUENCE></L>"));
    TXMLElement *a = Named(QStringLiteral("A"));
    TXMLElement *b = Named(QStringLiteral("B"));
    // The tile widgets, parents of the iDrop pictures, are the senders for the first cases.
    QWidget *t0 = Pic(Lib().sbSequences, a->Element(0))->parentWidget();
    QWidget *t1 = Pic(Lib().sbSequences, a->Element(1))->parentWidget();
    // The thumbnail size the tiles were built with. The second case presses a little less than two
    // thirds of it to the left of the second tile and still resolves to that tile.
    const int S = Lib().Look().lastThumbnailSize;
    const struct {
        const char *what;
        QWidget *sender;
        QPoint at;
        TPlendoDragType dt;
        TXMLElement *T, *I;
    } details[] = {
        {"a tile's own point", t0, {0, 0}, dtEditSequence, a, a->Element(0)},
        {"moved onto the second tile", t1, {-(2 * S) / 3 + 4, 0}, dtEditSequence, a, a->Element(1)},
        {"past the last tile: the last one before the point", t1, {t1->width() + 10, 0}, dtEditSequence, a, a->Element(1)},
        {"the second tile", t1, {0, 0}, dtEditSequence, a, a->Element(1)},
        {"the info area", Info(a), {0, 0}, dtEditSequence, a, a},
        {"a label of the info area", GetSubControlByName(Info(b), QStringLiteral("lCaption")), {0, 0}, dtEditSequence, b, b},
        {"a presentation over A", Info(a), {0, 0}, dtOrderSequences, List(), a},
        {"a presentation over B", Info(b), {0, 0}, dtOrderSequences, List(), b},
    };
    for (const auto &d : details) {
        ASSERT_TRUE(d.sender) << d.what;
        // GetDropDetails takes target by reference, so a copy is passed and d.sender stays as
        // listed.
        QWidget *target = d.sender, *item = nullptr;
        TXMLElement *T = nullptr, *I = nullptr;
        ASSERT_TRUE(DD().GetDropDetails(target, T, item, I, d.at.x(), d.at.y(), d.dt)) << d.what;
        EXPECT_EQ(T, d.T) << d.what;
        EXPECT_EQ(I, d.I) << d.what;
    }
    QWidget *none = nullptr, *item = nullptr;
    TXMLElement *T = nullptr, *I = nullptr;
    // With no target, or one with no element-bound widget above it, no drop is found.
    EXPECT_FALSE(DD().GetDropDetails(none, T, item, I, 0, 0, dtEditSequence));
    QWidget loose;
    QWidget *target = &loose;
    EXPECT_FALSE(DD().GetDropDetails(target, T, item, I, 0, 0, dtEditSequence)) << "nothing with an element above";
}

TEST_F(DragForm, CursorsKeepThePicturesProportionsAndTakeTheControlsSizeWithoutOne)
{
    QWidget control;
    // A 128 by 96 control held at its centre, 64, 48.
    control.resize(128, 96);
    // Landscape 256 by 96 fitted to width 128 gives height 48. The hot spot moves up by (96 - 48)
    // / 2 = 24 to 24, and the 3-pixel margin is then added.
    const struct {
        const char *what;
        QSize graphic;
        QSize bitmap;
        QPoint hot;
    } cases[] = {
        // Fitted: full height, width 96 * 60 / 120 = 48; the hot spot moves by (48 - 128) / 2.
        {"portrait", {60, 120}, {48 + 6, 96 + 6}, {64 - 40 + 3, 48 + 3}},
        {"landscape", {256, 96}, {128 + 6, 48 + 6}, {64 + 3, 48 - 24 + 3}},
        // A picture still queued has no graphic: the control's size.
        {"no thumbnail", {0, 0}, {128 + 6, 96 + 6}, {64 + 3, 48 + 3}},
    };
    for (const auto &c : cases) {
        QImage graphic;
        if (!c.graphic.isEmpty()) {
            // An empty size leaves graphic null, as for a tile whose thumbnail is still queued.
            graphic = QImage(c.graphic, QImage::Format_RGB32);
            graphic.fill(Qt::blue);
        }
        TPlendoDragObject drag;
        // The last argument is the screen scale.
        TDragDrop::MakeTileCursors(drag, &control, graphic, {64, 48}, 1.0f);
        // Each cursor image has the drawn size plus a 3-pixel frame on each side.
        for (const QImage &image : drag.images)
            EXPECT_EQ(image.size(), c.bitmap) << c.what;
        EXPECT_EQ(drag.hotSpot, c.hot) << c.what;
        // Frames: green on cursor 1, red on 2 and 3; the picture 3 pixels in; 3 has the cross.
        EXPECT_EQ(drag.images[0].pixelColor(0, 0), QColor(0x6F, 0xFE, 0x6F)) << c.what;
        EXPECT_EQ(drag.images[1].pixelColor(0, c.bitmap.height() / 2), QColor(0xFF, 0x32, 0x00)) << c.what;
        const QPoint mid(c.bitmap.width() / 2, c.bitmap.height() / 2);
        // The picture fills the centre: blue when one is given, black without one.
        EXPECT_EQ(drag.images[0].pixelColor(mid), c.graphic.isEmpty() ? QColor(Qt::black) : QColor(Qt::blue)) << c.what;
        EXPECT_NE(drag.images[2].pixelColor(mid), drag.images[1].pixelColor(mid)) << c.what << ": the cross";
        EXPECT_FALSE(drag.cursors[0].pixmap().isNull()) << c.what;
    }
    // At a screen scale of 2 the drawn size and hot spot double before the margin.
    TPlendoDragObject drag;
    QImage graphic(QSize(60, 120), QImage::Format_RGB32);
    graphic.fill(Qt::blue);
    // At scale 2 the fitted 48 by 96 becomes 96 by 192 and the hot spot 24, 48 becomes 48, 96,
    // before 3 is added.
    TDragDrop::MakeTileCursors(drag, &control, graphic, {64, 48}, 2.0f);
    EXPECT_EQ(drag.images[0].size(), QSize(96 + 6, 192 + 6));
    EXPECT_EQ(drag.hotSpot, QPoint(48 + 3, 96 + 3));
}

TEST_F(DragForm, ATileWithoutThumbnailDrags)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m1\"/></SEQUENCE></L>"));
    auto *pic = qobject_cast<TTilePicture *>(Pic(Lib().sbMovies, LibraryMovie(1)));
    ASSERT_TRUE(pic);
    // The tile's picture is cleared, yet it still drags; m2 dropped on A's info area goes first.
    pic->SetImage(QImage());
    TXMLElement *a = Named(QStringLiteral("A"));
    ASSERT_NO_FATAL_FAILURE(Drag(pic, Center(Info(a))));
    EXPECT_EQ(Items(a), (QStringList{QStringLiteral("m2"), QStringLiteral("m1")}));
}

TEST_F(DragForm, AltCtrlTogglesTheUpdateMarkWithShiftTheMovedMark)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m1\"/></SEQUENCE></L>"));
    // With ToggleIsUpdate on, Alt+Ctrl presses toggle marks instead of starting a drag.
    form->odMain().SetBooleanValue(QStringLiteral("ToggleIsUpdate"), true);
    int counts = 0;
    // Counts WM_REFRESHUPDATECOUNT messages, posted after a mark changes.
    form->Messages().Bind(WM_REFRESHUPDATECOUNT, [&](const TMessageEvent &) { ++counts; });
    TXMLElement *a = Named(QStringLiteral("A"));
    TXMLElement *item = a->Element(0);
    QWidget *pic = Pic(Lib().sbSequences, item);
    const auto press = [&](Qt::KeyboardModifiers mods) {
        Send(pic, QEvent::MouseButtonPress, Center(pic), Qt::LeftButton, Qt::LeftButton, mods);
        EXPECT_EQ(DD().State(), TDragState::Idle) << "a toggle starts no drag";
        Send(pic, QEvent::MouseButtonRelease, Center(pic), Qt::LeftButton, Qt::NoButton, mods);
    };
    // Reads a mark of the item through IndirectAttributeFromXML at the given level.
    const auto mark = [&](const char *attr, int level) {
        return data->IndirectAttributeFromXML(item, QString::fromLatin1(attr), level, true);
    };
    // Alt+Ctrl toggles ISUPDATE to YES and back to NO. With Shift added it sets ISMOVED at level 1
    // and leaves ISUPDATE alone.
    press(Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(mark("ISUPDATE", 0), QStringLiteral("YES"));
    press(Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(mark("ISUPDATE", 0), QStringLiteral("NO"));
    press(Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(mark("ISMOVED", 1), QStringLiteral("YES"));
    EXPECT_EQ(mark("ISUPDATE", 0), QStringLiteral("NO"));
    ASSERT_TRUE(WaitUntil([&] { return counts > 0; }));

    // On an info area the presentation's own mark, and the next activation is skipped.
    QWidget *info = Info(a);
    // On an info area the press sets the presentation's ISSEQUPDATE and marks the next activation
    // to be ignored.
    Send(info, QEvent::MouseButtonPress, Center(info), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(a->GetAttribute(QStringLiteral("ISSEQUPDATE")), QStringLiteral("YES"));
    EXPECT_TRUE(form->Selection().ignoreNextActivate);
    Send(info, QEvent::MouseButtonRelease, Center(info), Qt::LeftButton, Qt::NoButton);

    // Without the option the press is an ordinary one.
    form->odMain().SetBooleanValue(QStringLiteral("ToggleIsUpdate"), false);
    // With the option off the same press starts the hold. The release comes before the 50 ms, so
    // no drag follows and the mark stays NO.
    Send(pic, QEvent::MouseButtonPress, Center(pic), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(DD().State(), TDragState::Pressed);
    Send(pic, QEvent::MouseButtonRelease, Center(pic), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(mark("ISUPDATE", 0), QStringLiteral("NO"));
}

TEST_F(DragForm, AfterADragOutNextAndPreviousInThePresentationReadNothingFreed)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/><MOVIE Name=\"m3\"/></SEQUENCE></L>"));
    // The option name is spelled as the form reads it; it keeps item stepping inside the current
    // presentation.
    form->odMain().SetBooleanValue(QStringLiteral("RestrictToPresentaton"), true);
    TXMLElement *a = Named(QStringLiteral("A"));
    TXMLElement *gone = a->Element(1);
    TFormElements &el = form->Elements();
    // The form's current, last and displayed pointers are set by hand to the presentation's items,
    // including the one that will be dragged out.
    el.currentSequenceXML = a;
    el.currentMovieXML = a->Element(2);
    el.lastSequenceItem = gone;
    el.lastDisplayedXML = a->Element(2);
    ASSERT_NO_FATAL_FAILURE(Drag(Pic(Lib().sbSequences, gone), Center(Lib().sbMovies)));
    EXPECT_EQ(Items(a), (QStringList{QStringLiteral("m1"), QStringLiteral("m3")}));
    // After m2 leaves A, lastSequenceItem must no longer point at it, so the steps below read no
    // freed element. Under AddressSanitizer a stale pointer would fail here.
    EXPECT_NE(el.lastSequenceItem, gone);
    // Forward, then back twice, walks the shortened presentation.
    for (const char *step : {"aItemForward", "aItemBack", "aItemBack"})
        form->Actions().Execute(QString::fromLatin1(step));
    EXPECT_EQ(el.currentSequenceXML, a);

    // The shown item dragged out of a one-item presentation: the first animation is shown.
    SetList(QStringLiteral("<L><SEQUENCE Name=\"New Presentation\"><MOVIE Name=\"m2\"/></SEQUENCE></L>"));
    TXMLElement *np = Named(QStringLiteral("New Presentation"));
    el.currentSequenceXML = np;
    el.currentMovieXML = np->Element(0);
    el.lastSequenceItem = np->Element(0);
    el.lastDisplayedXML = np->Element(0);
    // Dragging the only item out of "New Presentation" empties it, so it is deleted.
    ASSERT_NO_FATAL_FAILURE(Drag(Pic(Lib().sbSequences, np->Element(0)), Center(Lib().sbMovies)));
    EXPECT_FALSE(Named(QStringLiteral("New Presentation"))) << "the emptied new presentation is gone";
    // With its presentation gone, the form falls back to group G and its first animation, m1.
    EXPECT_EQ(el.currentSequenceXML, data->MovieGroupsXML->Element(0));
    EXPECT_EQ(el.currentMovieXML, LibraryMovie(0));
    for (const char *step : {"aItemForward", "aItemBack"})
        form->Actions().Execute(QString::fromLatin1(step));
}

TEST_F(DragForm, ADropThatRemovesAPresentationAboveActivatesTheTargetsRow)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"New Presentation\"><MOVIE Name=\"m1\"/></SEQUENCE>"
                           "<SEQUENCE Name=\"B\"><MOVIE Name=\"m2\"/></SEQUENCE></L>"));
    TXMLElement *np = Named(QStringLiteral("New Presentation"));
    TXMLElement *b = Named(QStringLiteral("B"));
    form->Elements().currentSequenceXML = np;
    // Dropping np's only item on B's tile empties np, which is deleted; B moves up to first place.
    ASSERT_NO_FATAL_FAILURE(Drag(Pic(Lib().sbSequences, np->Element(0)), Center(Pic(Lib().sbSequences, b->Element(0)))));
    EXPECT_EQ(Names().mid(0, 1), QStringList{QStringLiteral("B")});
    // The current presentation must not still be the freed np.
    EXPECT_EQ(form->Elements().currentSequenceXML == np, false) << "the freed presentation is not kept";
    ASSERT_TRUE(WaitUntil([&] { return !form->Elements().pendingRefreshItem; }));
    TDragPanel *row = Row(Lib().sbSequences, b);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->Active());
    EXPECT_EQ(form->Elements().currentSequenceXML, b);
    // Only B's row is active; every other visible row is not.
    for (TDragPanel *other : PaneRows(Lib().sbSequences)) {
        if (other != row && !other->isHidden()) {
            EXPECT_FALSE(other->Active()) << other->objectName().toStdString();
        }
    }
}

TEST_F(DragForm, DragOntoTheBlankRowMakesANewPresentation)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m2\"/></SEQUENCE></L>"));
    // The list ends with a blank element without a name; a drop on it starts a new presentation.
    ASSERT_EQ(Names(), (QStringList{QStringLiteral("A"), QString()})) << "a blank row follows";
    TXMLElement *blank = List()->Element(1);
    QWidget *pic = Pic(Lib().sbMovies, LibraryMovie(0));
    const QPoint at = Center(pic);
    Send(pic, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    QWidget *info = Info(blank);
    ASSERT_TRUE(info);
    const QPoint over = Center(info);
    Send(pic, QEvent::MouseMove, over, Qt::NoButton, Qt::LeftButton);
    // Bar A on a blank row's info area is named ssDropMarker.
    QWidget *bar = GetSubControlByName(info, QStringLiteral("ssDropMarker"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible()) << "bar A on the info area";
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(DD().DragObject()->cursorIndex, 1);
    Send(pic, QEvent::MouseButtonRelease, over, Qt::LeftButton, Qt::NoButton);
    // The blank element takes the item. After the refresh it is named "New Presentation", and a
    // new blank row is appended.
    EXPECT_EQ(Items(blank), QStringList{QStringLiteral("m1")});
    ASSERT_TRUE(WaitUntil([&] { return !form->Elements().pendingRefreshItem; }));
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("A"), QStringLiteral("New Presentation"), QString()}));
    EXPECT_TRUE(Row(Lib().sbSequences, List()->Element(2))) << "a new blank row";
}

TEST_F(DragForm, ShotOfADragInProgress)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m2\"/><MOVIE Name=\"m3\"/></SEQUENCE></L>"));
    TXMLElement *a = Named(QStringLiteral("A"));
    auto *pic = qobject_cast<TTilePicture *>(Pic(Lib().sbMovies, LibraryMovie(0)));
    ASSERT_TRUE(pic);
    // t1.png is 160 by 90, so a width over one and a half heights shows the real thumbnail has
    // loaded.
    ASSERT_TRUE(WaitUntil([&] { return !pic->Image().isNull() && pic->Image().width() > pic->Image().height() * 3 / 2; }))
        << "the landscape thumbnail loads";
    QWidget *target = Pic(Lib().sbSequences, a->Element(1));
    ASSERT_TRUE(target);
    // Held near the picture's bottom right, so that the cursor lies left of the mouse and the
    // bar on the right edge of the tile under the drop point stays in sight.
    const QPoint at = pic->mapToGlobal(QPoint(pic->width() - 8, pic->height() - 8));
    Send(pic, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    // 12 pixels above the bottom of m3's tile, where its bar shows.
    const QPoint over = target->mapToGlobal(QPoint(target->width() / 2, target->height() - 12));
    Send(pic, QEvent::MouseMove, over, Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(DD().lastAAcceptMarker);
    // The accepting tile is m3's, and cursor 1 is shown.
    EXPECT_EQ(ControlElement(DD().lastAAcceptMarker), a->Element(1));
    QWidget *bar = GetSubControlByName(DD().lastAAcceptMarker, QStringLiteral("sDropMarker"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(DD().DragObject()->cursorIndex, 1);
    QApplication::processEvents();
    // Painted and flushed now: the screen is read next.
    form->repaint();
    QApplication::sync();
    // The screen (on a display) or the form, with the drag cursor where the mouse is: the X
    // server leaves the cursor out of its captures.
    QPixmap shot;
    // On xcb the screen is grabbed; on other platforms, or when that grab comes back empty, the
    // form itself is grabbed.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        shot = form->screen()->grabWindow(0, form->x(), form->y(), form->width(), form->height());
    if (shot.isNull())
        shot = form->grab();
    {
        QPainter p(&shot);
        const QCursor *cursor = QApplication::overrideCursor();
        // The drag cursor is painted in by hand at the mouse point, less its hot spot.
        p.drawPixmap(form->mapFromGlobal(over) - cursor->hotSpot(), cursor->pixmap());
    }
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    EXPECT_TRUE(shot.save(testsupport::buildDir() + QStringLiteral("/shots/drag_in_progress_") +
                          QGuiApplication::platformName() + QStringLiteral(".png")));
    // The release there appends m1 after m3.
    Send(pic, QEvent::MouseButtonRelease, over, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Items(a), (QStringList{QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m1")}));
}

TEST_F(DragForm, TheAutoPlayOverlayShowsItsItemOnAClickAndPassesDragsOn)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/></SEQUENCE></L>"));
    TXMLElement *a = Named(QStringLiteral("A"));
    // Turns the row's playback view on, which gives each tile an overlay.
    form->setPlaybackUI(Row(Lib().sbSequences, a), true);
    QWidget *tile = Pic(Lib().sbSequences, a->Element(1))->parentWidget();
    // The overlay is the tile's direct child named as the tile plus "W"; its loop image is named
    // after the overlay plus "iLoop".
    QWidget *overlay = tile->findChild<QWidget *>(tile->objectName() + u'W', Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(overlay);
    QWidget *loop = overlay->findChild<QWidget *>(overlay->objectName() + QStringLiteral("iLoop"));
    ASSERT_TRUE(loop && loop->isVisible());
    // A click on its image shows the item of the tile it lies on.
    Send(loop, QEvent::MouseButtonPress, Center(loop), Qt::LeftButton, Qt::LeftButton);
    Send(loop, QEvent::MouseButtonRelease, Center(loop), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(form->Elements().currentMovieXML);
    EXPECT_EQ(form->Elements().currentMovieXML->GetAttribute(QStringLiteral("Name")), QStringLiteral("m2"));
    // Moved away before the release: no click.
    form->Elements().currentMovieXML = nullptr;
    Send(loop, QEvent::MouseButtonPress, Center(loop), Qt::LeftButton, Qt::LeftButton);
    // A release 4 pixels off the press point is no click, so nothing is shown.
    Send(loop, QEvent::MouseButtonRelease, Center(loop) + QPoint(4, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(form->Elements().currentMovieXML);

    // A drag over the overlay is taken by the tile below it.
    QWidget *pic = Pic(Lib().sbMovies, LibraryMovie(2));
    Send(pic, QEvent::MouseButtonPress, Center(pic), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    // passthruDragOver passes the drag at the overlay's centre to the tile below, which accepts it
    // with cursor 1 and shows its bar.
    EXPECT_TRUE(DD().passthruDragOver(overlay, overlay->width() / 2, overlay->height() / 2));
    EXPECT_EQ(DD().DragObject()->cursorIndex, 1);
    EXPECT_TRUE(DD().lastAAcceptMarker);
    // Cancelling clears the marker, and the release afterwards adds nothing to A.
    DD().CancelDrag();
    EXPECT_FALSE(DD().lastAAcceptMarker);
    Send(pic, QEvent::MouseButtonRelease, Center(pic), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(a->ElementCount(), 2);
}

TEST_F(DragForm, AResizedInfoAreaPlacesItsSearchTriangleAndSetsTheWidth)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"A\"><MOVIE Name=\"m1\"/></SEQUENCE></L>"));
    QWidget *info = Info(Named(QStringLiteral("A")));
    ASSERT_TRUE(info);
    // Resizing to 150 by 120 puts the 30-pixel search marker at the top right, at x 150 - 30 =
    // 120, and records 150 as the info width.
    info->resize(150, 120);
    QWidget *search = GetSubControlByName(info, QStringLiteral("qsTSearchMarker"));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->geometry(), QRect(150 - 30, 0, 30, 30));
    EXPECT_EQ(Lib().Look().lastDragPanelInfoWidth, 150);
}

TEST_F(DragForm, EscapeCancelsADragBeforeTheFormsStopShortcutTakesIt)
{
    SetList(QStringLiteral("<L><SEQUENCE Name=\"Knee\"><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/></SEQUENCE></L>"));
    TXMLElement *knee = Named(QStringLiteral("Knee"));
    const QString before = List()->AsString();
    QWidget *pic = Pic(Lib().sbSequences, knee->Element(0));
    Send(pic, QEvent::MouseButtonPress, Center(pic), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return DD().State() == TDragState::Dragging; }));
    Send(pic, QEvent::MouseMove, Center(Lib().sbMovies), Qt::NoButton, Qt::LeftButton);
    // Through the shortcut map, as a real key: the form's Esc (Stop) must not see it first.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_NE(DD().State(), TDragState::Dragging);
    Send(pic, QEvent::MouseButtonRelease, Center(Lib().sbMovies), Qt::LeftButton, Qt::NoButton);
    // The release after Escape finds no drag, so the item stays and nothing is counted.
    EXPECT_EQ(List()->AsString(), before) << "the item stays in its presentation";
    EXPECT_TRUE(usage.isEmpty());
}
