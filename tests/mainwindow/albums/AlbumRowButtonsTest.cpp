// The command buttons of the picture pane's rows, clicked with the mouse on the shown form: an
// album row's hide button hides and unhides that album only, its remove button removes that
// album only (after the question), and a picture group's row shows neither button.
#include <gtest/gtest.h>

#include <QAction>
#include <QScrollArea>
#include <QTest>

#include "AlbumWatch.h"
#include "AlbumsFormHome.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "QuilImageButton.h"
#include "TileListBuilder.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "WindowFrame.h"

using albumstest::AlbumsForm;

namespace {

// Fixture with two albums shown on the picture page: "First" holds p1.png and p2.png, and "Second"
// holds s1.png and s2.png. It also has the catalogue's picture group "Nature", whose single
// picture is "sky".
class AlbumRowButtons : public AlbumsForm {
protected:
    void SetUp() override
    {
        AlbumsForm::SetUp();
        if (HasFatalFailure())
            return;
        // AddAlbum sets the scripted folder chooser's answer and runs the new-album command. It
        // returns the ALBUM element whose FOLDER equals the path, or null if no album was added.
        first = AddAlbum(Folder(QStringLiteral("First"), 2));
        second = AddAlbum(Folder(QStringLiteral("Second"), 2, QStringLiteral("s")));
        ASSERT_TRUE(first && second);
        // The helpers assert inside themselves, and that only returns from the helper;
        // ASSERT_NO_FATAL_FAILURE stops SetUp as well.
        ASSERT_NO_FATAL_FAILURE(ShowForm());
        TLibraryPanes &library = form->Library();
        ASSERT_NO_FATAL_FAILURE(ShowPage(form->Frame().aViewPictures, library.sbPictures));
        library.RefreshPictures(false, false);
        library.Builder().FinishFill();
        // SetUp passes only once the picture pane has a row for each album and one for the picture
        // group. The tests below dereference the buttons of all three without further checks.
        ASSERT_TRUE(WaitUntil([&] { return Row(first) && Row(second) && Row(Nature()); }));
    }

    // Null when the catalogue has no IMAGEGROUPS list. Otherwise it is the first IMAGEGROUP
    // element, which in this catalogue is "Nature".
    TXMLElement *Nature() const { return data->ImageGroupsXML ? data->ImageGroupsXML->FirstElement(QStringLiteral("IMAGEGROUP")) : nullptr; }
    // Finds a row by comparing element pointers, not names or folders. The first matching row
    // wins, and null means the pane shows no row for E.
    TDragPanel *Row(const TXMLElement *E) const
    {
        for (TDragPanel *row : PaneRows(form->Library().sbPictures))
            if (ControlElement(row) == E)
                return row;
        return nullptr;
    }
    TQuilImageButton *Button(const TXMLElement *E, const char *name) const
    {
        TDragPanel *row = Row(E);
        // Null when the row is missing or has no info area, so callers can assert on the result
        // instead of crashing.
        return row && row->InfoArea() ? SubControl<TQuilImageButton>(row->InfoArea(), QString::fromLatin1(name)) : nullptr;
    }
    // A real click in the middle of the button, once it is on screen.
    void MouseClick(TQuilImageButton *button)
    {
        ASSERT_TRUE(button);
        // Scrolls the pane so that a row lower down is on screen. Without this, the click could
        // target a widget that is not visible.
        form->Library().sbPictures->ensureWidgetVisible(button);
        ASSERT_TRUE(WaitUntil([&] { return button->isVisible(); }));
        // The position is in the button's own coordinates, so the centre of rect() is the middle
        // of the button.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
    // Only the exact value "Y" counts as hidden; a missing attribute reads as shown.
    bool Hidden(const TXMLElement *E) const { return E->GetAttribute(QStringLiteral("Hidden")) == QLatin1String("Y"); }

    TXMLElement *first = nullptr, *second = nullptr;
};

} // namespace

TEST_F(AlbumRowButtons, OnlyAlbumRowsShowTheHideAndRemoveButtons)
{
    for (const char *name : {"bVisibleHideable", "bVisibleDeletable"}) {
        ASSERT_TRUE(Button(Nature(), name)) << name;
        // The group row has both buttons as widgets, but they are not visible.
        EXPECT_FALSE(Button(Nature(), name)->isVisible()) << name << ": a picture group's row";
        for (const TXMLElement *album : {first, second}) {
            ASSERT_TRUE(Button(album, name)) << name;
            EXPECT_TRUE(Button(album, name)->isVisible()) << name;
        }
    }
    EXPECT_EQ(Button(second, "bVisibleDeletable")->toolTip(), QStringLiteral("Remove album"));
    for (const char *name : {"bVisibleSequence", "bVisibleDupable", "bVisibleImport"})
        EXPECT_FALSE(Button(first, name)->isVisible()) << name << ": not a presentation's row";
    // The command's own state does not show the buttons of other rows.
    QAction *hide = form->Actions()["aHideFolder"];
    // Hiding and then showing the action again must not make the group row's hide button visible.
    // The rows' button visibility does not follow the action's own visible state.
    hide->setVisible(false);
    hide->setVisible(true);
    EXPECT_FALSE(Button(Nature(), "bVisibleHideable")->isVisible());
}

TEST_F(AlbumRowButtons, TheHideButtonHidesAndUnhidesItsOwnAlbum)
{
    MouseClick(Button(second, "bVisibleHideable"));
    EXPECT_TRUE(Hidden(second)) << "the clicked row's album";
    EXPECT_FALSE(Hidden(first));
    for (const TXMLElement *picture : second->Elements())
        EXPECT_TRUE(Hidden(picture));
    EXPECT_TRUE(Button(second, "bVisibleHideable")->Down());
    EXPECT_FALSE(Button(first, "bVisibleHideable")->Down());
    // The menu check is off while at least one album is shown; the next click hides the last one
    // and turns it on.
    EXPECT_FALSE(form->Actions()["aMenuHideUserImages"]->isChecked()) << "one album still shows";

    MouseClick(Button(first, "bVisibleHideable"));
    EXPECT_TRUE(Hidden(first));
    EXPECT_TRUE(form->Actions()["aMenuHideUserImages"]->isChecked()) << "every album hidden";

    MouseClick(Button(second, "bVisibleHideable"));
    EXPECT_FALSE(Hidden(second)) << "a second click shows the album again";
    EXPECT_TRUE(Hidden(first));
    EXPECT_FALSE(Button(second, "bVisibleHideable")->Down());
    // boxes records every call to the scripted MessageDlg, so an empty list means no question was
    // asked.
    EXPECT_TRUE(boxes.isEmpty()) << "hiding asks nothing";
}

TEST_F(AlbumRowButtons, TheRemoveButtonAsksAndRemovesItsOwnAlbum)
{
    const QString firstFolder = first->GetAttribute(QStringLiteral("FOLDER"));
    const QString secondFolder = second->GetAttribute(QStringLiteral("FOLDER"));
    // The row is taken before removal so that its state can be checked once its album is gone.
    TDragPanel *row = Row(first);
    // The scripted MessageDlg returns this value. With No, the question is recorded but the album
    // stays.
    answer = 7; // No
    MouseClick(Button(first, "bVisibleDeletable"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Remove Album"));
    // The question is about the clicked row's folder, passed as the message's only argument.
    EXPECT_EQ(boxes[0].args, QStringList{firstFolder}) << "the clicked row's folder";
    EXPECT_EQ(Album(firstFolder), first);

    answer = 6; // Yes
    MouseClick(Button(first, "bVisibleDeletable"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(Album(firstFolder), nullptr);
    EXPECT_EQ(Album(secondFolder), second) << "the other album stays";
    EXPECT_TRUE(row->isHidden());
    // Removing an album also stops the watch on its folder, while the other album's folder stays
    // watched.
    EXPECT_FALSE(form->Albums().Watch().Watching(firstFolder));
    EXPECT_TRUE(form->Albums().Watch().Watching(secondFolder));
}
