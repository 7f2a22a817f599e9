// Element lifetime on the form: an item held by a tile, a form field, a pending message's field
// and the search results is forgotten, freed, and the pane refreshed and clicked (run under
// AddressSanitizer, a reference left behind is a use after free).
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>

#include "../FormHome.h"
#include "AboutBox.h"
#include "DataTestSupport.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "QuilPanel.h"
#include "DialogMessage.h"
#include "LibraryPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "UserData.h"
#include "../form/FormWait.h"
#include "PlendoMain.h"
#include "TestSupport.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "WinHelpers.h"
#include "XML.h"

namespace {

// Writes the form catalogue to the run folder, then starts the program and builds the main form;
// the tests in this file share this setup.
class ForgetElementTest : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        // The catalogue must be on disk before StartAs, which is the step that reads it.
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/Plendo.zav"), datatest::kFormCatalogue));
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT")});
        form = std::make_unique<TfPlendo>();
        // This checks the start only after the form is built, so a failed start stops the test
        // before the form is used.
        ASSERT_FALSE(EarlyTermination);
    }
};

} // namespace

TEST_F(ForgetElementTest, FreedItemLeavesNoReferenceBehind)
{
    TXMLElement list;
    list.XMLFromString(QStringLiteral("<MOVIEGROUPS><MOVIEGROUP DISPLAYNAME=\"G\"><MOVIE SHORTDISPLAYNAME=\"a\"/>"
                                      "<MOVIE SHORTDISPLAYNAME=\"b\"/><MOVIE SHORTDISPLAYNAME=\"c\"/></MOVIEGROUP></MOVIEGROUPS>"));
    TLibraryPanes &lib = form->Library();
    QScrollArea *pane = lib.sbMovies;
    pane->show();
    form->show();
    // Each call rebuilds the same pane with identical arguments, so the rows before and after the
    // delete can be compared.
    const auto refresh = [&] {
        lib.Builder().RefreshGenericList(&list, QStringLiteral("MOVIEGROUP"), QStringLiteral("MOVIE"), pane, {}, true,
                                         false, QStringLiteral("Animations"), true, lib.Look().bpDragTemplate, {}, true,
                                         0, smNoSearch);
    };
    refresh();
    TXMLElement *group = list.Element(0);
    TXMLElement *victim = group->Element(1);
    QWidget *tile = PaneRows(pane)[0]->ControlList()[2];
    // This confirms that the tile chosen really holds the second item before anything is
    // forgotten.
    ASSERT_EQ(ControlElement(tile), victim);
    // Each kind of holder gets the victim: two form fields, a posted message and the search
    // results. The group, the victim's parent, goes into a third field to check that forgetting
    // leaves ancestors alone.
    form->Elements().lastSequenceItem = victim;
    form->Elements().currentMovieXML = group;
    form->Elements().pendingRefreshItem = victim;
    // Posted but not handled until the processEvents call below, so its handler runs after the
    // element is freed.
    PostUniqueMessage(form.get(), 0x604);
    lib.Search.searchResults = std::make_unique<TXMLElement>(QStringLiteral("RESULTS"));
    lib.Search.searchResults->AddForeignElement(victim);
    // A sibling is added as well, which must survive: one result is expected afterwards.
    lib.Search.searchResults->AddForeignElement(group->Element(0));

    // Every reference is dropped while the element still exists; only after that is it deleted.
    form->ForgetElement(victim);
    group->DeleteElement(victim);

    EXPECT_FALSE(form->Elements().lastSequenceItem);
    EXPECT_FALSE(form->Elements().pendingRefreshItem);
    EXPECT_EQ(form->Elements().currentMovieXML, group) << "an element outside the subtree stays";
    EXPECT_FALSE(ControlElement(tile));
    EXPECT_FALSE(ControlElement(SubControl<QWidget>(tile, QStringLiteral("iDrop"))));
    EXPECT_EQ(lib.Search.searchResults->ElementCount(), 1);
    for (QWidget *w : form->findChildren<QWidget *>())
        EXPECT_NE(ControlElement(w), victim);

    QCoreApplication::processEvents(); // the pending message finds its field empty
    refresh();
    ASSERT_EQ(PaneRows(pane)[0]->ControlList().size(), 3);
    QWidget *second = PaneRows(pane)[0]->ControlList()[2];
    // A click on the rebuilt row, and highlighting with a lastSequenceItem that is now empty,
    // would both touch any stale pointer, which AddressSanitizer would then report.
    QTest::mouseClick(second, Qt::LeftButton);
    lib.Look().HighlightActiveItem(pane, PaneRows(pane)[0], form->Elements().lastSequenceItem);

    // A whole group: every tile of its row lets go.
    form->ForgetElement(group);
    for (QWidget *t : PaneRows(pane)[0]->ControlList())
        EXPECT_FALSE(ElementOfControl(t));
    // The group field is cleared now, because the group itself was forgotten this time.
    EXPECT_FALSE(form->Elements().currentMovieXML);
    list.DeleteElement(group);
    refresh();
    EXPECT_TRUE(PaneRows(pane).isEmpty());
    // The search results still list the deleted group's first item, so they are dropped here,
    // before the fixture ends.
    lib.Search.searchResults.reset();
}

TEST_F(ForgetElementTest, TheRegistersSizeAndMarkerActionsRunTheTileLook)
{
    TMainActions &actions = form->Actions();
    for (const char *name : {"aThumbnailSmall", "aThumbnailMedium", "aThumbnailLarge", "aContextTagItem",
                             "aContextSelectColor", "aShapeCircle", "aShapeNE", "aShapeBottomLeft"})
        EXPECT_TRUE(actions.Bound(QString::fromLatin1(name))) << name;
    // Choosing large and then small shows that the last size follows each action, not just a
    // default.
    EXPECT_TRUE(actions.Execute(QStringLiteral("aThumbnailLarge")));
    EXPECT_EQ(form->Library().Look().lastThumbnailSize, form->Library().Look().ThumbnailSizeLarge());
    EXPECT_TRUE(actions.Execute(QStringLiteral("aThumbnailSmall")));
    EXPECT_EQ(form->Library().Look().lastThumbnailSize, form->Library().Look().ThumbnailSizeSmall());
}

namespace {
using LibraryPanesForm = ForgetElementTest;
} // namespace

TEST_F(LibraryPanesForm, PostedRefreshOfTheAnimationsBuildsItsRowsInactive)
{
    TUserData *data = form->UserData();
    ASSERT_TRUE(data && data->MovieGroupsXML);
    QString xml = QStringLiteral("<MOVIEGROUPS>");
    // Six groups of two items each, so a full build shows six rows.
    for (int g = 0; g < 6; ++g)
        xml += QStringLiteral("<MOVIEGROUP DISPLAYNAME=\"G%1\"><MOVIE SHORTDISPLAYNAME=\"a\"/><MOVIE SHORTDISPLAYNAME=\"b\"/>"
                              "</MOVIEGROUP>").arg(g);
    data->MovieGroupsXML->XMLFromString(xml + QStringLiteral("</MOVIEGROUPS>"));
    TLibraryPanes &lib = form->Library();
    QScrollArea *pane = lib.sbMovies;

    // Hidden and asked for visible panes only: nothing is built.
    form->Messages().Post(0x60C, 1, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(PaneRows(pane).isEmpty());

    // Hidden panes too: built, no row active.
    form->Messages().Post(0x60C, 1, 0);
    // The build may take several event rounds, so this waits for all six rows.
    ASSERT_TRUE(WaitUntil([&] { return PaneRows(pane).size() == 6; }, 30000));
    for (TDragPanel *row : PaneRows(pane))
        EXPECT_FALSE(row->Active());

    // A later refresh makes an active row inactive again.
    PaneRows(pane)[2]->SetActive(true);
    form->Messages().Post(0x60C, 1, 0);
    ASSERT_TRUE(WaitUntil([&] { return !PaneRows(pane)[2]->Active(); }, 30000));
}
