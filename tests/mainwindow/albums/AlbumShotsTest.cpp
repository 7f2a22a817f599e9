// Screenshots of the album pane (a picture group, an album, a hidden album and a shortened title)
// and of the picture pane with the album rows (build-test/shots/albums_*.png).
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "AlbumsFormHome.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "ImageCache.h"
#include "LibraryPanes.h"
#include "QuilImageButton.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "WindowFrame.h"

using albumstest::AlbumsForm;

TEST_F(AlbumsForm, ShotsOfTheAlbumPaneAndThePicturePane)
{
    // The long name makes the album tile's title too wide, so it is shortened with an ellipsis.
    TXMLElement *holiday = AddAlbum(Folder(QStringLiteral("Summer holidays at the seaside in Brittany"), 4));
    TXMLElement *family = AddAlbum(Folder(QStringLiteral("Family"), 3, QStringLiteral("f")));
    ASSERT_TRUE(holiday && family);
    TAlbums &albums = form->Albums();
    // The Family album is hidden before the pane is shown, so its tile is drawn as hidden.
    albums.SetImageHidden(true, family->GetAttribute(QStringLiteral("FOLDER")));

    // mkpath also succeeds when the folder already exists.
    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    TImageCache *cache = form->Folders().ImageCache();
    ASSERT_NO_FATAL_FAILURE(ShowForm());
    ASSERT_NO_FATAL_FAILURE(ShowPage(form->Frame().aViewAlbums, albums.sbAlbums));
    albums.RefreshAlbums();
    // A form without an image cache passes at once. Otherwise the wait lasts until no image action
    // is pending, so the previews are drawn.
    ASSERT_TRUE(WaitUntil([&] { return !cache || cache->PendingActions() == 0; }));
    QCoreApplication::processEvents();
    // Nature (a picture group), the two albums and the add tile.
    const QList<QWidget *> tiles = albums.fpAlbums->ControlList();
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_EQ(tiles.last(), albums.bpNewAlbum);
    auto *title = SubControl<QLabel>(tiles[1], QStringLiteral("lTitle"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_EQ(title->toolTip(), QStringLiteral("Summer holidays at the seaside in Brittany"));
    // Tile 2 is the hidden Family album, so its hide button shows as pressed.
    EXPECT_TRUE(SubControl<TQuilImageButton>(tiles[2], QStringLiteral("qibHideFolder"))->Down());
    EXPECT_TRUE(SubControl<QWidget>(tiles[0], QStringLiteral("qibHideFolder"))->isHidden()) << "a picture group has no buttons";
    // Each tile must lie wholly inside the pane, not be cut off at its edge.
    for (QWidget *t : tiles)
        EXPECT_TRUE(albums.fpAlbums->rect().contains(t->geometry())) << t->objectName().toStdString();
    // The picture group shows its first picture (blue), not the hidden placeholder (grey).
    const auto blue = [](const QImage &image) {
        const QColor c = image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        // Tested on the centre pixel. sky.png is (70, 130, 220), and 220 > 70 + 80 passes;
        // hidden.png is (90, 90, 90), and 90 > 170 fails.
        return c.isValid() && c.blue() > c.red() + 80;
    };
    auto *naturePreview = SubControl<TTilePicture>(tiles[0], QStringLiteral("iFolderPreview"));
    ASSERT_TRUE(naturePreview);
    EXPECT_TRUE(blue(naturePreview->Image()));
    ASSERT_TRUE(form->grab().save(shots + QStringLiteral("/albums_pane.png")));

    TLibraryPanes &library = form->Library();
    ASSERT_NO_FATAL_FAILURE(ShowPage(form->Frame().aViewPictures, library.sbPictures));
    library.RefreshPictures(false, false);
    ASSERT_TRUE(WaitUntil([&] { return PaneRows(library.sbPictures).size() >= 3; }));
    library.Builder().FinishFill();
    ASSERT_TRUE(WaitUntil([&] { return !cache || cache->PendingActions() == 0; }));
    albums.SetMenuHiddenCheck();
    QCoreApplication::processEvents();
    TDragPanel *natureRow = PaneRows(library.sbPictures).value(0);
    ASSERT_TRUE(natureRow && natureRow->ControlList().size() == 2);
    auto *sky = SubControl<TTilePicture>(natureRow->ControlList()[1], QStringLiteral("iDrop"));
    ASSERT_TRUE(sky);
    EXPECT_TRUE(blue(sky->Image()));
    ASSERT_TRUE(form->grab().save(shots + QStringLiteral("/albums_picture_pane.png")));

    // The picture pane scrolls to an album's row (as far as the pane can scroll).
    QScrollBar *bar = library.sbPictures->verticalScrollBar();
    bar->setValue(0);
    TDragPanel *familyRow = nullptr;
    for (TDragPanel *row : PaneRows(library.sbPictures))
        if (ControlElement(row) == family)
            familyRow = row;
    ASSERT_TRUE(familyRow);
    // The row's top is taken in the scrolled content's coordinates, which is the value the scroll
    // bar must reach.
    const int top = familyRow->mapTo(library.sbPictures->widget(), QPoint(0, 0)).y();
    ASSERT_GT(top, 0);
    form->SetCurrentAlbum(family);
    // The scroll value is capped by the bar's maximum. For example, a row at 900 with a maximum of
    // 600 leaves the bar at 600.
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), top));
    form->SetCurrentAlbum(nullptr);
    EXPECT_EQ(bar->value(), 0) << "without an album, the first row";
}
