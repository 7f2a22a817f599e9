// Item selection on the form with a small catalogue: tile clicks (distance, title label, search
// history), row clicks (the restriction to presentations, the update mark, the item carried
// over), restoring the selection from stored names, the sequence-name label, and a screenshot of
// a selected row (build-test/shots/selection.png).
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "DataTestSupport.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "GeneralLog.h"
#include "LibraryPanes.h"
#include "MainMessages.h"
#include "MainSettings.h"
#include "OptionReactions.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "SearchBox.h"
#include "Selection.h"
#include "TestSupport.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Heart holds m1 and m2 and Lung holds m3, while the presentation Tour holds only m2. The tests
// below rely on these names and this order, for example Lung's first item being m3.
const QByteArray kCatalogue = QByteArrayLiteral(
    "<PLENDO><MOVIES><MOVIE Name=\"m1\" SHORTDISPLAYNAME=\"m1\"/><MOVIE Name=\"m2\" SHORTDISPLAYNAME=\"m2\"/>"
    "<MOVIE Name=\"m3\" SHORTDISPLAYNAME=\"m3\"/></MOVIES>"
    "<MOVIEGROUPS><MOVIEGROUP Name=\"Heart\" DISPLAYNAME=\"Heart\"><MOVIE Name=\"m1\" SHORTDISPLAYNAME=\"m1\"/>"
    "<MOVIE Name=\"m2\" SHORTDISPLAYNAME=\"m2\"/></MOVIEGROUP>"
    "<MOVIEGROUP Name=\"Lung\" DISPLAYNAME=\"Lung\"><MOVIE Name=\"m3\" SHORTDISPLAYNAME=\"m3\"/></MOVIEGROUP></MOVIEGROUPS>"
    "<IMAGES><Image Name=\"i1\" FILENAME=\"i1.png\"/></IMAGES>"
    "<PRESENTATIONS><PRESENTATION Name=\"Tour\"><MOVIE Name=\"m2\"/></PRESENTATION></PRESENTATIONS></PLENDO>");

class SelectionTest : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        // The catalogue is written before StartAs, so the program finds it in Run when it loads
        // its data.
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/Plendo.zav"), kCatalogue));
        // --Logging is needed because the tile tests read the log file for iDropClick lines.
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT"), QStringLiteral("--Logging")});
        StartLog();
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        data = form->UserData();
        // These lists must exist, because the user sequences and the album below are appended to
        // them.
        ASSERT_TRUE(data && data->SequencesXML && data->AlbumsXML);
        // The user's presentations and an album of a folder with two pictures.
        Add(data->SequencesXML, QStringLiteral("<SEQUENCE Name=\"Mine\"><MOVIE Name=\"m3\" SHORTDISPLAYNAME=\"m3\"/>"
                                               "<MOVIE Name=\"m1\" SHORTDISPLAYNAME=\"m1\"/></SEQUENCE>"));
        // Other holds only m2, so it has no counterpart for m1 or m3; later tests use this to
        // force a fallback to its first item.
        Add(data->SequencesXML,
            QStringLiteral("<SEQUENCE Name=\"Other\"><MOVIE Name=\"m2\" SHORTDISPLAYNAME=\"m2\"/></SEQUENCE>"));
        // folder ends in a slash because FOLDER and each FILENAME are built from it by plain
        // concatenation, so folder + "a.png" matches a stored picture name exactly.
        folder = root + QStringLiteral("/pics/");
        ASSERT_TRUE(QDir().mkpath(folder));
        // b.png is listed before a.png in the album, so a.png is the album's element 1.
        for (const char *name : {"b.png", "a.png"}) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::green);
            ASSERT_TRUE(image.save(folder + QString::fromLatin1(name)));
        }
        Add(data->AlbumsXML, QStringLiteral("<ALBUM FOLDER=\"%1\"><Image FILENAME=\"%1b.png\"/>"
                                            "<Image FILENAME=\"%1a.png\"/></ALBUM>")
                                 .arg(folder));
        TfPlendo::Hooks().Seam = [this](const QString &name) { seams << name; };
    }

    // Parses the fragment into a new element, then hands ownership to list through AddElement and
    // returns the pointer it gives back.
    static TXMLElement *Add(TXMLElement *list, const QString &xml)
    {
        auto e = std::make_unique<TXMLElement>();
        e->XMLFromString(xml);
        return list->AddElement(std::move(e));
    }
    // Linear scan for the first element whose Name matches exactly; returns null when none does.
    TXMLElement *Find(TXMLElement *list, const QString &name) const
    {
        for (TXMLElement *e : list->Elements())
            if (e->GetAttribute(QStringLiteral("Name")) == name)
                return e;
        return nullptr;
    }
    // Rebuilds pane with one row per element of list, using tag1 as the row tag and MOVIE as the
    // item tag. The first colour given here is the row's active colour checked in the row test.
    void Build(QScrollArea *pane, TXMLElement *list, const QString &tag1)
    {
        TLibraryPanes &lib = form->Library();
        lib.Builder().RefreshGenericList(list, tag1, QStringLiteral("MOVIE"), pane,
                                         {0x484541, 0x26211B, 0xDDA328, 0x7E5D19}, true, false,
                                         QStringLiteral("Animations"), true, lib.Look().bpDragTemplate, {}, true, 0,
                                         smNoSearch);
    }
    // The form and bpGroupViewer are shown before the pane is placed at 0,0, 700 by 500, so
    // AlignPane works on visible widgets. Two panes shown this way overlap.
    void ShowPane(QScrollArea *pane)
    {
        form->resize(1000, 700);
        form->show();
        form->Frame().bpGroupViewer->show();
        pane->setGeometry(0, 0, 700, 500);
        pane->show();
        AlignPane(pane);
    }
    // The tiles of a row (the controls holding an item).
    static QList<QWidget *> Tiles(TDragPanel *row)
    {
        // Only controls that carry an element count as tiles, and the row's info area is left out
        // even though it carries the row's element.
        QList<QWidget *> tiles;
        for (QWidget *w : row->ControlList())
            if (ControlElement(w) && w != row->InfoArea())
                tiles << w;
        return tiles;
    }
    static QLabel *Caption(TDragPanel *row)
    {
        // Gives null when the row has no info area, so a caller must not click the result
        // unchecked.
        return row->InfoArea() ? SubControl<QLabel>(row->InfoArea(), QStringLiteral("lCaption")) : nullptr;
    }
    // The log is read from the file on every call, so it includes lines written since the last
    // read.
    QString Log() const { return QString::fromUtf8(testsupport::readFile(LogFileName())); }

    TUserData *data = nullptr;
    QString folder;
    QStringList seams;
};

} // namespace

TEST_F(SelectionTest, TileClicksShowTheTilesItemOnlyWithinTheDragDistance)
{
    // The checks below look for iDropClick lines in the log, which needs logging on.
    ASSERT_TRUE(LoggingOn());
    form->CommandLine().debugMode = 1;
    // With a distance of 2, a release 3 pixels off on either axis counts as a drag. The release at
    // (2,-2), about 2.83 pixels away in a straight line, still counts as a click.
    form->Reactions().DragDelayDistance = 2;
    QScrollArea *pane = form->Library().sbMovies;
    Build(pane, data->MovieGroupsXML, QStringLiteral("MOVIEGROUP"));
    ShowPane(pane);
    // One row per group; Heart's row gives the two tiles m1 and m2.
    ASSERT_EQ(PaneRows(pane).size(), 2);
    const QList<QWidget *> tiles = Tiles(PaneRows(pane)[0]);
    ASSERT_EQ(tiles.size(), 2);
    // A shown item becomes the current one: nothing is current before the first click.
    TFormElements &el = form->Elements();
    // Nothing is current at first, so any item that becomes current shows that a click was taken.
    el.currentMovieXML = nullptr;
    auto *title = SubControl<QLabel>(tiles[1], QStringLiteral("lDropTitle"));
    ASSERT_TRUE(title);
    const QPoint at(4, 4);

    // Released three pixels away: a drag's start, not a click.
    QTest::mousePress(title, Qt::LeftButton, {}, at);
    QTest::mouseRelease(title, Qt::LeftButton, {}, at + QPoint(3, 0));
    QTest::mousePress(title, Qt::LeftButton, {}, at);
    QTest::mouseRelease(title, Qt::LeftButton, {}, at + QPoint(0, -3));
    EXPECT_FALSE(el.currentMovieXML);
    EXPECT_FALSE(Log().contains(QStringLiteral("iDropClick")));

    // A press a drag or a menu took is no click either, and the flag goes.
    form->Selection().disableClick = true;
    QTest::mouseClick(title, Qt::LeftButton, {}, at);
    EXPECT_FALSE(el.currentMovieXML);
    EXPECT_FALSE(form->Selection().disableClick);

    // Within the distance, on the title label: the tile's item is shown, and an active search
    // keeps its text in the box's history.
    auto *box = new TQuilSearch(form.get());
    QImage strip(32, 16, QImage::Format_ARGB32);
    strip.fill(Qt::gray);
    box->SetXImage(strip);
    box->SetSearchText(QStringLiteral("beat"));
    box->show();
    box->SetSearchEnabled(true);
    ASSERT_TRUE(box->GetSearchEnabled());
    ASSERT_EQ(box->SearchText(), QStringLiteral("beat"));
    QTest::mousePress(title, Qt::LeftButton, {}, at);
    QTest::mouseRelease(title, Qt::LeftButton, {}, at + QPoint(2, -2));
    // tiles[1] is Heart's m2, hence the log line MOVIE\m2 and m2 as the current item.
    EXPECT_EQ(el.currentMovieXML, ControlElement(tiles[1]));
    EXPECT_TRUE(Log().contains(QStringLiteral("iDropClick: MOVIE\\m2"))) << qPrintable(Log());
    EXPECT_TRUE(box->SearchHistory().contains(QStringLiteral("beat")));

    // The picture of the first tile selects that tile's item.
    QWidget *pic = GetSubImage(tiles[0]);
    ASSERT_TRUE(pic);
    QTest::mouseClick(pic, Qt::LeftButton, {}, at);
    EXPECT_EQ(el.currentMovieXML, ControlElement(tiles[0]));
    EXPECT_TRUE(Log().contains(QStringLiteral("iDropClick: MOVIE\\m1")));
    delete box;
}

TEST_F(SelectionTest, RowClicksActivateTheRowUnlessRestrictedToPresentations)
{
    TFormElements &el = form->Elements();
    TLibraryPanes &lib = form->Library();
    // Both panes are built and shown. users holds at least Mine then Other, and groups holds Heart
    // then Lung.
    Build(lib.sbSequences, data->SequencesXML, QStringLiteral("SEQUENCE"));
    Build(lib.sbMovies, data->MovieGroupsXML, QStringLiteral("MOVIEGROUP"));
    ShowPane(lib.sbSequences);
    ShowPane(lib.sbMovies);
    const QList<TDragPanel *> users = PaneRows(lib.sbSequences), groups = PaneRows(lib.sbMovies);
    ASSERT_GE(users.size(), 2);
    ASSERT_EQ(groups.size(), 2);
    TXMLElement *mine = Find(data->SequencesXML, QStringLiteral("Mine"));
    TXMLElement *other = Find(data->SequencesXML, QStringLiteral("Other"));
    TXMLElement *lung = Find(data->MovieGroupsXML, QStringLiteral("Lung"));
    ASSERT_EQ(ControlElement(users[0]), mine);
    ASSERT_EQ(ControlElement(groups[1]), lung);

    TXMLElement *heart = Find(data->MovieGroupsXML, QStringLiteral("Heart"));
    // Heart is set as a prior value, so the first assertion can show that the restricted click
    // left the current list alone.
    el.currentSequenceXML = heart;
    form->odMain().SetBooleanValue(QStringLiteral("RestrictToPresentaton"), true);
    // A stale state of the page buttons, which the activation sets right again.
    QAction *viewNone = form->Frame().aViewNone;
    // The page action starts out in the opposite state to what an activation sets: checked when
    // currentPage is not 0, and enabled to match. After a group's activation, checked must equal
    // currentPage == 0, with enabled the opposite of checked.
    viewNone->setChecked(form->Settings().currentPage != 0);
    viewNone->setEnabled(viewNone->isChecked());
    QTest::mouseClick(Caption(users[0]), Qt::LeftButton);
    EXPECT_EQ(el.currentSequenceXML, heart) << "a user presentation's row is not activated";
    EXPECT_EQ(el.currentInfoSequenceXML, mine) << "its information page is still the one shown";
    QTest::mouseClick(Caption(groups[1]), Qt::LeftButton);
    EXPECT_EQ(el.currentSequenceXML, lung) << "a group's row is activated";
    // Lung has only m3, which becomes the current item, and the stored name takes the form
    // kind\Name.
    EXPECT_EQ(el.currentMovieXML, lung->Element(0));
    EXPECT_EQ(form->Settings().currentSequenceName, QStringLiteral("MOVIEGROUP\\Lung"));
    EXPECT_EQ(viewNone->isChecked(), form->Settings().currentPage == 0) << "the buttons were checked again";
    EXPECT_NE(viewNone->isEnabled(), viewNone->isChecked());

    // Unrestricted: the user's row becomes current and keeps the item of the same name, and its
    // update mark is cleared on the presentation itself.
    form->odMain().SetBooleanValue(QStringLiteral("RestrictToPresentaton"), false);
    // Setting the mark to YES lets the next click show that it is cleared to NO.
    mine->SetAttribute(QStringLiteral("ISSEQUPDATE"), QStringLiteral("YES"));
    QTest::mouseClick(Caption(users[0]), Qt::LeftButton);
    EXPECT_EQ(el.currentSequenceXML, mine);
    // The current item was Lung's m3, and Mine also holds m3 at element 0, matched by name.
    EXPECT_EQ(el.currentMovieXML, mine->Element(0)) << "m3 of Lung is m3 of Mine";
    EXPECT_EQ(mine->GetAttribute(QStringLiteral("ISSEQUPDATE")), QStringLiteral("NO"));
    EXPECT_EQ(users[0]->activeColor(), TColor(0x484541));

    // A row without the current item's counterpart takes its first item.
    QTest::mouseClick(Caption(users[1]), Qt::LeftButton);
    EXPECT_EQ(el.currentSequenceXML, other);
    EXPECT_EQ(el.currentMovieXML, other->Element(0));

    // One activation swallowed.
    form->Selection().ignoreNextActivate = true;
    QTest::mouseClick(Caption(users[0]), Qt::LeftButton);
    EXPECT_EQ(el.currentSequenceXML, other);
    EXPECT_FALSE(form->Selection().ignoreNextActivate);

    // The selected group row, with its item highlighted.
    QTest::mouseClick(Caption(groups[0]), Qt::LeftButton);
    ASSERT_EQ(el.currentSequenceXML, data->MovieGroupsXML->Element(0));
    // Both panes sit at the same place, so the sequences pane is hidden to leave the group pane
    // visible in the screenshot.
    lib.sbSequences->hide();
    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    EXPECT_TRUE(form->grab().save(shots + QStringLiteral("/selection.png")));
}

TEST_F(SelectionTest, RestoringFromNames)
{
    TFormElements &el = form->Elements();
    TXMLElement *mine = Find(data->SequencesXML, QStringLiteral("Mine"));
    TXMLElement *other = Find(data->SequencesXML, QStringLiteral("Other"));
    TXMLElement *heart = Find(data->MovieGroupsXML, QStringLiteral("Heart"));
    TXMLElement *lung = Find(data->MovieGroupsXML, QStringLiteral("Lung"));
    TXMLElement *tour = Find(data->PresentationsXML, QStringLiteral("Tour"));
    TXMLElement *album = data->AlbumsXML->FirstElement(QStringLiteral("ALBUM"));
    ASSERT_TRUE(mine && other && heart && lung && tour && album);
    // before is the current list set ahead of the call; list and item are the expected results.
    struct Case {
        const char *what;
        QString sequence, movie;
        TXMLElement *before, *list, *item;
    };
    // The cases show that bare names are matched without regard to case ("other", "M2"). A kind
    // prefix before the backslash picks the list. An unknown album, an unknown kind with no
    // current list, and the placeholder list all fall back to Mine, the first user presentation. A
    // picture name finds its album through the folder. An item missing from the named list is
    // first looked for in the animations.
    const Case cases[] = {
        {"a bare list name and a bare item name", "other", "M2", nullptr, other, other->Element(0)},
        {"a group by kind", "MOVIEGROUP\\lung", "MOVIE\\m3", nullptr, lung, lung->Element(0)},
        {"a catalogue presentation", "PRESENTATION\\Tour", "MOVIE\\m2", nullptr, tour, tour->Element(0)},
        {"an album nobody has falls back to the first user presentation", "ALBUMS\\" + root + "/nowhere/",
         "MOVIE\\m1", nullptr, mine, mine->Element(1)},
        {"an album by its folder", "ALBUMS\\" + folder, "Image\\" + folder + "a.png", nullptr, album,
         album->Element(1)},
        {"an album picture found through its folder", "SEQUENCE\\Other", "Image\\" + folder + "a.png", nullptr,
         album, album->Element(1)},
        {"a missing item gives the list's first item", "MOVIEGROUP\\Heart", "MOVIE\\gone", nullptr, heart,
         heart->Element(0)},
        {"an item of the animations only", "MOVIEGROUP\\Lung", "m1", nullptr, data->MoviesXML,
         data->MoviesXML->Element(0)},
        {"no item name: the list's first item", "SEQUENCE\\Mine", "", nullptr, mine, mine->Element(0)},
        {"an unknown kind keeps the current list", "FOLDER\\x", "MOVIE\\m3", lung, lung, lung->Element(0)},
        {"an unknown kind without a current list", "FOLDER\\x", "MOVIE\\m1", nullptr, mine, mine->Element(1)},
        {"the placeholder list is no list", "PRESENTATIONS\\nil Presentation", "", data->nilSequenceXML, mine,
         mine->Element(0)},
    };
    // The stored name matches none of the cases, so the final check shows that restoring never
    // writes it.
    form->Settings().currentSequenceName = QStringLiteral("SEQUENCE\\Stored");
    for (const Case &c : cases) {
        // Each case starts from its own prior list and no current item.
        el.currentSequenceXML = c.before;
        el.currentMovieXML = nullptr;
        form->SetCurrentSequenceAndMovieFromName(c.sequence, c.movie);
        EXPECT_EQ(el.currentSequenceXML, c.list) << c.what;
        EXPECT_EQ(el.currentMovieXML, c.item) << c.what;
    }
    EXPECT_EQ(form->Settings().currentSequenceName, QStringLiteral("SEQUENCE\\Stored")) << "the stored name stays";
}

TEST_F(SelectionTest, TheSequenceNameLabelShowsTheCurrentList)
{
    // The label is found by its object name lSequenceName among the form's children; the form owns
    // it.
    auto *label = new QLabel(form.get());
    label->setObjectName(QStringLiteral("lSequenceName"));
    TFormElements &el = form->Elements();
    TXMLElement *mine = Find(data->SequencesXML, QStringLiteral("Mine"));
    el.currentSequenceXML = mine;
    el.currentInfoSequenceXML = nullptr;
    form->UpdateSequenceNameLabel();
    EXPECT_EQ(label->text(), data->DisplayNameFromXML(mine));
    EXPECT_FALSE(label->text().isEmpty());
    // Unrestricted, Mine, a list with a text page, also becomes the information list.
    EXPECT_EQ(el.currentInfoSequenceXML, mine) << "a list with a text page is the one whose page shows";

    // Restricted to presentations, the information list is left unset.
    form->odMain().SetBooleanValue(QStringLiteral("RestrictToPresentaton"), true);
    el.currentInfoSequenceXML = nullptr;
    form->UpdateSequenceNameLabel();
    EXPECT_EQ(el.currentInfoSequenceXML, nullptr);

    el.currentSequenceXML = data->MoviesXML;
    form->UpdateSequenceNameLabel();
    EXPECT_TRUE(label->text().isEmpty()) << "the animations list has no name to show";
    // Mine is set again so the label holds text before the placeholder step, and the final empty
    // check cannot pass on text left over from the animations step.
    el.currentSequenceXML = mine;
    form->UpdateSequenceNameLabel();
    el.currentSequenceXML = data->nilSequenceXML;
    form->UpdateSequenceNameLabel();
    EXPECT_TRUE(label->text().isEmpty());
}

TEST_F(SelectionTest, ConfirmingAnOrderChangeClearsTheMovedMarksOfTheRowsList)
{
    TLibraryPanes &lib = form->Library();
    QScrollArea *pane = lib.sbMovies;
    ShowPane(pane);
    TXMLElement *heart = Find(data->MovieGroupsXML, QStringLiteral("Heart"));
    TXMLElement *lung = Find(data->MovieGroupsXML, QStringLiteral("Lung"));
    // The marks live in parallel elements under userNotesXML, not on the items themselves, and
    // moved reads them back the same way. Heart's m2 and Lung's m3 are marked.
    for (TXMLElement *item : {heart->Element(1), lung->Element(0)})
        TUserData::XMLFromParallel(data->userNotesXML, item, true, 1)->SetAttribute(QStringLiteral("ISMOVED"), QStringLiteral("YES"));
    const auto moved = [&](TXMLElement *item) {
        return data->IndirectAttributeFromXML(item, QStringLiteral("ISMOVED"), 1, false);
    };
    ASSERT_EQ(moved(heart->Element(1)), QStringLiteral("YES"));
    // The pane is built after the marks are set, so Heart's row carries the order-changed label.
    Build(pane, data->MovieGroupsXML, QStringLiteral("MOVIEGROUP"));
    TDragPanel *row = PaneRows(pane)[0];
    auto *label = SubControl<QLabel>(row->InfoArea(), QStringLiteral("lOrderChangedLabel"));
    ASSERT_TRUE(label);
    // A double click on that label clears only Heart's marks and builds the pane again with both
    // rows.
    QTest::mouseDClick(label, Qt::LeftButton);
    EXPECT_NE(moved(heart->Element(1)), QStringLiteral("YES"));
    EXPECT_EQ(moved(lung->Element(0)), QStringLiteral("YES")) << "another list keeps its marks";
    EXPECT_EQ(PaneRows(pane).size(), 2) << "the animations pane is built again";
}

TEST_F(SelectionTest, RowsAreAsHighAsTheirLowestVisibleChild)
{
    QScrollArea *pane = form->Library().sbMovies;
    ShowPane(pane);
    Build(pane, data->MovieGroupsXML, QStringLiteral("MOVIEGROUP"));
    TDragPanel *row = PaneRows(pane)[0];
    // QRect::bottom is the last row inside, so 1 is added to get the height that fits the child.
    int bottom = 0;
    for (QObject *o : row->children())
        if (o->isWidgetType() && !static_cast<QWidget *>(o)->isHidden())
            bottom = std::max(bottom, static_cast<QWidget *>(o)->geometry().bottom() + 1);
    ASSERT_GT(bottom, 20);
    // The row is made 40 pixels taller than its children, so the shrink can be seen.
    row->resize(row->width(), bottom + 40);
    // The resize sets each row to its lowest visible child and stacks them, so the second row
    // starts where the first ends.
    form->Selection().sbSequencesResize(pane);
    EXPECT_EQ(row->height(), bottom);
    EXPECT_EQ(PaneRows(pane)[1]->y(), bottom) << "the rows are stacked again";
}

namespace {

// The form on the demo content: the animations pane as the refresh builds it, shown as the
// animations page shows it.
class DemoSelection : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        // The run folder is named after the program version text, and the build must have made it,
        // since the test cannot continue without it.
        const QString run =
            QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/Run");
        ASSERT_TRUE(QFileInfo(run).isDir()) << "the demo content set is made by the build";
        // -P points the program at the demo run folder instead of the fixture's PublicData.
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT"), QStringLiteral("--Logging"),
                                           QStringLiteral("-P"), run});
        StartLog();
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        ASSERT_TRUE(form->UserData());
    }
};

} // namespace

TEST_F(DemoSelection, ATileClickOnTheDemoContentShowsItsItem)
{
    form->CommandLine().debugMode = 1;
    TLibraryPanes &lib = form->Library();
    QScrollArea *pane = lib.sbMovies;
    form->resize(1100, 800);
    form->show();
    form->Frame().bpGroupViewer->show();
    // Geometry is fixed before the refresh, so rows are laid out to a known width.
    form->Frame().bpGroupViewer->setGeometry(0, 0, 1000, 700);
    pane->setGeometry(0, 0, 1000, 700);
    pane->show();
    // The pane is filled by a posted message, so the wait polls for up to 30 seconds until at
    // least two rows exist.
    form->Messages().Post(0x60C, riMovies, 0);
    ASSERT_TRUE(WaitUntil([&] { return PaneRows(pane).size() >= 2; }, 30000));
    AlignPane(pane);
    // Tiles are collected as in Tiles, leaving out the info area.
    TDragPanel *row = PaneRows(pane)[1];
    const QList<QWidget *> tiles = [&] {
        QList<QWidget *> list;
        for (QWidget *w : row->ControlList())
            if (ControlElement(w) && w != row->InfoArea())
                list << w;
        return list;
    }();
    ASSERT_GE(tiles.size(), 2);
    TXMLElement *item = ControlElement(tiles[1]);
    auto *title = SubControl<QLabel>(tiles[1], QStringLiteral("lDropTitle"));
    ASSERT_TRUE(title);
    QTest::mouseClick(title, Qt::LeftButton);
    const QString log = QString::fromUtf8(testsupport::readFile(LogFileName()));
    // The log line uses the name given by getMovieName, and the clicked item must be the last one
    // displayed.
    EXPECT_TRUE(log.contains(QStringLiteral("iDropClick: ") + TUserData::getMovieName(item))) << qPrintable(log);
    EXPECT_EQ(form->Elements().lastDisplayedXML, item) << "the clicked item is shown";

    // The row of the clicked tile, selected, with the item highlighted.
    form->Elements().currentMovieXML = item;
    QTest::mouseClick(SubControl<QLabel>(row->InfoArea(), QStringLiteral("lCaption")), Qt::LeftButton);
    EXPECT_EQ(form->Elements().currentSequenceXML, ControlElement(row));
    EXPECT_EQ(form->Elements().currentMovieXML, item);
    // The thumbnails arrive from the worker; the picture is taken with them when they come.
    WaitUntil([&] {
        for (TTilePicture *p : pane->findChildren<TTilePicture *>())
            if (p->Requested())
                return false;
        return true;
    }, 20000);
    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    EXPECT_TRUE(form->grab().save(shots + QStringLiteral("/selection_demo.png")));
}
