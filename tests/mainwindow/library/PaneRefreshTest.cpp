// The combined pane refresh: its fixed order, the visible-only rule, the wake of the thumbnail
// worker at the end, and refresh requests that merge while one is pending.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QWidget>

#include "../form/FormWait.h"
#include "MainMessages.h"
#include "PaneRefresh.h"
#include "WinHelpers.h"

namespace {

// Hands the form's messages to TMainMessages, as the form's event() does.
class TReceiver : public QObject {
public:
    // Stays null until the test wires it, and while null every event falls straight through to
    // QObject::event.
    TMainMessages *messages = nullptr;
    // Dispatch gets the first chance at each event; only an event it does not take reaches the
    // base class.
    bool event(QEvent *e) override { return (messages && messages->Dispatch(e)) || QObject::event(e); }
};

// Builds a small copy of the form's widget tree. The four library panes sit inside the group
// viewer, and the albums, preview and feature-set panes sit directly on the window. Nothing is
// shown at the start, so every pane counts as hidden until a test calls show().
class LibraryPanesRefresh : public ::testing::Test {
protected:
    QWidget window;
    // Every child is parented to window, a member declared first, so the children are built after
    // it and deleted with it.
    QWidget *viewer = new QWidget(&window);
    QWidget *presentations = new QWidget(viewer), *sequences = new QWidget(viewer), *movies = new QWidget(viewer),
            *pictures = new QWidget(viewer), *albums = new QWidget(&window), *preview = new QWidget(&window),
            *featureSet = new QWidget(&window);
    TPaneRefresh refresh;
    // Each step appends its name here, so a test can compare the exact order of a refresh, log
    // lines included.
    QStringList calls;

    void SetUp() override
    {
        refresh.bpGroupViewer = viewer;
        refresh.sbPresentations = presentations;
        refresh.sbSequences = sequences;
        refresh.sbMovies = movies;
        refresh.sbPictures = pictures;
        refresh.sbAlbums = albums;
        refresh.sbSessionPreview = preview;
        refresh.bpFeatureSet = featureSet;
        // Turns a flag into "0" or "1". "Pictures 01" thus reads as the first argument 0 and the
        // second 1.
        const auto flag = [](bool b) { return QString::number(int(b)); };
        TPaneRefresh::TSteps &s = refresh.Steps;
        // Captures calls by reference and flag by value, so each step writes into this fixture's
        // log.
        s.RefreshPresentations = [&, flag](bool search) { calls << "Presentations " + flag(search); };
        s.RefreshSequences = [&, flag](bool scroll) { calls << "Sequences " + flag(scroll); };
        s.RefreshMovies = [&, flag](bool search) { calls << "Movies " + flag(search); };
        s.RefreshPictures = [&, flag](bool noWait, bool search) { calls << "Pictures " + flag(noWait) + flag(search); };
        s.RefreshAlbums = [&] { calls << "Albums"; };
        s.RefreshSessionPreview = [&] { calls << "SessionPreview"; };
        s.RebuildFeatureSet = [&] { calls << "FeatureSet"; };
        s.StopWaiting = [&] { calls << "StopWaiting"; };
        s.HighlightActiveItem = [&] { calls << "Highlight"; };
        s.ShowFeatureSetName = [&] { calls << "FeatureSetName"; };
        // These two entries appear only around a refresh made while the viewer is shown, as the
        // expected lists show.
        s.DeferUpdate = [&] { calls << "Defer"; };
        s.DeferUpdateEnd = [&] { calls << "DeferEnd"; };
        s.Log = [&](const QString &line) { calls << "log: " + line; };
    }
};

} // namespace

TEST_F(LibraryPanesRefresh, HiddenPanesToo_InTheFixedOrder_WorkerWokenOnceAtTheEnd)
{
    // The second argument shows up in the log as onlyIfVisible and the third as the search flag.
    // Sequences gets 0 because its argument is the scroll flag, and pictures get noWait 0 with
    // search 1.
    refresh.RefreshAll(127, false, true);
    EXPECT_EQ(calls, (QStringList{"log: Refresh All:  onlyIfVisible=False",
                                  "Presentations 1", "log: Refreshed Presentations",
                                  "Sequences 0", "log: Refreshed Sequences",
                                  "Movies 1", "log: Refreshed Movies",
                                  "Pictures 01", "log: Refreshed Pictures",
                                  "Albums", "log: Refreshed Albums",
                                  "SessionPreview", "log: Refreshed Session Preview",
                                  "FeatureSet",
                                  "StopWaiting", "log: Restarted ImageCache thread",
                                  "Highlight", "FeatureSetName"}))
        << "the viewer is hidden: no deferral";
}

TEST_F(LibraryPanesRefresh, VisibleOnlySkipsHiddenPanes)
{
    // The feature set alone, visible only, while its pane is hidden: no pane is touched.
    refresh.RefreshAll(riFeatureSet, true, false);
    // Only the feature set is requested and its pane is hidden, so neither its rebuild nor any
    // "Refreshed" log line may appear.
    EXPECT_FALSE(calls.contains("FeatureSet"));
    EXPECT_EQ(calls.filter(QStringLiteral("Refreshed")), QStringList());

    // Shown: movies and the album pane; pictures are hidden inside the shown viewer.
    window.show();
    // The panes are hidden after window.show(), so movies and albums stay visible. Presentations
    // are requested but hidden, so the expected list leaves them out together with the name
    // overlay. The list is bracketed by Defer and DeferEnd because the viewer is now visible.
    for (QWidget *w : {presentations, sequences, pictures, preview, featureSet})
        w->hide();
    calls.clear();
    refresh.RefreshAll(riMovies | riPictures | riAlbums | riPresentations, true, false);
    EXPECT_EQ(calls, (QStringList{"log: Refresh All:  onlyIfVisible=True", "Defer", "Movies 0",
                                  "log: Refreshed Movies", "Albums", "log: Refreshed Albums", "StopWaiting",
                                  "log: Restarted ImageCache thread", "Highlight", "DeferEnd"}))
        << "the name overlay follows only a refresh of the presentations";

    // A pane counts as hidden when a parent is.
    viewer->hide();
    // show() clears the pane's own hidden flag, but its hidden parent still leaves it not visible,
    // so it must be skipped.
    movies->show();
    calls.clear();
    refresh.RefreshAll(riMovies, true, false);
    EXPECT_FALSE(calls.contains("Movies 0"));
}

TEST_F(LibraryPanesRefresh, RequestsPostedBeforeTheLoopRunsGiveOneRefreshOfEveryMember)
{
    // The receiver needs the messages object before any posted event is delivered, so the pointer
    // is set before the posts below.
    TReceiver form;
    TMainMessages messages(&form);
    form.messages = &messages;
    int runs = 0;
    // The handler counts how often it runs and passes both message words to WMRefreshAll
    // unchanged.
    messages.Bind(WM_REFRESHALL, [&](const TMessageEvent &m) {
        ++runs;
        refresh.WMRefreshAll(m.WParam, m.LParam);
    });
    // All three posts land before the event loop turns. Two carry 2 as LParam and one carries 0,
    // and the expected list below has the search on for every step that takes it.
    messages.Post(WM_REFRESHALL, 27, 2);  // the end of a search
    messages.Post(WM_REFRESHALL, 30, 0);  // the album-folder poll
    messages.Post(WM_REFRESHALL, 91, 2);  // the search switched off
    // Waits, with a limit of 30000, until the handler has run at least once.
    ASSERT_TRUE(WaitUntil([&] { return runs > 0; }, 30000));
    // A second turn of the loop gives any message that did not merge a chance to arrive, so a
    // count of one shows the requests merged rather than arrived late.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    // The expression keeps only entries that begin with a capital letter, which drops the "log: "
    // lines and leaves just the steps.
    EXPECT_EQ(calls.filter(QRegularExpression(QStringLiteral("^[A-Z]"))),
              (QStringList{"Presentations 1", "Sequences 0", "Movies 1", "Pictures 01", "Albums", "FeatureSet",
                           "StopWaiting", "Highlight", "FeatureSetName"}))
        << "every member of the three sets, hidden panes too, with the search";
}
