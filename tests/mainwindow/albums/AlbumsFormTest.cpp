// The albums on the form: adding (numbering, the same folder twice, a file), the watched folders
// asking for one refresh per change with the panes hidden, hiding an album and all pictures (the
// album pane's button, the menu's check, the session entries, presentations and the display
// picture), both removals (the album pane's without a question and with the shown picture's
// album, clean under AddressSanitizer; the picture pane's with its question and the watch
// ended), the album click and the centred add button.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "AlbumWatch.h"
#include "AlbumsFormHome.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "ItemShow.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "MainArea.h"
#include "MainTimers.h"
#include "Presentations.h"
#include "QuilImageButton.h"
#include "RegConfig.h"
#include "Selection.h"
#include "SessionRecord.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "WindowFrame.h"

using albumstest::AlbumsForm;

namespace {

// Searches the album pane's tiles for the one bound to E. It returns nullptr when no tile has that
// element, which is how the last test confirms that a removed album leaves no tile behind.
QWidget *TileOf(TAlbums &albums, const TXMLElement *E)
{
    for (QWidget *tile : albums.fpAlbums->ControlList())
        if (ControlElement(tile) == E)
            return tile;
    return nullptr;
}

// Searches the picture pane's rows for the one bound to E, or returns nullptr.
TDragPanel *RowOf(QScrollArea *pane, const TXMLElement *E)
{
    for (TDragPanel *row : PaneRows(pane))
        if (ControlElement(row) == E)
            return row;
    return nullptr;
}

// Calls the button's OnClick slot by name through Qt's meta-object system. No mouse events are
// needed, and when the button lives in the calling thread the slot runs before this returns, so
// the checks that follow already see its effects.
void Click(QWidget *button) { QMetaObject::invokeMethod(button, "OnClick"); }

} // namespace

// The existing SEQ values are 1, 4 and "x". The new album is expected to get 5, one past the
// largest number, so "x" must not count.
TEST_F(AlbumsForm, NewAlbumsAreNumberedAfterTheLargestAndAFolderIsAddedOnce)
{
    for (const char *seq : {"1", "4", "x"}) {
        TXMLElement *a = data->AlbumsXML->NewElement(QStringLiteral("ALBUM"));
        a->SetAttribute(QStringLiteral("FOLDER"), root + QStringLiteral("/old") + QLatin1String(seq));
        a->SetAttribute(QStringLiteral("SEQ"), QLatin1String(seq));
    }
    const QString folder = Folder(QStringLiteral("Holiday"), 2);
    form->rcMain().SetString(QStringLiteral("Folder"), QStringLiteral("%HOME%/Start"));
    TXMLElement *album = AddAlbum(folder);
    ASSERT_TRUE(album);
    EXPECT_EQ(album->GetAttribute(QStringLiteral("SEQ")), QStringLiteral("5"));
    EXPECT_EQ(starts.value(0), root + QStringLiteral("/home/Start")) << "the stored folder, expanded";
    EXPECT_EQ(form->rcMain().GetString(QStringLiteral("Folder")), folder);
    // Adding an album must mark the presentations' album list for a rebuild.
    EXPECT_TRUE(form->Presentations().forceRefreshAlbums);

    // The same folder again adds nothing, but is remembered as the last one chosen.
    form->rcMain().SetString(QStringLiteral("Folder"), QStringLiteral("/elsewhere"));
    // The count before the second add, so a duplicate can be shown to add nothing.
    const int count = data->AlbumsXML->ElementCount();
    AddAlbum(folder);
    EXPECT_EQ(data->AlbumsXML->ElementCount(), count);
    EXPECT_EQ(form->rcMain().GetString(QStringLiteral("Folder")), folder);
    // A duplicate folder is ignored without any message box.
    EXPECT_TRUE(boxes.isEmpty());

    // A file is no folder: the message, nothing added, the stored folder kept.
    chosen = folder + QStringLiteral("/p1.png");
    // Here chosen names a file, so the command must refuse it with a message and keep the stored
    // folder unchanged.
    form->Albums().aNewAlbumExecute();
    EXPECT_EQ(data->AlbumsXML->ElementCount(), count);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Please specify a folder not a file."));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Album not folder"));
    EXPECT_EQ(form->rcMain().GetString(QStringLiteral("Folder")), folder);

    // Cancelled: nothing happens.
    chosen.clear();
    // An empty chosen stands for a cancelled dialog.
    form->Albums().aNewAlbumExecute();
    EXPECT_EQ(data->AlbumsXML->ElementCount(), count);
    // The single box is still the one from the file case, so a cancel adds none.
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(AlbumsForm, EachChangeInAWatchedFolderAsksForOneRefreshWithThePanesHidden)
{
    const QString folder = Folder(QStringLiteral("Watched"), 2);
    ASSERT_TRUE(AddAlbum(folder));
    // The picture pane is hidden, yet the refresh below must still list the album and start its
    // watch.
    ASSERT_FALSE(form->Library().sbPictures->isVisible());
    // The picture pane's refresh lists the album's pictures and watches its folder.
    form->Library().RefreshPictures(true, false);
    ASSERT_TRUE(form->Albums().Watch().Watching(folder));
    EXPECT_TRUE(form->Timers().tAlbumChange->isActive());
    // Changes are collected over a one-second timer before a refresh is asked for.
    EXPECT_EQ(form->Timers().tAlbumChange->interval(), 1000);
    ASSERT_EQ(form->Albums().Watch().Folders(), QStringList{folder});

    // Each case makes one kind of change in the watched folder; make returns whether the change
    // succeeded on disk.
    struct Change {
        const char *what;
        std::function<bool()> make;
    } changes[] = {
        {"new file", [&] { return testsupport::writeFile(folder + QStringLiteral("/new.png"), testsupport::pngBytes(Qt::red, 8, 8)); }},
        {"renamed", [&] { return QFile::rename(folder + QStringLiteral("/new.png"), folder + QStringLiteral("/renamed.png")); }},
        {"rewritten in place",
         [&] {
             // Truncating and rewriting p1.png changes its content without adding or renaming a
             // directory entry, which is the case a name-only watch would miss.
             QFile f(folder + QStringLiteral("/p1.png"));
             return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(testsupport::pngBytes(Qt::green, 9, 9)) > 0;
         }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        // The counter is reset per change, so the check of exactly one refresh counts only this
        // change.
        refreshAll = 0;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(c.make());
        // Waits up to 10000 ms for the refresh request.
        ASSERT_TRUE(WaitUntil([&] { return refreshAll > 0; }, 10000));
        const qint64 latency = clock.elapsed();
        // The latency is only printed, never asserted.
        std::printf("album change to refresh (%s): %lld ms\n", c.what, static_cast<long long>(latency));
        EXPECT_EQ(refreshAll, 1);
        EXPECT_EQ(refreshSet, riPictures | riAlbums | riSequences | riPresentations);
        EXPECT_EQ(refreshFlags, 0) << "hidden panes too";
        EXPECT_TRUE(form->Albums().CheckWatchAlbumFolder().isEmpty()) << "nothing left to report";
        EXPECT_TRUE(form->Presentations().forceRefreshAlbums);
    }
    // Shutdown ends every watch.
    form->Albums().EndWatchAlbumFolders(QString());
    EXPECT_TRUE(form->Albums().Watch().Folders().isEmpty());
}

TEST_F(AlbumsForm, HidingAnAlbumMarksItsPicturesPresentationsSessionAndTheMenu)
{
    const QString pics = Folder(QStringLiteral("Pics"), 2), pictures = Folder(QStringLiteral("Pictures"), 1, QStringLiteral("q"));
    TXMLElement *a = AddAlbum(pics), *b = AddAlbum(pictures);
    ASSERT_TRUE(a && b);
    form->Library().RefreshPictures(true, false);
    ASSERT_GE(a->ElementCount(), 2) << "the tile builder lists the folder's pictures";
    // A presentation with a picture of each folder; the session with an entry of each.
    TXMLElement *mine = data->SequencesXML->NewElement(QStringLiteral("SEQUENCE"));
    mine->SetAttribute(QStringLiteral("Name"), QStringLiteral("Mine"));
    // A clone of a picture from each album goes into the presentation, and another clone of each
    // into the session record, to see which ones the hiding touches.
    TXMLElement *fromPics = mine->AddElement(a->Element(0)->Clone());
    TXMLElement *fromPictures = mine->AddElement(b->Element(0)->Clone());
    TXMLElement *record = form->SessionRecord().SessionRecordXML();
    ASSERT_TRUE(record);
    TXMLElement *seenPics = record->AddElement(a->Element(1)->Clone());
    TXMLElement *seenPictures = record->AddElement(b->Element(0)->Clone());
    // The text of each session entry before hiding, so showing again can be checked to restore it
    // exactly.
    const QString seenPicsBefore = seenPics->AsString(), seenPicturesBefore = seenPictures->AsString();

    TAlbums &albums = form->Albums();
    albums.RefreshAlbums();
    QAction *menu = form->Actions()["aMenuHideUserImages"];
    // Sets the menu item's visibility and check from the albums currently present.
    albums.SetMenuHiddenCheck();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(menu->isChecked());

    QWidget *tile = TileOf(albums, a);
    ASSERT_TRUE(tile);
    auto *hide = SubControl<TQuilImageButton>(tile, QStringLiteral("qibHideFolder"));
    ASSERT_TRUE(hide && !hide->isHidden());
    Click(hide);
    // The hide button stays pressed down while its album is hidden.
    EXPECT_TRUE(hide->Down());
    EXPECT_EQ(a->GetAttribute(QStringLiteral("Hidden")), QStringLiteral("Y"));
    EXPECT_EQ(a->Element(0)->GetAttribute(QStringLiteral("Hidden")), QStringLiteral("Y"));
    EXPECT_EQ(fromPics->GetAttribute(QStringLiteral("Hidden")), QStringLiteral("Y"));
    EXPECT_TRUE(fromPictures->GetAttribute(QStringLiteral("Hidden")).isEmpty()) << "Pictures is not Pics";
    // The session entry of a Pics picture is overwritten with the masked file name, while the
    // Pictures entry stays unchanged.
    EXPECT_EQ(seenPics->GetAttribute(QStringLiteral("FILENAME")), QStringLiteral("A hidden image was shown"));
    EXPECT_EQ(seenPictures->AsString(), seenPicturesBefore);
    EXPECT_EQ(form->GetDisplayImage(a->Element(0)), QStringLiteral("hidden.png"));
    EXPECT_EQ(form->GetDisplayImage(b->Element(0)), b->Element(0)->GetAttribute(QStringLiteral("FILENAME")));
    EXPECT_FALSE(menu->isChecked()) << "one album is still shown";

    // Hiding the second album leaves none shown, which checks the menu item.
    Click(SubControl<TQuilImageButton>(TileOf(albums, b), QStringLiteral("qibHideFolder")));
    EXPECT_TRUE(menu->isChecked()) << "every album is hidden";

    // The menu's command shows all again: every entry as it was.
    menu->setChecked(false);
    // The command follows the item's check state: unchecked shows every album and restores the
    // changed entries.
    albums.aMenuHideUserImagesExecute(menu);
    EXPECT_TRUE(a->GetAttribute(QStringLiteral("Hidden")).isEmpty());
    EXPECT_TRUE(b->GetAttribute(QStringLiteral("Hidden")).isEmpty());
    EXPECT_EQ(seenPics->AsString(), seenPicsBefore);
    EXPECT_EQ(seenPictures->AsString(), seenPicturesBefore);
    EXPECT_FALSE(menu->isChecked());
    // Hiding all from the menu checks it.
    menu->setChecked(true);
    // Checked, the same command hides every album.
    albums.aMenuHideUserImagesExecute(menu);
    EXPECT_TRUE(menu->isChecked());
    EXPECT_EQ(b->GetAttribute(QStringLiteral("Hidden")), QStringLiteral("Y"));
}

TEST_F(AlbumsForm, TheMenuItemShowsOnlyWithAlbums)
{
    QAction *menu = form->Actions()["aMenuHideUserImages"];
    // With no albums, the menu item is invisible.
    form->Albums().SetMenuHiddenCheck();
    EXPECT_FALSE(menu->isVisible());
    // Adding an album makes it visible without another call to SetMenuHiddenCheck.
    AddAlbum(Folder(QStringLiteral("One"), 1));
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(AlbumsForm, RemovingTheShownPicturesAlbumFromTheAlbumPaneLeavesNothingPointingIntoIt)
{
    const QString folder = Folder(QStringLiteral("Shown"), 2);
    TXMLElement *a = AddAlbum(folder);
    ASSERT_TRUE(a);
    form->Library().RefreshPictures(true, false);
    ASSERT_GE(a->ElementCount(), 1);
    TXMLElement *picture = a->Element(0);
    // Both the current sequence and the last displayed item point into the album, so removing it
    // must clear every such pointer.
    form->Elements().currentSequenceXML = a;
    form->SetMovie(picture, false, true, false);
    ASSERT_EQ(form->Elements().lastDisplayedXML, picture);
    TAlbums &albums = form->Albums();
    albums.RefreshAlbums();
    QWidget *tile = TileOf(albums, a);
    ASSERT_TRUE(tile);
    QPointer<QWidget> guard(tile);
    auto *remove = SubControl<TQuilImageButton>(tile, QStringLiteral("qibDeleteFolder"));
    ASSERT_TRUE(remove);
    const int boxesBefore = int(boxes.size());
    Click(remove);
    EXPECT_EQ(boxes.size(), boxesBefore) << "no question";
    EXPECT_EQ(data->AlbumsXML->ElementCount(), 0);
    EXPECT_TRUE(form->Presentations().forceRefreshAlbums);
    TFormElements &f = form->Elements();
    // Every element pointer the form keeps is checked against both the album and its picture.
    for (TXMLElement **field : f.All())
        EXPECT_TRUE(*field != a && *field != picture);
    // The tile goes once the click has returned; its button waits in the debug page.
    ASSERT_TRUE(WaitUntil([&] { return guard.isNull(); }));
    // The clicked button is moved into the debug page rather than deleted with its tile, because
    // its own click handler is still running when the tile goes.
    EXPECT_EQ(remove->parentWidget(), form->Frame().bpDebug);

    // The main screen shows the last item again: no freed picture is shown.
    form->showComplete = true;
    QAction *none = form->Frame().aViewNone;
    none->setChecked(true);
    // Switching the main area to no view makes it show the last item again; processEvents runs the
    // work queued by that switch.
    form->AdjustMainArea(none);
    QCoreApplication::processEvents();
    EXPECT_NE(form->Elements().lastDisplayedXML, picture);
    albums.RefreshAlbums();
    // After a fresh rebuild the removed album has no tile.
    EXPECT_EQ(TileOf(albums, a), nullptr);
}

TEST_F(AlbumsForm, RemovingFromThePicturePaneAsksWithTheFolderAsPlainTextAndEndsTheWatch)
{
    // The folder name contains markup tags, to show that it reaches the message as an argument and
    // not spliced into the text.
    const QString folder = Folder(QStringLiteral("Mark<b>up</b>"), 1);
    TXMLElement *a = AddAlbum(folder);
    ASSERT_TRUE(a);
    TLibraryPanes &library = form->Library();
    library.RefreshPictures(true, false);
    ASSERT_TRUE(form->Albums().Watch().Watching(folder));
    TDragPanel *row = RowOf(library.sbPictures, a);
    ASSERT_TRUE(row && row->InfoArea());
    QWidget *button = GetSubControlByName(row->InfoArea(), QStringLiteral("bVisibleDeletable"));
    ASSERT_TRUE(button);

    answer = 7; // No
    form->Presentations().aDeleteGroupExecute(button);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Remove Album"));
    // The text keeps its %1 placeholder, and the folder goes only in args.
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("%1"))) << "the folder goes in as an argument";
    EXPECT_FALSE(boxes[0].text.contains(folder));
    EXPECT_EQ(boxes[0].args, QStringList{folder});
    EXPECT_EQ(Album(folder), a) << "No keeps the album";
    EXPECT_TRUE(form->Albums().Watch().Watching(folder));

    answer = 6; // Yes
    // The removed album is made current, so the removal must reset it to nilSequenceXML.
    form->Elements().currentSequenceXML = a;
    form->Presentations().aDeleteGroupExecute(button);
    EXPECT_EQ(Album(folder), nullptr);
    EXPECT_FALSE(form->Albums().Watch().Watching(folder));
    // The row is hidden and unbound from its element rather than left pointing at the freed album.
    EXPECT_TRUE(row->isHidden());
    EXPECT_EQ(form->Elements().currentSequenceXML, data->nilSequenceXML);
    EXPECT_EQ(ControlElement(row), nullptr);
}

TEST_F(AlbumsForm, AnAlbumClickOpensThePicturePageAtThatAlbum)
{
    TXMLElement *a = AddAlbum(Folder(QStringLiteral("Clicked"), 1));
    ASSERT_TRUE(a);
    TAlbums &albums = form->Albums();
    albums.RefreshAlbums();
    QWidget *tile = TileOf(albums, a);
    ASSERT_TRUE(tile);
    QWidget *preview = GetSubControlByName(tile, QStringLiteral("iFolderPreview"));
    ASSERT_TRUE(preview);
    form->Selection().disableClick = false;
    // The press is recorded at (100, 100); a click counts only when the release is near it.
    form->Selection().tDragDelayAt = QPoint(100, 100);
    // Released far from the press: no click.
    albums.iAlbumClick(preview, QPoint(400, 400));
    EXPECT_FALSE(form->Frame().aViewPictures->isChecked());
    EXPECT_EQ(form->Elements().currentAlbumXML, nullptr);
    // A drag took the press: no click, and the mark is cleared.
    form->Selection().disableClick = true;
    albums.iAlbumClick(preview, QPoint(100, 100));
    EXPECT_FALSE(form->Frame().aViewPictures->isChecked());
    EXPECT_FALSE(form->Selection().disableClick);
    albums.iAlbumClick(preview, QPoint(100, 100));
    EXPECT_TRUE(form->Frame().aViewPictures->isChecked());
}

TEST_F(AlbumsForm, TheAddButtonIsCentredAboveItsLabel)
{
    TAlbums &albums = form->Albums();
    albums.RefreshAlbums();
    const int width = albums.bpNewAlbum->width();
    // Tile width is 4 × thumbnail size / 3 + 46 in integer arithmetic, e.g. size 100 gives 133 +
    // 46 = 179.
    EXPECT_EQ(width, 4 * form->Library().Look().lastThumbnailSize / 3 + 46) << "the tile size";
    const QRect button = albums.qibNewAlbum->geometry();
    // A tolerance of one pixel allows for rounding on an odd width.
    EXPECT_LE(std::abs(button.center().x() - width / 2), 1);
    // The button is centred vertically in the space above the label, whose top is lNewAlbum->y().
    EXPECT_LE(std::abs(button.center().y() - albums.lNewAlbum->y() / 2), 1);
    EXPECT_LE(button.bottom(), albums.lNewAlbum->y());
}
