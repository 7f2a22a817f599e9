// The main area's pages: which page a page action leads to, what the switch hides, shows and
// refreshes, the counted redraw deferral, the library split and the control bar's stacking.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QApplication>
#include <QTest>

#include "PagesHarness.h"

using pagestest::EventCounter;
using pagestest::PagesHarness;

namespace {

// Looks an action up by its object name in the harness's table, so each case below can name its
// sender as a plain string.
QAction *ActionOf(PagesHarness &h, const char *name) { return h.actions[name]; }

// Each case builds its own harness and sets the start page, the mode and whether a feature-set
// catalogue is loaded. It hides some actions, then sends one checked action through AdjustMainArea
// and checks where the switch lands.
TEST(PagesTest, PageActionsLeadToTheirPage)
{
    // start is the page shown before the switch and hidden lists the actions made invisible first.
    // page and modeAfter are what the switch must leave; features false stands for a missing
    // feature-set catalogue.
    struct Case {
        const char *what;
        int start;
        TPresentationMode mode;
        bool features;
        const char *sender;
        std::vector<const char *> hidden;
        int page;
        TPresentationMode modeAfter;
    };
    // Pages are the indices of frame.bp: 0 is the main screen, 2 the animations, 3 the pictures
    // and 7 the feature set. With aViewPictures hidden the switch goes on to aViewAlbums' page 4.
    // With every action from aViewPictures to aViewFeatureSet hidden, nothing is left and it falls
    // back to 0. Without a catalogue the feature-set action still flips the mode, but the page
    // stays 1.
    const std::vector<Case> cases = {
        {"the shown page's action returns to the main screen", 2, pmPresentations, true, "aViewAnimations", {}, 0,
         pmPresentations},
        {"the main screen's action on the main screen stays", 0, pmPresentations, true, "aViewNone", {}, 0,
         pmPresentations},
        {"a page action from the main screen", 0, pmPresentations, true, "aViewPictures", {}, 3, pmPresentations},
        {"a hidden action leads to the next visible page", 0, pmPresentations, true, "aViewPictures",
         {"aViewPictures"}, 4, pmPresentations},
        {"none visible up to page 7: the main screen", 0, pmPresentations, true, "aViewPictures",
         {"aViewPictures", "aViewAlbums", "aSessionPreview", "aSessionLog", "aViewFeatureSet"}, 0, pmPresentations},
        {"the feature-set view toggles on", 1, pmPresentations, true, "aViewFeatureSet", {}, 7, pmFeatureSet},
        {"the feature-set view toggles off", 7, pmFeatureSet, true, "aViewFeatureSet", {}, 1, pmPresentations},
        {"without a feature-set catalogue never page 7", 1, pmPresentations, false, "aViewFeatureSet", {}, 1,
         pmFeatureSet},
        {"the presentations action follows the mode", 0, pmFeatureSet, true, "aViewPresentations", {}, 7,
         pmFeatureSet},
        {"the session log hands over to the page layout", 0, pmPresentations, true, "aSessionLog", {}, 6,
         pmPresentations},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh harness per case, so no page, mode or hidden action carries over into the next
        // case.
        PagesHarness h;
        h.window.show();
        h.StartOn(c.start);
        h.mode = c.mode;
        h.featuresLoaded = c.features;
        for (const char *name : c.hidden)
            ActionOf(h, name)->setVisible(false);
        QAction *sender = ActionOf(h, c.sender);
        // Checked first, as Qt checks a checkable action before its triggered handler runs, so
        // AdjustMainArea sees the state a real click leaves.
        sender->setChecked(true);
        h.area->AdjustMainArea(sender);
        EXPECT_EQ(h.currentPage, c.page);
        EXPECT_EQ(h.mode, c.modeAfter);
        // Exactly one panel may be visible, and it must be the one indexed by the page the switch
        // reached.
        EXPECT_EQ(h.Shown(), h.frame.bp[size_t(c.page)]);
        EXPECT_EQ(h.VisiblePanels(), 1);
        EXPECT_EQ(h.frame.aViewNone->isChecked(), c.page == 0);
        // When the switch stays on a page other than the main screen, as in the case without a
        // catalogue, the sender's mark is taken back.
        if (c.start == c.page && c.page != 0) {
            EXPECT_FALSE(sender->isChecked());
        }
        // Leaving a page through its own action returns to the main screen, and that action must
        // not stay checked.
        if (c.start != 0 && c.page == 0 && std::string(c.sender) != "aViewNone") {
            EXPECT_FALSE(sender->isChecked()) << "the shown page's action loses its mark";
        }
        // Every deferral the switch opened has ended, and the worker's pause count is back to
        // zero.
        EXPECT_FALSE(h.updates.UpdatesDeferred(nullptr));
        EXPECT_EQ(h.pauseDepth, 0);
    }
}

// Each page action must record its refresh step in h.calls; the expected strings are the call
// texts the harness records.
TEST(PagesTest, EachPageRunsItsRefreshWithThePreviousPanel)
{
    const std::vector<std::pair<const char *, QString>> cases = {
        {"aViewNone", "SetMovie"},          {"aViewAnimations", "RefreshAll"},
        {"aViewAlbums", "RefreshAlbums"},   {"aSessionPreview", "RefreshSessionPreview"},
        {"aSessionLog", "RefreshSessionLog(True)"},
    };
    for (const auto &[name, refresh] : cases) {
        SCOPED_TRACE(name);
        PagesHarness h;
        h.window.show();
        // The main screen's own action on page 0 changes nothing (see the case above), so that
        // case starts on page 2 to make a switch happen.
        h.StartOn(name == std::string("aViewNone") ? 2 : 0);
        h.area->AdjustMainArea(ActionOf(h, name));
        // On failure the message lists every recorded call, comma-separated.
        EXPECT_TRUE(h.calls.contains(refresh)) << h.calls.join(u',').toStdString();
    }
}

// Pages 2 and 3 share bpGroupViewer; only the scroll box inside it is exchanged.
TEST(PagesTest, SwitchingBetweenLibraryPagesKeepsThePanelAndSwapsTheList)
{
    PagesHarness h;
    h.window.show();
    h.StartOn(0);
    h.area->AdjustMainArea(h.frame.aViewAnimations);
    ASSERT_EQ(h.currentPage, 2);
    EXPECT_FALSE(h.sbMovies->isHidden());
    // Counting Hide events catches a hide-then-show of the shared panel, which the final isHidden
    // check alone would not see.
    EventCounter hides(h.frame.bpGroupViewer, QEvent::Hide);
    h.area->AdjustMainArea(h.frame.aViewPictures);
    EXPECT_EQ(h.currentPage, 3);
    EXPECT_EQ(hides.count, 0) << "the shared panel stays shown";
    EXPECT_FALSE(h.frame.bpGroupViewer->isHidden());
    EXPECT_TRUE(h.sbMovies->isHidden());
    EXPECT_FALSE(h.sbPictures->isHidden());
    EXPECT_TRUE(h.sbPresentations->isHidden());
}

// Starts on the main screen with playback on, so leaving it must stop playback and hide the
// tracker.
TEST(PagesTest, LeavingTheMainScreenWhilePlayingPauses)
{
    PagesHarness h;
    h.window.show();
    h.StartOn(0);
    h.qibPlay->setChecked(true);
    h.area->AdjustMainArea(h.frame.aViewAnimations);
    EXPECT_TRUE(h.bpTracker->isHidden());
    // The pause goes through aPlayExecute exactly once and turns auto play off.
    EXPECT_EQ(h.calls.count("aPlayExecute"), 1);
    EXPECT_FALSE(h.qibPlay->isChecked());
    EXPECT_TRUE(h.calls.contains("EnableAutoPlay(False)"));
    // Back on the main screen the tracker shows again; nothing is paused twice.
    h.area->AdjustMainArea(h.frame.aViewNone);
    EXPECT_FALSE(h.bpTracker->isHidden());
    // Returning shows the tracker and leaves the aPlayExecute count at one.
    EXPECT_EQ(h.calls.count("aPlayExecute"), 1);
}

TEST(PagesTest, ButtonEnablingFollowsTheTrackerAndPage)
{
    PagesHarness h;
    h.window.show();
    h.StartOn(0);
    // A range of 0..10 with the value at 10 puts the tracker at its end.
    h.btPlayTracker->setRange(0, 10);
    h.btPlayTracker->setValue(10);
    h.area->CheckButtonEnabling();
    EXPECT_TRUE(h.frame.aViewNone->isChecked());
    // On page 0 the main-screen action is checked but disabled; on page 3 further down it is
    // unchecked and enabled again.
    EXPECT_FALSE(h.frame.aViewNone->isEnabled());
    EXPECT_TRUE(h.actions["aPlay"]->isEnabled());
    EXPECT_FALSE(h.actions["aFrameForward"]->isEnabled()) << "at the end without loop";
    EXPECT_TRUE(h.actions["aFrameBack"]->isEnabled());
    EXPECT_FALSE(h.frame.aViewAlbums->isEnabled());
    EXPECT_TRUE(h.actions["aSessionNotes"]->isEnabled());
    // An empty range of 0..0 disables playback and the info action.
    h.btPlayTracker->setRange(0, 0);
    h.area->CheckButtonEnabling();
    EXPECT_FALSE(h.actions["aPlay"]->isEnabled());
    EXPECT_FALSE(h.actions["aViewInfo"]->isEnabled());
    // Setting currentPage directly lets CheckButtonEnabling be checked for another page without a
    // switch.
    h.currentPage = 3;
    h.area->CheckButtonEnabling();
    EXPECT_FALSE(h.frame.aViewNone->isChecked());
    EXPECT_TRUE(h.frame.aViewNone->isEnabled());
}

// ---- Deferral ---------------------------------------------------------------------------------

TEST(DeferralTest, NestedDeferralsRepaintOnceAtTheOutermostEnd)
{
    PagesHarness h;
    h.window.show();
    // The window must be exposed and its pending paints flushed before counting, or a paint left
    // over from showing it would be counted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.window));
    QApplication::processEvents();
    QWidget *area = h.frame.pArea;
    // Paints are counted on a child of the deferred area, so the check covers children too.
    EventCounter paints(h.frame.bpMovies, QEvent::Paint);
    {
        // TDeferGuard opens a deferral on construction and ends it when its scope closes; two
        // guards on one widget raise its depth to 2.
        TDeferGuard outer(h.updates, area);
        {
            TDeferGuard inner(h.updates, area);
            h.frame.bpMovies->update();
            // Both a queued update and a forced repaint are asked for while the area is deferred;
            // neither may paint before the outer guard ends.
            h.frame.bpMovies->repaint();
            EXPECT_EQ(h.updates.Depth(area), 2);
        }
        EXPECT_EQ(paints.count, 0);
        EXPECT_FALSE(area->updatesEnabled());
        EXPECT_EQ(h.pauseDepth, 1) << "the worker pauses once for all deferrals";
    }
    // The outermost end gives one direct paint; processing events afterwards must add none.
    EXPECT_EQ(paints.count, 1) << "one repaint at the outermost end, children included";
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 1) << "and none queued behind it";
    EXPECT_TRUE(area->updatesEnabled());
    EXPECT_EQ(h.pauseDepth, 0);
}

// Measures one page switch from the main screen to the animations page.
TEST(DeferralTest, PaintsOfOnePageSwitch)
{
    PagesHarness h;
    h.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.window));
    h.StartOn(0);
    QApplication::processEvents();
    EventCounter paints(h.frame.pArea, QEvent::Paint);
    EventCounter moviePaints(h.frame.bpGroupViewer, QEvent::Paint);
    h.area->AdjustMainArea(h.frame.aViewAnimations);
    // Paints counted before the event loop runs were sent during AdjustMainArea itself.
    const int direct = paints.count;
    QApplication::processEvents();
    // Printed to the test log, so the counts can be read even when the expectations pass.
    std::printf("paints of one page switch: pArea %d (%d during the switch), bpGroupViewer %d\n", paints.count, direct,
                moviePaints.count);
    EXPECT_EQ(direct, 1) << "the area is painted when the switch ends";
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(moviePaints.count, 1);
}

TEST(DeferralTest, AnUnmatchedEndDoesNothing)
{
    PagesHarness h;
    h.window.show();
    QWidget *a = h.frame.bpMovies;
    QWidget *b = h.frame.bpAlbums;
    h.updates.DeferUpdate(a);
    // b was never deferred and nullptr names no widget, so both ends are ignored and a stays
    // deferred.
    h.updates.DeferUpdateEnd(b);
    h.updates.DeferUpdateEnd(nullptr);
    EXPECT_FALSE(a->updatesEnabled());
    EXPECT_TRUE(h.updates.UpdatesDeferred(a));
    EXPECT_FALSE(h.updates.UpdatesDeferred(b));
    h.updates.DeferUpdateEnd(a);
    // The second end on a has nothing to match; it must leave a enabled and the pause count at
    // zero.
    h.updates.DeferUpdateEnd(a);
    EXPECT_TRUE(a->updatesEnabled());
    EXPECT_FALSE(h.updates.UpdatesDeferred(nullptr));
    EXPECT_EQ(h.pauseDepth, 0);
}

// Form, MoviePageShowing and FormEnded are hooks on the deferral object. FormEnded is expected
// only when the outermost deferral of Form ends while MoviePageShowing returns true.
TEST(DeferralTest, TheFormsOwnEndRedrawsTheShownItem)
{
    PagesHarness h;
    h.window.show();
    int ended = 0;
    bool movieShowing = true;
    h.updates.Form = h.frame.pArea;
    h.updates.MoviePageShowing = [&] { return movieShowing; };
    h.updates.FormEnded = [&] { ++ended; };
    h.updates.DeferUpdate(h.frame.pArea);
    h.updates.DeferUpdate(h.frame.pArea);
    h.updates.DeferUpdateEnd(h.frame.pArea);
    // The inner end of two leaves the form deferred, so nothing is redrawn yet.
    EXPECT_EQ(ended, 0);
    h.updates.DeferUpdateEnd(h.frame.pArea);
    EXPECT_EQ(ended, 1);
    // With the movie page not showing, ending the form's deferral must not call FormEnded.
    movieShowing = false;
    { TDeferGuard g(h.updates, h.frame.pArea); }
    EXPECT_EQ(ended, 1);
    { TDeferGuard g(h.updates, h.frame.bpMovies); }
    EXPECT_EQ(ended, 1) << "only the form's own deferral";
}

// A throw inside a switch must still unwind every deferral and the worker pause.
TEST(DeferralTest, ASwitchThatThrowsLeavesNoEntryAndTheWorkerRunning)
{
    PagesHarness h;
    h.window.show();
    h.StartOn(2);
    // The item that is shown again cannot be opened.
    h.showLastItem = [] { throw std::runtime_error("cannot open the movie"); };
    // The switch back to the main screen reshows the last item, which throws here.
    EXPECT_THROW(h.area->AdjustMainArea(h.frame.aViewNone), std::runtime_error);
    EXPECT_FALSE(h.updates.UpdatesDeferred(nullptr));
    EXPECT_TRUE(h.frame.pArea->updatesEnabled());
    EXPECT_TRUE(h.frame.bpGroupViewer->updatesEnabled());
    EXPECT_EQ(h.pauseDepth, 0);
    // A refresh that throws inside its own deferral.
    h.StartOn(0);
    // RefreshLibrary is replaced so that the throw comes from inside the refresh's own deferral.
    h.area->Steps.RefreshLibrary = [] { throw std::runtime_error("refresh failed"); };
    EXPECT_THROW(h.area->AdjustMainArea(h.frame.aViewAnimations), std::runtime_error);
    EXPECT_FALSE(h.updates.UpdatesDeferred(nullptr));
    EXPECT_EQ(h.pauseDepth, 0);
}

// ---- Geometry ---------------------------------------------------------------------------------

TEST(GeometryTest, GroupViewerFitEnds)
{
    // Heights of the client area, the splitter and the template tile, then the list and the
    // presentations before and after fitting.
    struct Case {
        int client, splitter, templ, list, sequences, listAfter, sequencesAfter;
    };
    // In the first case, 300 + 12 + 200 = 512 exceeds 400. The presentations shrink to the tile
    // height 100 (412), and the list gives up the last 12, leaving 288 + 12 + 100 = 400. With no
    // template the presentations shrink alone: 200 + 12 + 88 = 300.
    const std::vector<Case> cases = {
        {400, 12, 100, 300, 200, 288, 100},  // the presentations give way to a tile, then the list
        {400, 12, 100, 100, 150, 100, 150},  // fits already
        {50, 12, 100, 0, 200, 0, 100},       // too short for the list and splitter: it stops
        {10, 12, 100, 80, 80, 0, 80},        // nothing can shrink any more
        {300, 12, 0, 200, 200, 200, 88},     // no template: the presentations give way
        {100, 12, 0, 200, 0, 88, 0},         // no template and no presentations: the list, a line a step
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.client);
        int list = c.list, sequences = c.sequences;
        // list and sequences are passed by reference and rewritten in place.
        FitGroupViewer(c.client, c.splitter, c.templ, list, sequences);
        EXPECT_EQ(list, c.listAfter);
        EXPECT_EQ(sequences, c.sequencesAfter);
    }
}

TEST(GeometryTest, GroupViewerInAShortWindowReturns)
{
    PagesHarness h;
    // A 300 by 120 window leaves the group viewer short; the presentations box is then made far
    // taller than the viewer.
    h.window.resize(300, 120);
    h.window.show();
    h.StartOn(0);
    h.area->AdjustMainArea(h.frame.aViewAnimations);
    h.sbSequences->resize(h.sbSequences->width(), 400);
    h.area->bpGroupViewerResize();
    // bpGroupViewerResize must bring the box back within the viewer's height.
    EXPECT_LE(h.sbSequences->height(), h.frame.bpGroupViewer->height());
}

TEST(GeometryTest, ControlBarGapsAreAtMost40)
{
    // Three middle groups of 50 with ample room: 40 below the presentation and the movie group.
    const std::vector<int> tops = StackMiddleGroups(100, 600, {50, 50, 50});
    // StackMiddleGroups(top, bottom, heights) returns each group's top, one per height.
    ASSERT_EQ(tops.size(), 3u);
    // From 100 to 600 there are 500 pixels. The groups take 150, leaving 350; the two lower gaps
    // are capped at 40, and the remaining 270 go to the two upper gaps, 135 each.
    EXPECT_EQ(tops[2] - (tops[1] + 50), 40);
    EXPECT_EQ(600 - (tops[2] + 50), 40);
    EXPECT_EQ(tops[0] - 100, 135);
    EXPECT_EQ(tops[1] - (tops[0] + 50), 135);
    // Little room: the gaps share it.
    const std::vector<int> tight = StackMiddleGroups(0, 190, {50, 50, 50});
    // From 0 to 190 only 40 pixels are free, shared as four gaps of 10: tops 10, 70 and 130, and
    // 130 + 50 + 10 = 190.
    EXPECT_EQ(tight, (std::vector<int>{10, 70, 130}));
    EXPECT_TRUE(StackMiddleGroups(0, 100, {}).empty());
    // CentreRow centres widths 20 and 30 in a row of 100: (100 - 50) / 2 = 25, then 25 + 20 = 45.
    // With 101 the integer division drops the odd pixel.
    EXPECT_EQ(CentreRow(100, {20, 30}), (std::vector<int>{25, 45}));
    EXPECT_EQ(CentreRow(101, {20, 30}), (std::vector<int>{25, 45}));
}

TEST(GeometryTest, ControlBarStacksItsGroups)
{
    // The same stacking on the real bar: a 100-pixel menu group at the top and three middle groups
    // of 50 below it.
    PagesHarness h;
    QWidget *bar = h.frame.bpControl;
    bar->setFixedSize(120, 600);
    // Each group is a named child of the bar placed at the top, so bpControlResize alone decides
    // where it ends up.
    const auto group = [bar](const char *name, int top, int height) {
        auto *w = new QWidget(bar);
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(0, top, 120, height);
        return w;
    };
    group("bpMenuInfoHelp", 0, 100);
    QWidget *page = group("bpPageControl", 0, 50);
    QWidget *seq = group("bpSequenceControl", 0, 50);
    QWidget *movie = group("bpMovieControl", 0, 50);
    h.area->bpControlResize();
    // Stacking within 100..600 puts the first middle group 135 below the menu group: 100 + 135 =
    // 235.
    EXPECT_EQ(page->y(), 235);
    EXPECT_EQ(seq->y() - (page->y() + 50), 135);
    EXPECT_EQ(movie->y() - (seq->y() + 50), 40);
    EXPECT_EQ(600 - (movie->y() + 50), 40);
    // The minimum height is the groups' heights without gaps: 100 + 3 × 50 = 250.
    EXPECT_EQ(bar->minimumHeight(), 250);
}

TEST(GeometryTest, SwitchButtonRebuildsThePresentationList)
{
    PagesHarness h;
    // Both steps are replaced, so the click records the toggle and the refresh in the order they
    // run.
    h.area->Steps.ToggleSequenceIsPresentation = [&h] { h.calls << "Toggle"; };
    h.area->Steps.RefreshSequences = [&h] { h.calls << "RefreshSequences"; };
    QWidget *button = h.area->qibSwitchSeqPres;
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isHidden()) << "only while the catalogue's presentations may be edited";
    // The switch button starts hidden and lives on splitGroupViewer.
    EXPECT_EQ(button->parentWidget(), h.area->splitGroupViewer);
    button->show();
    h.window.show();
    h.area->setSplitterTitle(true);
    // With the title on, the button's right edge sits 4 pixels inside the splitter's right edge.
    EXPECT_EQ(button->x() + button->width(), h.area->splitGroupViewer->width() - 4);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // One click toggles the presentation flag and then rebuilds the list, in that order.
    EXPECT_EQ(h.calls, (QStringList{"Toggle", "RefreshSequences"}));
}

TEST(GeometryTest, SplitterTitle)
{
    PagesHarness h;
    h.window.show();
    h.area->setSplitterTitle(true);
    EXPECT_TRUE(h.area->splitterShowsTitle());
    EXPECT_TRUE(h.area->splitGroupViewer->isEnabled());
    h.area->setSplitterTitle(false);
    EXPECT_FALSE(h.area->splitterShowsTitle());
    // Without a title the splitter is 12 pixels high; with the presentations box hidden it drops
    // to 2 and is disabled.
    EXPECT_EQ(h.area->splitGroupViewer->height(), 12);
    h.sbSequences->hide();
    h.area->setSplitterTitle(true);
    EXPECT_EQ(h.area->splitGroupViewer->height(), 2);
    EXPECT_FALSE(h.area->splitGroupViewer->isEnabled());
}

} // namespace
