// The tile look: geometry rules, contrast colours, markers and their menu, highlight, sizes.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "../form/FormWait.h"
#include "CloneLook.h"
#include "QuilImageButton.h"
#include "QuilLabel.h"
#include "TemplateClones.h"
#include "TileTestSupport.h"

using namespace tiletest;

// Each case is a tile size, the width of the tile (cx) and the info-area width expected from
// InfoAreaWidth; size 96 gives 105 for both cx 100 and cx 101, so one extra pixel of tile width
// does not change the result.
TEST(TileLook, InfoAreaWidthAndTileSize)
{
    struct C {
        int size, cx, width;
    };
    for (const C &c : {C{60, 100, 205}, C{80, 107, 110}, C{96, 100, 105}, C{96, 101, 105}, C{74, 40, 85}})
        EXPECT_EQ(InfoAreaWidth(c.cx, c.size), c.width) << c.size << " " << c.cx;

    TTileBench f;
    const QWidget *pic = GetSubControlByName(f.look->bpDragTemplate, QStringLiteral("iDrop"));
    // 2 x edge 6 + 4 x 96 div 3 + 2 x border 1 + drop bar 4
    EXPECT_EQ(f.look->GetThumbnailXY(f.look->bpDragTemplate, 96),
              QSize(146, f.look->bpDragTemplate->height() + 96 - pic->height()));
    // Sizes 0, 10 and 40 all come out 80 wide, so a thumbnail never gets narrower than 80 however
    // small the size asked for.
    for (int size : {0, 10, 40})
        EXPECT_EQ(f.look->GetThumbnailXY(f.look->bpDragTemplate, size).width(), 80) << size;
    // With no template there is nothing to measure, and the result is a default QSize, which is
    // not valid.
    EXPECT_FALSE(f.look->GetThumbnailXY(nullptr, 96).isValid());
    f.look->SetConstraint(105, 96);
    // After SetConstraint(105, 96) the host's minimum width is the constraint plus a fixed 32 x 10
    // + 30, which is 105 + 320 + 30 = 455.
    EXPECT_EQ(f.host.minimumWidth, 105 + 32 * 10 + 30);
}

TEST(TileLook, ContrastColours)
{
    struct C {
        const char *name;
        TColor in, light, dark, out;
    };
    // A light and dark value of 0 selects the per-channel contrast named in the labels; a non-zero
    // light value turns the result into a choice between light and dark, as the last three rows
    // show.
    const C cases[] = {
        {"white, per channel", 0xFFFFFF, 0, 0, 0x000000},
        {"black, per channel", 0x000000, 0, 0, 0xFFFFFF},
        {"blue gives yellow, shown as the marker colour", 0xFF0000, 0, 0, 0x57CCFD},
        {"mid grey, per channel", 0x808080, 0, 0, 0x008000},
        {"black with white and black", 0x000000, 0xFFFFFF, 0, 0xFFFFFF},
        {"white with white and black", 0xFFFFFF, 0xFFFFFF, 0, 0x000000},
        {"update colour with bias", 0x7E5D19, 0x57CCFD, 0, 0x57CCFD},
    };
    for (const C &c : cases)
        EXPECT_EQ(ComputeContrastColor(c.in, c.light, c.dark), c.out) << c.name;
    TTileBench f;
    // The look's own helpers wrap ComputeContrastColor; the bias variant gives the same value for
    // black as the table's update-colour row, and the white variant gives white.
    EXPECT_EQ(f.look->ContrastColor(0xFFFFFF), 0x000000u);
    EXPECT_EQ(f.look->ContrastColorBias(0x000000), 0x57CCFDu);
    EXPECT_EQ(f.look->ContrastColorBiasWhite(0x000000), 0xFFFFFFu);
    // The same input is asked for again after other colours, so a cached answer must still match
    // the first one.
    EXPECT_EQ(f.look->ContrastColor(0xFFFFFF), 0x000000u) << "cached";
}

TEST(TileLook, MarkerShapes)
{
    struct C {
        const char *config;
        bool visible;
        TQuilShapeType shape;
        TColor color;
        const char *corner;
    };
    // Configs are corner:$colour:shape; a part that cannot be read falls back on its own, so an
    // unknown corner gives TL, a bad colour gives kMarkerColor and a missing shape gives a circle,
    // while an empty config hides the marker.
    const C cases[] = {
        {"BR:$000000FF:SETriangle", true, qstSETriangle, 0x0000FF, "BR"},
        {"TR:$0000FF00:Square", true, qstSquare, 0x00FF00, "TR"},
        {"BL:$00FF0000:NWTriangle", true, qstNWTriangle, 0xFF0000, "BL"},
        {"what:ever:this", true, qstCircle, kMarkerColor, "TL"},
        {"garbage", true, qstCircle, kMarkerColor, "TL"},
        {"TR", true, qstCircle, kMarkerColor, "TR"},
        {"BL:$00000080", true, qstCircle, 0x000080, "BL"},
        {"BR:not a colour:NETriangle", true, qstNETriangle, kMarkerColor, "BR"},
        {"", false, qstCircle, kMarkerColor, "TL"},
    };
    TTileBench f;
    QWidget *tile = CloneComponent(f.look->bpDragTemplate, QStringLiteral("t"), QString(), f.window.get());
    tile->resize(146, 160);
    // The resize handler lays out the tile's parts, so iDrop's geometry is final before the marker
    // positions are checked against it.
    f.look->bpDragTemplateResize(tile);
    const QRect pic = GetSubControlByName(tile, QStringLiteral("iDrop"))->geometry();
    auto *deco = SubControl<TQuilShape>(tile, QStringLiteral("sDecoration"));
    for (const C &c : cases) {
        SCOPED_TRACE(c.config);
        f.look->setMarkerShape(tile, QString::fromLatin1(c.config));
        EXPECT_EQ(!deco->isHidden(), c.visible);
        if (!c.visible)
            continue;
        EXPECT_EQ(deco->Shape(), c.shape);
        EXPECT_EQ(FromQColor(deco->Brush().color()), c.color);
        EXPECT_EQ(FromQColor(deco->Pen().color()), c.color);
        // The marker is a quarter of the picture in each direction, for example 32 x 32 on a 128 x
        // 128 picture.
        EXPECT_EQ(deco->size(), QSize(pic.width() / 4, pic.height() / 4));
        const QString corner = QString::fromLatin1(c.corner);
        // QRect::right() is the last pixel column, so right() + 1 - width puts the marker's right
        // edge flush with the picture's right edge.
        EXPECT_EQ(deco->x(), corner.endsWith(u'R') ? pic.right() + 1 - deco->width() : pic.left());
        EXPECT_EQ(deco->y(), corner.startsWith(u'B') ? pic.bottom() + 1 - deco->height() : pic.top());
    }
}

namespace {

// A user sequence list with one SEQUENCE of two movies, which is where the marker menu is allowed
// to open.
struct MenuFixture : TTileBench {
    TXMLElement list;
    MenuFixture()
    {
        list.XMLFromString(QStringLiteral("<SEQUENCES><SEQUENCE DISPLAYNAME=\"Mine\"><MOVIE SHORTDISPLAYNAME=\"a\"/>"
                                          "<MOVIE SHORTDISPLAYNAME=\"b\"/></SEQUENCE></SEQUENCES>"));
        // The window is shown so that the context menu can really become visible in the tests that
        // need it.
        window->show();
    }
    // Looks up a menu action by object name; it assumes pmContext() has already been created.
    QAction *Action(const char *name) { return look->pmContext()->findChild<QAction *>(QString::fromLatin1(name)); }
};

} // namespace

TEST(TileLook, UpdateMarkerWritesBackTheTextItReads)
{
    MenuFixture f;
    const QStringList markers{"BR:$000000FF:SETriangle", "TL:$0057CCFD:Circle", "TR:$00123456:Square",
                              "BL:$00FF0000:NWTriangle", "TR:$00000000:NETriangle", "BL:$00ABCDEF:SWTriangle"};
    for (const QString &m : markers) {
        SCOPED_TRACE(m.toStdString());
        // The second movie of the only sequence is the item whose marker is written back.
        TXMLElement *item = f.list.Element(0)->Element(1);
        item->SetAttribute(QStringLiteral("MARKER"), m);
        // The refresh rebuilds the tiles, so the tile found next reflects the MARKER just set.
        f.Refresh(&f.list, "SEQUENCE", "*", true, 0, smNoSearch, true);
        QWidget *tile = f.Tiles(f.Rows()[0])[1];
        ASSERT_TRUE(f.look->sDecorationContextPopup(GetSubControlByName(tile, QStringLiteral("iDrop"))));
        // Opening the popup sets the tag, corner and shape actions from the tile's current marker.
        f.look->pmContextPopup();
        EXPECT_TRUE(f.Action("aContextTagItem")->isChecked());
        // The attribute is cleared first, so an equal value afterwards can only have been written
        // by updateMarker from the menu's state.
        item->SetAttribute(QStringLiteral("MARKER"), QString());
        f.look->updateMarker();
        EXPECT_EQ(item->GetAttribute(QStringLiteral("MARKER")), m);
    }
    // Switching the tag off removes the marker; the colour dialog's choice is stored.
    TXMLElement *item = f.list.Element(0)->Element(1);
    // Unchecking the tag and updating deletes the attribute outright (not an empty value) and
    // hides the tile's marker shape.
    f.Action("aContextTagItem")->setChecked(false);
    f.look->updateMarker();
    EXPECT_FALSE(item->hasAttribute(QStringLiteral("MARKER")));
    EXPECT_TRUE(SubControl<QWidget>(f.Tiles(f.Rows()[0])[1], QStringLiteral("sDecoration"))->isHidden());
    f.Action("aContextTagItem")->setChecked(true);
    // cdMain stands in for the colour dialog: the lambda sets the colour and returns true for OK.
    f.look->cdMain = [](TColor &c) {
        c = 0x0000FF;
        return true;
    };
    // Corner and shape are taken from the checked menu actions, so these choices plus the dialog's
    // colour give TL:$000000FF:Square.
    f.Action("aShapeTopLeft")->setChecked(true);
    f.Action("aShapeSquare")->setChecked(true);
    f.look->aContextSelectColorExecute();
    EXPECT_EQ(item->GetAttribute(QStringLiteral("MARKER")), QStringLiteral("TL:$000000FF:Square"));
    // A dialog that returns false leaves the stored marker as it was.
    f.look->cdMain = [](TColor &) { return false; };
    f.look->aContextSelectColorExecute();
    EXPECT_EQ(item->GetAttribute(QStringLiteral("MARKER")), QStringLiteral("TL:$000000FF:Square")) << "cancelled";
}

// A PRESENTATIONS catalogue is not a list of the user's own, so the marker popup must refuse it.
TEST(TileLook, MarkerMenuStaysShutOutsideTheUsersPresentations)
{
    MenuFixture f;
    TXMLElement catalogue;
    catalogue.XMLFromString(QStringLiteral("<PRESENTATIONS><PRESENTATION DISPLAYNAME=\"Cat\"><MOVIE SHORTDISPLAYNAME=\"a\"/></PRESENTATION></PRESENTATIONS>"));
    f.Refresh(&catalogue, "PRESENTATION", "*");
    QWidget *tile = f.Tiles(f.Rows()[0])[0];
    EXPECT_FALSE(f.look->sDecorationContextPopup(GetSubControlByName(tile, QStringLiteral("iDrop"))));
    // Through the real context-menu request on a part: the menu does not open.
    QWidget *part = GetSubControlByName(tile, QStringLiteral("lDropTitle"));
    // The signal is emitted directly on the title label, the same path a right click on that part
    // would take.
    emit part->customContextMenuRequested(QPoint(2, 2));
    // Passes both when the menu was never created and when it exists but stays hidden.
    EXPECT_FALSE(f.look->pmContext() && f.look->pmContext()->isVisible());
    f.Refresh(&f.list, "SEQUENCE", "*");
    tile = f.Tiles(f.Rows()[0])[0];
    part = GetSubControlByName(tile, QStringLiteral("lDropTitle"));
    emit part->customContextMenuRequested(QPoint(2, 2));
    ASSERT_TRUE(f.look->pmContext());
    // The menu opens through the event loop, so the test waits (up to 30 seconds) rather than
    // checking at once.
    ASSERT_TRUE(WaitUntil([&] { return f.look->pmContext()->isVisible(); }, 30000));
    // Hidden again so that no popup is left open after the test.
    f.look->pmContext()->hide();
}

TEST(TileLook, HighlightColoursTheCurrentChangedAndMovedItems)
{
    MenuFixture f;
    // ISUPDATE on the second movie should give it the changed-item colour, while the first is made
    // the current item below.
    f.list.Element(0)->Element(1)->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("YES"));
    f.Refresh(&f.list, "SEQUENCE", "*");
    TDragPanel *row = f.Rows()[0];
    // HighlightActiveItem is given the bench's pane as sbSequences before it is called.
    f.look->sbSequences = f.pane;
    f.look->HighlightActiveItem(f.pane, row, f.list.Element(0)->Element(0));
    const QList<QWidget *> tiles = f.Tiles(row);
    EXPECT_TRUE(row->Active());
    EXPECT_EQ(FromQColor(SubControl<TQuilShape>(tiles[0], QStringLiteral("sDropBack"))->Brush().color()), kCurrentItemColor);
    EXPECT_EQ(FromQColor(SubControl<TQuilShape>(tiles[1], QStringLiteral("sDropBack"))->Brush().color()), kChangedItemColor);
    // Below the picture (no overlap), the title takes the contrast of the tile colour on white.
    EXPECT_EQ(FromQColor(SubControl<QLabel>(tiles[0], QStringLiteral("lDropTitle"))->palette().color(QPalette::WindowText)),
              f.look->ContrastColorBiasWhite(kCurrentItemColor));
}

// 8 groups of 12 movies make the pane tall enough to scroll past 300.
TEST(TileLook, SizeActionRelaysTilesAndKeepsTheScrollPosition)
{
    TTileBench f;
    TXMLElement list(QStringLiteral("MOVIEGROUPS"));
    for (int g = 0; g < 8; ++g) {
        TXMLElement *group = list.NewElement(QStringLiteral("MOVIEGROUP"));
        for (int k = 0; k < 12; ++k)
            group->NewElement(QStringLiteral("MOVIE"))->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QString::number(k));
    }
    f.window->show();
    f.Refresh(&list, "MOVIEGROUP", "MOVIE");
    QScrollBar *bar = f.pane->verticalScrollBar();
    // Without a range above 300 the scroll check at the end would prove nothing.
    ASSERT_GT(bar->maximum(), 300);
    bar->setValue(300);
    const QList<QWidget *> before = f.Tiles(f.Rows()[0]);
    f.look->ThumbnailSizeExecute(60);
    EXPECT_EQ(f.look->lastThumbnailSize, 60);
    // The same tile widgets are kept and only laid out again, so the list of pointers is equal
    // before and after.
    EXPECT_EQ(f.Tiles(f.Rows()[0]), before) << "a size change lays the same tiles out again";
    EXPECT_EQ(before[0]->size(), f.look->GetThumbnailXY(f.look->bpDragTemplate, 60));
    EXPECT_EQ(f.Rows()[0]->InfoArea()->width(), InfoAreaWidth(f.look->GetThumbnailXY(f.look->bpDragTemplate, 60).width(), 60));
    EXPECT_EQ(bar->value(), 300);
    // After the relayout no clones are left waiting in the template's pool.
    EXPECT_EQ(TemplateClonesPooled(f.look->bpDragTemplate), 0) << "the pools were emptied";
}

TEST(TileLook, TidyUpPoolsTilesAndInfoAreasWithoutTheirElements)
{
    TTileBench f;
    TXMLElement list;
    list.XMLFromString(QStringLiteral("<L><G><MOVIE SHORTDISPLAYNAME=\"a\"/><MOVIE SHORTDISPLAYNAME=\"b\"/></G></L>"));
    f.Refresh(&list, "G", "MOVIE");
    // Passing true pools the panels: both tiles go back to the tile template's pool and the row's
    // info area to pDragPanelInfo's pool.
    f.look->TidySubPanels(f.look->bpDragTemplate, f.pane, true);
    EXPECT_TRUE(f.Rows().isEmpty());
    EXPECT_EQ(TemplateClonesPooled(f.look->bpDragTemplate), 2);
    EXPECT_EQ(TemplateClonesPooled(f.look->pDragPanelInfo), 1);
    // A pooled clone taken out again must carry no XML element, neither on itself nor on any child
    // widget.
    QWidget *again = GetTemplateClone(f.look->bpDragTemplate, QString(), nullptr);
    EXPECT_FALSE(ElementOfControl(again));
    for (QWidget *w : again->findChildren<QWidget *>())
        EXPECT_FALSE(ControlElement(w)) << w->objectName().toStdString();
    ReturnTemplateClone(f.look->bpDragTemplate, again);
}

TEST(TileLook, DebugInfoGoesToTheClipboard)
{
    MenuFixture f;
    // A SEQUENCE with no movies makes the row show a placeholder panel as its second control.
    f.list.XMLFromString(QStringLiteral("<SEQUENCES><SEQUENCE/></SEQUENCES>"));
    // A debug level of 1 is what lets the double click below write debug text.
    f.host.debugLevel = 1;
    f.Refresh(&f.list, "SEQUENCE", "*");
    auto *placeholder = qobject_cast<TQuilPanel *>(f.Rows()[0]->ControlList().value(1));
    ASSERT_TRUE(placeholder);
    QTest::mouseDClick(placeholder, Qt::LeftButton);
    // 146 is the tile width at the default size of 96, the same value as in the geometry test.
    EXPECT_TRUE(placeholder->Caption().startsWith(QStringLiteral("Icon: 146 x "))) << placeholder->Caption().toStdString();
    EXPECT_TRUE(f.host.clipboard.contains(QStringLiteral("\r\nInfo: "))) << f.host.clipboard.toStdString();
}

// The button follows the action's enabled and visible changes but keeps its own hidden state and
// tooltip when only the text changes.
TEST(TileLook, ActionChangesKeepAButtonsHiddenStateAndHint)
{
    QWidget parent;
    auto *button = new TQuilImageButton(&parent);
    QAction action(QStringLiteral("Delete"));
    action.setToolTip(QStringLiteral("Delete"));
    button->SetAction(&action);
    button->setVisible(false);
    button->setToolTip(QStringLiteral("Delete Presentation"));
    action.setText(QStringLiteral("Delete it"));
    EXPECT_TRUE(button->isHidden()) << "a caption change does not show the button again";
    EXPECT_EQ(button->toolTip(), QStringLiteral("Delete Presentation"));
    action.setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    action.setVisible(false);
    // Hiding and then showing the action shows the button again, even though it had been hidden by
    // hand.
    action.setVisible(true);
    EXPECT_FALSE(button->isHidden()) << "a change of the action's own visibility is followed";
}

TEST(TileLook, SizeActionsSetTheirSize)
{
    TTileBench f;
    f.pane->show();
    // The size actions are found under the window, so they must be bound there before lookup.
    f.look->BindSizeActions(f.window.get());
    auto *large = f.window->findChild<QAction *>(QStringLiteral("aThumbnailLarge"));
    ASSERT_TRUE(large);
    large->trigger();
    // The large action sets size 120 and the small one 60.
    EXPECT_EQ(f.look->lastThumbnailSize, 120);
    EXPECT_TRUE(large->isChecked());
    f.window->findChild<QAction *>(QStringLiteral("aThumbnailSmall"))->trigger();
    EXPECT_EQ(f.look->lastThumbnailSize, 60);
    EXPECT_FALSE(large->isChecked()) << "one size at a time";
}

TEST(TileLook, TileAndInfoClonesLookLikeTheirTemplates)
{
    TTileBench f;
    auto *row = new QWidget(f.window.get());
    f.window->show();
    QWidget *templates[] = {f.look->bpDragTemplate, f.look->bpDragTemplateImage, f.look->pDragPanelInfo};
    // One clone of each template is made ready in the pool before the rounds start.
    PrepareTemplateClones(1);
    // Handed out from the pool first, then made new, then made new from what the first worked out.
    for (int round = 0; round < 3; ++round) {
        for (QWidget *templ : templates) {
            SCOPED_TRACE(templ->objectName().toStdString() + " " + std::to_string(round));
            const int pooled = TemplateClonesPooled(templ);
            QWidget *clone = GetTemplateClone(templ, QStringLiteral("Item"), row);
            // Round 0 takes the prepared clone, so the pool drops by one; later rounds find the
            // pool empty and it stays at 0.
            EXPECT_EQ(TemplateClonesPooled(templ), round == 0 ? pooled - 1 : 0);
            clonelook::ExpectSameLook(templ, clone, clone->objectName(), QStringLiteral("Item"),
                                      round == 0 ? QSet<QByteArray>{"Tag"} : QSet<QByteArray>{});
            // Every part opens the context menu as the template's do.
            for (QWidget *part : clone->findChildren<QWidget *>())
                EXPECT_EQ(part->contextMenuPolicy(), templ == f.look->pDragPanelInfo ? Qt::DefaultContextMenu : Qt::CustomContextMenu)
                    << part->objectName().toStdString();
            // Clones are deleted rather than returned, so the pool stays empty for rounds 1 and 2.
            delete clone;
        }
    }
}
