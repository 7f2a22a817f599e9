// The library panes on the form: each pane from its list with its markers, the user's
// presentations ending with a blank one and their current row activated, the posted refreshes of
// the user's presentations and the information panes, and the change badges with their clicks.
#include <gtest/gtest.h>

#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolTip>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "ContainerFixtures.h"
#include "DataTestSupport.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "HtmlView.h"
#include "InfoPanes.h"
#include "LibraryPanes.h"
#include "MainMessages.h"
#include "MainSettings.h"
#include "MainTimers.h"
#include "Presentations.h"
#include "QuilImageButton.h"
#include "TestSupport.h"
#include "TileListBuilder.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

// Twelve animation groups of two (references to the catalogue's animations), one picture group of
// three, two catalogue presentations and two of the user's own. The animation a0 and the
// presentation P2 have information pages (written by the test).
QByteArray Catalogue()
{
    QString movies, groups;
    for (int g = 0; g < 12; ++g) {
        const QString page = g == 0 ? QStringLiteral(" Text=\"a0.html\"") : QString();
        movies += QStringLiteral("<MOVIE Name=\"a%1\" SHORTDISPLAYNAME=\"a%1\"%2/>"
                                 "<MOVIE Name=\"b%1\" SHORTDISPLAYNAME=\"b%1\"/>")
                      .arg(g)
                      .arg(page);
        groups += QStringLiteral("<MOVIEGROUP Name=\"G%1\" DISPLAYNAME=\"G%1\"><MOVIE Name=\"a%1\"/><MOVIE Name=\"b%1\"/>"
                                 "</MOVIEGROUP>").arg(g);
    }
    const QString xml =
        QStringLiteral("<PLENDO><MOVIES>") + movies + QStringLiteral("</MOVIES><MOVIEGROUPS>") + groups +
        QStringLiteral("</MOVIEGROUPS><IMAGEGROUPS><IMAGEGROUP DISPLAYNAME=\"Pics\"><Image SHORTDISPLAYNAME=\"p1\"/>"
                       "<Image SHORTDISPLAYNAME=\"p2\"/><Image SHORTDISPLAYNAME=\"p3\"/></IMAGEGROUP></IMAGEGROUPS>"
                       "<PRESENTATIONS><PRESENTATION Name=\"P1\" DISPLAYNAME=\"P1\"><MOVIE SHORTDISPLAYNAME=\"x\"/>"
                       "</PRESENTATION><PRESENTATION Name=\"P2\" DISPLAYNAME=\"P2\" Text=\"P2.html\">"
                       "<MOVIE SHORTDISPLAYNAME=\"y\"/></PRESENTATION></PRESENTATIONS>"
                       "<SEQUENCES><SEQUENCE Name=\"S1\"><MOVIE SHORTDISPLAYNAME=\"s\"/>"
                       "</SEQUENCE><SEQUENCE Name=\"S2\"><MOVIE SHORTDISPLAYNAME=\"t\"/><MOVIE SHORTDISPLAYNAME=\"u\"/>"
                       "</SEQUENCE></SEQUENCES></PLENDO>");
    return xml.toUtf8();
}

class LibraryPanesTest : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/Plendo.zav"), Catalogue()));
        // The information pages, in a content container of the base folder.
        ASSERT_TRUE(
            testsupport::writeFile(PublicData() + QStringLiteral("/Run/pages.qcf"),
                                   fixtures::BuildContainer(1, {{"a0.html", "<p>a0</p>"}, {"P2.html", "<p>P2</p>"}})));
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT")});
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        data = form->UserData();
        ASSERT_TRUE(data && data->MovieGroupsXML && data->ImageGroupsXML && data->SequencesXML);
    }
    TLibraryPanes &Lib() { return form->Library(); }
    // Shows the form with the group viewer and one pane filling it.
    void Show(QScrollArea *pane, int height = 600)
    {
        form->resize(1000, 800);
        form->show();
        QWidget *viewer = form->Frame().bpGroupViewer;
        viewer->show();
        pane->setGeometry(0, 0, 900, height);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    static bool Shown(TDragPanel *row, const char *button)
    {
        QWidget *b = GetSubControlByName(row->InfoArea(), QLatin1String(button));
        return b && !b->isHidden();
    }
    QList<TDragPanel *> Rows(QScrollArea *pane)
    {
        QList<TDragPanel *> rows;
        for (TDragPanel *row : PaneRows(pane))
            if (!row->isHidden() && ControlElement(row))
                rows << row;
        return rows;
    }
    TUserData *data = nullptr;
};

} // namespace

TEST_F(LibraryPanesTest, EachPaneShowsItsListWithItsMarkersAndTitleHintsOff)
{
    Lib().Refresh.RefreshAll(riPresentations | riSequences | riMovies | riPictures, false, false);

    const QList<TDragPanel *> movies = Rows(Lib().sbMovies);
    ASSERT_EQ(movies.size(), 12);
    EXPECT_EQ(ControlElement(movies[3]), data->MovieGroupsXML->Element(3));
    EXPECT_FALSE(Shown(movies[0], "VisibleInfo")) << "no buttons on the animations";

    const QList<TDragPanel *> pictures = Rows(Lib().sbPictures);
    ASSERT_EQ(pictures.size(), 1) << "one image group, no albums";
    int tiles = 0;
    for (QWidget *c : pictures[0]->ControlList())
        tiles += c != pictures[0]->InfoArea() && ControlElement(c) ? 1 : 0;
    EXPECT_EQ(tiles, 3);

    QList<TDragPanel *> presentations = Rows(Lib().sbPresentations);
    ASSERT_GE(presentations.size(), 2);
    EXPECT_EQ(ControlElement(presentations[0])->GetAttribute(QStringLiteral("Name")), QStringLiteral("P1"));
    EXPECT_TRUE(Shown(presentations[0], "VisibleInfo"));
    EXPECT_FALSE(Shown(presentations[0], "VisibleDupable")) << "the user's presentations are hidden";
    EXPECT_FALSE(Shown(presentations[0], "VisibleDeletable"));

    // The user's list ends with one blank presentation, made once.
    const QList<TDragPanel *> sequences = Rows(Lib().sbSequences);
    ASSERT_EQ(data->SequencesXML->ElementCount(), 3);
    ASSERT_EQ(sequences.size(), 3);
    TXMLElement *blank = data->SequencesXML->Element(2);
    EXPECT_TRUE(blank->GetAttribute(QStringLiteral("Name")).isEmpty());
    EXPECT_EQ(blank->ElementCount(), 0);
    for (const char *b : {"VisibleDeletable", "VisibleDupable", "VisibleImport", "VisibleSequence"})
        EXPECT_TRUE(Shown(sequences[0], b)) << b;
    EXPECT_FALSE(Shown(sequences[0], "VisibleInfo"));
    Lib().RefreshSequences(false);
    EXPECT_EQ(data->SequencesXML->ElementCount(), 3) << "a list that ends with a blank one keeps it";

    // While the user's presentations show, the catalogue ones offer a copy. The information
    // button opens the page of a presentation that has one and is off for one without; the name
    // overlay of the feature sets is hidden while the pane is rebuilt and shown again by its timer.
    Show(Lib().sbSequences);
    QTimer *overlay = form->Timers().tFeatureSetName;
    overlay->stop();
    Lib().RefreshPresentations(false);
    presentations = Rows(Lib().sbPresentations);
    ASSERT_EQ(presentations.size(), 2);
    EXPECT_TRUE(Shown(presentations[0], "VisibleDupable"));
    const auto infoButton = [](TDragPanel *row) {
        return SubControl<TQuilImageButton>(row->InfoArea(), QStringLiteral("VisibleInfo"));
    };
    ASSERT_TRUE(infoButton(presentations[0]) && infoButton(presentations[1]));
    EXPECT_FALSE(infoButton(presentations[0])->isEnabled()) << "P1 has no page";
    EXPECT_EQ(infoButton(presentations[0])->Action(), nullptr);
    EXPECT_TRUE(infoButton(presentations[1])->isEnabled());
    EXPECT_EQ(infoButton(presentations[1])->Action(), form->findChild<QAction *>(QStringLiteral("aViewPresInfo")));
    EXPECT_TRUE(overlay->isActive());

    // The titles of the animations show no hint; switched on again they do.
    Show(Lib().sbMovies);
    QWidget *caption = GetSubControlByName(movies[0]->InfoArea(), QStringLiteral("lCaption"));
    ASSERT_TRUE(caption);
    caption->setToolTip(QStringLiteral("tip"));
    EXPECT_FALSE(caption->property("ShowHint").toBool());
    const auto hint = [&] {
        QToolTip::hideText();
        QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), caption->mapToGlobal(QPoint(1, 1)));
        QCoreApplication::sendEvent(caption, &tip);
        const bool shown = QToolTip::isVisible();
        QToolTip::hideText();
        return shown;
    };
    EXPECT_FALSE(hint());
    Lib().SetCaptionHints(Lib().sbMovies, true);
    EXPECT_TRUE(caption->property("ShowHint").toBool());
    EXPECT_TRUE(hint());
}

TEST_F(LibraryPanesTest, TheUsersPresentationsActivateTheCurrentRowAndKeepTheScrollPosition)
{
    TXMLElement *s2 = data->SequencesXML->Element(1);
    // Enough presentations to scroll.
    for (int k = 0; k < 10; ++k)
        data->SequencesXML->InsertElementBefore(s2, new TXMLElement(QStringLiteral("SEQUENCE")))
            ->SetAttribute(QStringLiteral("Name"), QStringLiteral("X%1").arg(k));
    for (int k = 0; k < 10; ++k)
        data->SequencesXML->Element(1 + k)->NewElement(QStringLiteral("MOVIE"));
    Show(Lib().sbSequences, 250);
    // The current item is one of another list: activating the current row makes its first item current.
    form->Elements().currentSequenceXML = s2;
    form->Elements().currentMovieXML = data->SequencesXML->Element(0)->Element(0);
    form->Presentations().forceRefreshSequences = true;
    Lib().RefreshSequences(false);
    EXPECT_FALSE(form->Presentations().forceRefreshSequences) << "one-shot";
    QList<TDragPanel *> rows = Rows(Lib().sbSequences);
    ASSERT_EQ(rows.size(), 13);
    for (TDragPanel *row : rows)
        EXPECT_EQ(row->Active(), ControlElement(row) == s2);
    EXPECT_EQ(form->Elements().currentSequenceXML, s2);
    EXPECT_EQ(form->Elements().currentMovieXML, s2->Element(0)) << "the current row activated";
    QScrollBar *bar = Lib().sbSequences->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0) << "not scrolled to it";

    // Asked to, the refresh brings the current presentation into view.
    Lib().RefreshSequences(true);
    EXPECT_GT(bar->value(), 0);

    // Scrolled away, refreshed: the position stays.
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(100);
    form->Elements().currentSequenceXML = nullptr;
    Lib().RefreshSequences(false);
    EXPECT_EQ(bar->value(), 100);
    for (TDragPanel *row : Rows(Lib().sbSequences))
        EXPECT_FALSE(row->Active());
}

TEST_F(LibraryPanesTest, PostedRefreshOfTheUsersPresentationsActivatesTheRowOfItsItem)
{
    TXMLElement *s2 = data->SequencesXML->Element(1);
    TXMLElement *item = s2->Element(1);

    TFormElements &fields = form->Elements();
    // Activating a row makes its presentation the current one.
    fields.currentSequenceXML = nullptr;

    // Hidden: nothing is built, and the waiting item is let go.
    Lib().PostRefreshSequences(item);
    EXPECT_EQ(fields.pendingRefreshItem, item);
    ASSERT_TRUE(WaitUntil([&] { return !fields.pendingRefreshItem; }));
    EXPECT_TRUE(Rows(Lib().sbSequences).isEmpty());
    EXPECT_EQ(fields.currentSequenceXML, nullptr);

    // Shown: rebuilt, and the item's row activated.
    Show(Lib().sbSequences);
    fields.currentSequenceXML = nullptr;
    Lib().PostRefreshSequences(item);
    ASSERT_TRUE(WaitUntil([&] { return fields.currentSequenceXML == s2; }));
    const QList<TDragPanel *> rows = Rows(Lib().sbSequences);
    ASSERT_EQ(rows.size(), 3);
    for (TDragPanel *row : rows)
        EXPECT_EQ(row->Active(), ControlElement(row) == s2);
    EXPECT_FALSE(fields.pendingRefreshItem);

    // An item the pane does not show activates nothing; the last request's item is the one.
    fields.currentSequenceXML = nullptr;
    Lib().PostRefreshSequences(item);
    Lib().PostRefreshSequences(data->MovieGroupsXML->Element(0)->Element(0));
    ASSERT_TRUE(WaitUntil([&] { return !fields.pendingRefreshItem; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(fields.currentSequenceXML, nullptr);
    Lib().PostRefreshSequences(item);
    Lib().PostRefreshSequences(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !fields.pendingRefreshItem; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(fields.currentSequenceXML, nullptr);
    for (TDragPanel *row : Rows(Lib().sbSequences))
        EXPECT_FALSE(row->Active());
}

TEST_F(LibraryPanesTest, RefreshInfoAsksTheShownInformationPanes)
{
    TInfoPanes &panes = form->InfoPanes();
    TFormElements &fields = form->Elements();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QCoreApplication::processEvents();
    // The animations page shows, without the help; the current presentation and the shown item
    // have pages.
    form->Settings().currentPage = 2;
    panes.infoShowingHelp = false;
    fields.currentPresentationXML = data->PresentationsXML->Element(1);
    fields.lastDisplayedXML = data->nilMovieXML;
    panes.bpPresInfo->hide();
    panes.bpInfo->show();
    panes.lastPresInfoURL.clear();
    panes.lastInfoURL.clear();
    Lib().WMRefreshInfo();
    EXPECT_TRUE(panes.lastPresInfoURL.isEmpty()) << "a hidden pane";
    EXPECT_TRUE(panes.lastInfoURL.isEmpty()) << "the nil movie";

    panes.bpPresInfo->show();
    fields.lastDisplayedXML = data->MovieGroupsXML->Element(0)->Element(0);
    form->Messages().Post(WM_REFRESHINFO);
    ASSERT_TRUE(WaitUntil([&] { return !panes.lastInfoURL.isEmpty(); }));
    ASSERT_TRUE(panes.wbPresInfo && panes.wbInfo);
    const auto page = [](IHtmlView *view) { return static_cast<QTextBrowser *>(view->Widget())->toPlainText(); };
    EXPECT_TRUE(panes.wbPresInfo->LocationURL().endsWith(QLatin1String("P2.html")))
        << qPrintable(panes.wbPresInfo->LocationURL());
    EXPECT_EQ(page(panes.wbPresInfo), QStringLiteral("P2"));
    EXPECT_TRUE(panes.wbInfo->LocationURL().endsWith(QLatin1String("a0.html")))
        << qPrintable(panes.wbInfo->LocationURL());
    EXPECT_EQ(page(panes.wbInfo), QStringLiteral("a0"));
}

TEST_F(LibraryPanesTest, BadgesCountChangesOfShownPageButtonsTakeNoClicksAndScrollToTheFirst)
{
    // The page buttons: animations shown, pictures hidden.
    auto *movieButton = new QWidget(form->Frame().bpControl);
    movieButton->setObjectName(QStringLiteral("qibMovie"));
    auto *pictureButton = new QWidget(form->Frame().bpControl);
    pictureButton->setObjectName(QStringLiteral("qibPicture"));
    pictureButton->hide();
    QLabel *label = Lib().MovieBadge.label;
    QWidget *badge = Lib().MovieBadge.badge;
    ASSERT_TRUE(label && badge);
    ASSERT_EQ(form->findChild<QLabel *>(QStringLiteral("lMovieChangeCount")), label);
    badge->setGeometry(10, 10, 30, 30);

    // Ten changed animations in groups 5 to 9 (marked in the catalogue, the last one in the user's
    // notes), a changed picture.
    QList<TXMLElement *> changed;
    for (int g = 5; g < 10; ++g)
        for (int i = 0; i < 2; ++i)
            changed << data->MovieGroupsXML->Element(g)->Element(i);
    for (qsizetype k = 0; k + 1 < changed.size(); ++k) {
        ASSERT_TRUE(data->IndirectXMLFromXML(changed[k]));
        data->IndirectXMLFromXML(changed[k])->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("YES"));
    }
    TXMLElement *note = TUserData::XMLFromParallel(data->userNotesXML, changed.last(), true, 0);
    ASSERT_TRUE(note);
    note->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("YES"));
    data->ImageGroupsXML->Element(0)->Element(0)->SetAttribute(QStringLiteral("ISMOVED"), QStringLiteral("YES"));
    form->Messages().Post(WM_REFRESHUPDATECOUNT);
    ASSERT_TRUE(WaitUntil([&] { return !label->isHidden(); }));
    EXPECT_EQ(label->text(), QStringLiteral("9+"));
    EXPECT_FALSE(badge->isHidden());
    EXPECT_TRUE(Lib().PictureBadge.label->isHidden()) << "its page button is hidden";

    // A click on the label shows the animations and brings the first changed row to the top.
    QAction *view = form->Frame().aViewAnimations;
    view->setChecked(false);
    Show(Lib().sbMovies, 250);
    Lib().Refresh.RefreshAll(riMovies, false, false);
    const QList<TDragPanel *> rows = Rows(Lib().sbMovies);
    ASSERT_EQ(rows.size(), 12);
    label->show();
    label->resize(20, 12);
    // A click on the badge is its page button's: the badge takes none.
    QWidget *pageButton = nullptr;
    for (auto *b : form->findChildren<TQuilImageButton *>(QStringLiteral("qibMovie")))
        pageButton = b;
    ASSERT_TRUE(pageButton) << "the control bar's page button";
    label->move(label->parentWidget()->mapFrom(form.get(), pageButton->mapTo(form.get(), QPoint(2, 2))));
    badge->move(label->pos());
    badge->raise();
    label->raise();
    const QPoint at = label->mapTo(form.get(), QPoint(5, 5));
    EXPECT_EQ(form->childAt(at), pageButton);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(view->isChecked()) << "the page button beneath took the click";
    // Asked for, the first changed row of the badge's page comes to the top.
    Lib().sMovieChangeCountClick();
    EXPECT_TRUE(view->isChecked());
    EXPECT_EQ(form->Settings().currentPage, 2) << "the main area shows the animations";
    EXPECT_TRUE(Lib().sbMovies->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return rows[5]->mapTo(Lib().sbMovies->viewport(), QPoint(0, 0)).y() == 0; }));

    // Clearing every change but the noted one shows "1"; the note cleared hides badge and label.
    for (qsizetype k = 0; k + 1 < changed.size(); ++k)
        data->IndirectXMLFromXML(changed[k])->clearAttribute(QStringLiteral("ISUPDATE"));
    Lib().WMRefreshUpdateCount();
    EXPECT_EQ(label->text(), QStringLiteral("1"));
    note->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("NO"));
    form->Messages().Post(WM_REFRESHUPDATECOUNT);
    ASSERT_TRUE(WaitUntil([&] { return label->isHidden(); }));
    EXPECT_TRUE(badge->isHidden());
}

TEST_F(LibraryPanesTest, FeatureSetAloneVisibleOnlyDoesNothingWhileItsPaneIsHidden)
{
    // The pane's rebuild is the feature sets' step of the combined refresh: counted on its way there.
    std::function<void()> &rebuild = Lib().Refresh.Steps.RebuildFeatureSet;
    ASSERT_TRUE(rebuild);
    int rebuilds = 0;
    rebuild = [&rebuilds, real = rebuild] {
        ++rebuilds;
        real();
    };
    form->show();
    form->Frame().bpFeatureSet->hide();
    form->Messages().Post(WM_REFRESHALL, riFeatureSet, 1);
    ASSERT_TRUE(WaitUntil([&] { return !form->Messages().RefreshAllPending(); }));
    EXPECT_EQ(rebuilds, 0);
    form->Messages().Post(WM_REFRESHALL, riFeatureSet, 0);
    ASSERT_TRUE(WaitUntil([&] { return rebuilds == 1; }));
}

// The animations and the catalogue's presentations make the rows below a view under the view
// after the refresh, as they come near the view; once those rows come they have what the refresh
// gave the others (no title hints, inactive; the information button of a presentation with a
// page).
TEST_F(LibraryPanesTest, RowsMadeAfterTheRefreshGetWhatTheRefreshGaveTheOthers)
{
    TTileListBuilder &builder = Lib().Builder();
    Show(Lib().sbMovies, 150);
    Lib().RefreshMovies(false);
    EXPECT_TRUE(builder.RowsToCome(Lib().sbMovies));
    EXPECT_LT(MadePaneRows(Lib().sbMovies).size(), 12);
    QScrollBar *bar = Lib().sbMovies->verticalScrollBar();
    for (int turn = 0; turn < 20 && builder.RowsToCome(); ++turn)
        bar->setValue(bar->maximum());
    EXPECT_FALSE(builder.RowsToCome());
    const QList<TDragPanel *> movies = Rows(Lib().sbMovies);
    ASSERT_EQ(movies.size(), 12);
    for (TDragPanel *row : movies) {
        QWidget *caption = GetSubControlByName(row->InfoArea(), QStringLiteral("lCaption"));
        ASSERT_TRUE(caption);
        EXPECT_FALSE(caption->property("ShowHint").toBool()) << qPrintable(row->objectName());
        EXPECT_FALSE(row->Active());
    }

    // Presentations added to a pane already made: the new rows below the view come later.
    Show(Lib().sbPresentations, 150);
    FinishPaneRows(Lib().sbPresentations);
    for (int k = 0; k < 12; ++k) {
        TXMLElement *p = data->PresentationsXML->NewElement(QStringLiteral("PRESENTATION"));
        p->SetAttribute(QStringLiteral("Name"), QStringLiteral("Q%1").arg(k));
        p->SetAttribute(QStringLiteral("DISPLAYNAME"), QStringLiteral("Q%1").arg(k));
        if (k == 11)
            p->SetAttribute(QStringLiteral("Text"), QStringLiteral("P2.html"));
        p->NewElement(QStringLiteral("MOVIE"))->SetAttribute(QStringLiteral("SHORTDISPLAYNAME"), QStringLiteral("q"));
    }
    Lib().RefreshPresentations(false);
    EXPECT_TRUE(builder.RowsToCome(Lib().sbPresentations));
    // Asked for its rows, the pane makes them.
    const QList<TDragPanel *> presentations = Rows(Lib().sbPresentations);
    EXPECT_FALSE(builder.RowsToCome());
    ASSERT_GE(presentations.size(), 14);
    TDragPanel *last = nullptr;
    for (TDragPanel *row : presentations)
        if (ControlElement(row)->GetAttribute(QStringLiteral("Name")) == QLatin1String("Q11"))
            last = row;
    ASSERT_TRUE(last);
    auto *info = SubControl<TQuilImageButton>(last->InfoArea(), QStringLiteral("VisibleInfo"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isEnabled()) << "its page is there";
    EXPECT_EQ(info->Action(), form->findChild<QAction *>(QStringLiteral("aViewPresInfo")));
}
