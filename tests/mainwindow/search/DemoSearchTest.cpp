// The real program's form with the demo content: a typed keyword leaves only the hits in the
// animations pane, and the feature-set grid shows the demo's previews with a hover frame
// (build-test/shots/search_demo_*.png, featureset_demo_grid.png).
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include "DragPanel.h"
#include "DataFolders.h"
#include "ElementHandle.h"
#include "FormTileHost.h"
#include "MainMessages.h"
#include "SearchTestSupport.h"
#include "TileLook.h"
#include "UserDataTiles.h"
#include "WindowFrame.h"

namespace {

// Fixture that starts the program against the demo content set the build produces, then makes,
// sizes and shows the main form. An ASSERT in SetUp ends the test before any check runs, so a
// missing content file or an early termination stops everything.
class DemoSearch : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        // The run folder is the demo directory plus the version text from ProgramVersionText plus
        // "/Run". The folder must hold Plendo.zav.
        const QString run =
            QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) + QStringLiteral("/Run");
        ASSERT_TRUE(QFileInfo(run + QStringLiteral("/Plendo.zav")).isFile()) << "the demo content set is made by the build";
        // StartAs must run before TfPlendo is constructed, with the run folder passed after -P.
        // EarlyTermination is checked only once the form exists.
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT"), QStringLiteral("-P"), run});
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        form->resize(1100, 800);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Shows pane (and its parents) at the form's top left, over whatever the pages left there.
    static void Expose(QWidget *pane, QSize size)
    {
        // Walks up from the pane to, but not including, its window, showing and raising each
        // widget. Each parent is placed at its own origin and grown to at least the asked size, so
        // it cannot clip the pane. For example, with 900x600 asked, a 1100x800 parent stays
        // 1100x800. The pane itself gets exactly the asked size, after the loop.
        for (QWidget *p = pane; p && !p->isWindow(); p = p->parentWidget()) {
            p->show();
            p->raise();
            if (p != pane)
                p->setGeometry(QRect(QPoint(0, 0), size.expandedTo(p->size())));
        }
        pane->setGeometry(QRect(QPoint(0, 0), size));
    }
    // The items of the pane's tiles that show.
    static QList<TXMLElement *> ShownItems(QScrollArea *pane)
    {
        QList<TXMLElement *> items;
        // Counts only rows and tiles that are not hidden themselves, and skips tiles that carry no
        // element.
        for (TDragPanel *row : PaneRows(pane))
            if (!row->isHidden())
                for (QWidget *tile : row->ControlList())
                    if (!tile->isHidden() && ControlElement(tile))
                        items << ControlElement(tile);
        return items;
    }
};

TEST_F(DemoSearch, AKeywordLeavesOnlyTheHitsAndSummarises)
{
    // The look-ups through the catalogue that the panes bind once they are built in full.
    TUserDataTiles lookups(*form->UserData(), form->Folders());
    // The host must be a TFormTileHost to take the look-ups. It is given nullptr again at the end
    // because lookups is a local that dies with the test.
    auto *host = dynamic_cast<TFormTileHost *>(form->Library().Host());
    ASSERT_TRUE(host);
    host->SetData(&lookups);
    QScrollArea *movies = form->Library().sbMovies;
    Expose(movies, QSize(900, 600));
    form->Library().RefreshMovies(false);
    // The count before any search. It must be above 5 so that a narrowing can be told apart from
    // an unsearched pane.
    const int all = int(ShownItems(movies).size());
    ASSERT_GT(all, 5);

    TSearch &search = form->SearchArea();
    QTest::keyClicks(search.bsSearch()->myEdit, QStringLiteral("chew"));
    // Waits for exactly one completed search, then for the pending refresh to finish, before the
    // pane is refreshed with the search applied.
    ASSERT_TRUE(WaitUntil([&] { return search.Completions == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !form->Messages().RefreshAllPending(); }));
    form->Library().RefreshMovies(true);
    const QList<TXMLElement *> shown = ShownItems(movies);
    EXPECT_GE(shown.size(), 2);
    EXPECT_LT(shown.size(), all) << "the other animations are compressed away";
    for (TXMLElement *item : shown)
        EXPECT_TRUE(form->Library().Builder().SearchSelect(item)) << item->GetAttribute(QStringLiteral("Name")).toStdString();
    const TSearchState &state = form->Library().Search;
    EXPECT_TRUE(state.searchSummary.startsWith(QStringLiteral("Search found: 2 animations")))
        << state.searchSummary.toStdString();
    QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
    movies->grab().save(testsupport::buildDir() + QStringLiteral("/shots/search_demo_chew.png"));

    QWidget *grid = form->Frame().bpFeatureSet;
    Expose(grid, QSize(700, 420));
    form->FeatureSets().bpFeatureSetEndDock();
    const auto tiles = form->FeatureSets().Tiles();
    // The demo holds exactly two feature sets. The second one is hovered for the screenshot, and
    // the first one's picture label must carry a pixmap.
    ASSERT_EQ(tiles.size(), 2u);
    form->FeatureSets().iFeatureSetMouseEnter(tiles[1]);
    grid->grab().save(testsupport::buildDir() + QStringLiteral("/shots/featureset_demo_grid.png"));
    EXPECT_FALSE(qobject_cast<QLabel *>(TFeatureSets::TilePart(tiles[0], "iFeatureSet"))->pixmap().isNull())
        << "the demo's preview picture";
    host->SetData(nullptr);
}

} // namespace
