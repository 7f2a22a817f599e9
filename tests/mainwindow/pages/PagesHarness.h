/*
 * Builds a main window frame with its pages and actions, then adds, by name, the scroll areas,
 * tracker, play button and image widget that the page layout looks up. It binds TMainArea's steps
 * to lambdas that append to calls instead of doing the work. The frame fills its pages and
 * prepares its panes before the named controls are parented to its panels. The area is created and
 * bound only after updates.PauseWorker is set. Tests then make their own TInfoPanes in panes and
 * pick a starting page with StartOn.
 */
#pragma once
// A main window's frame without the form: the pages, their actions, the controls the page layout
// reads (found by name), a fake player and the other areas' steps recorded.
#include <memory>

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStringList>

#include "DeferredUpdates.h"
#include "FormElements.h"
#include "InfoPanes.h"
#include "MainActions.h"
#include "MainArea.h"
#include "WindowFrame.h"

namespace pagestest {

// Counts the events of one type a widget receives.
class EventCounter : public QObject {
public:
    // The filter is installed on the widget at once and is never removed here, so the counter must
    // outlive the widget or be deleted first.
    EventCounter(QWidget *w, QEvent::Type type) : fType(type) { w->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == fType)
            ++count;
        // Returning false lets every event reach the widget, so counting changes nothing.
        return false;
    }

private:
    QEvent::Type fType;
};

struct PagesHarness {
    QMainWindow window;
    TMainActions actions{&window};
    TWindowFrame frame{&window, actions};
    TDeferredUpdates updates;
    // Tests read the page here after AdjustMainArea, so the area's page changes are seen through
    // this field.
    int currentPage = 0;
    TPresentationMode mode = pmPresentations;
    bool requestedPresInfo = false;
    TFormElements elements;
    std::unique_ptr<TMainArea> area;
    std::unique_ptr<TInfoPanes> panes;
    QStringList calls;
    bool featuresLoaded = true;
    // Each pause adds one and each resume takes one away, so balanced calls leave zero.
    int pauseDepth = 0;
    QScrollArea *sbPresentations = nullptr, *sbMovies = nullptr, *sbPictures = nullptr, *sbSequences = nullptr;
    QWidget *bpTracker = nullptr;
    QSlider *btPlayTracker = nullptr;
    QPushButton *qibPlay = nullptr;
    QWidget *iMain = nullptr;
    // What the shown item's end-of-dock does (SetMovie may throw).
    std::function<void()> showLastItem;

    PagesHarness()
    {
        window.resize(900, 600);
        frame.FillPages();
        frame.PreparePanes();
        const auto list = [this](const char *name) {
            auto *a = new QScrollArea(frame.bpGroupViewer);
            a->setObjectName(QString::fromLatin1(name));
            // Every list starts hidden, and only sbSequences is shown afterwards.
            a->hide();
            return a;
        };
        sbPresentations = list("sbPresentations");
        sbMovies = list("sbMovies");
        sbPictures = list("sbPictures");
        sbSequences = list("sbSequences");
        sbSequences->show();
        bpTracker = new QWidget(frame.bpControl);
        bpTracker->setObjectName(QStringLiteral("bpTracker"));
        btPlayTracker = new QSlider(Qt::Horizontal, bpTracker);
        btPlayTracker->setObjectName(QStringLiteral("btPlayTracker"));
        btPlayTracker->setRange(0, 100);
        qibPlay = new QPushButton(frame.bpControl);
        qibPlay->setObjectName(QStringLiteral("qibPlay"));
        qibPlay->setCheckable(true);
        iMain = new QWidget(frame.bpMovies);
        iMain->setObjectName(QStringLiteral("iMain"));
        updates.PauseWorker = [this](bool pause) { pauseDepth += pause ? 1 : -1; };

        area = std::make_unique<TMainArea>(frame, actions, updates, currentPage, mode);
        TMainArea::TSteps &s = area->Steps;
        // Makes a step that appends a fixed name to calls, for steps whose call is all the tests
        // check.
        const auto record = [this](const char *name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        s.EnableAutoPlay = [this](bool on) { calls << (on ? "EnableAutoPlay(True)" : "EnableAutoPlay(False)"); };
        s.FeaturesLoaded = [this] { return featuresLoaded; };
        s.SearchAllowed = [] { return true; };
        s.PlayerExists = [] { return true; };
        s.PlayerVisible = [] { return true; };
        s.aPlayExecute = [this] {
            calls << "aPlayExecute";
            // Each play toggles the button, as a real play and pause would.
            qibPlay->setChecked(!qibPlay->isChecked());
        };
        s.ShowComplete = [] { return true; };
        s.ShowLastItem = [this] {
            calls << "SetMovie";
            if (showLastItem)
                showLastItem();
        };
        s.RefreshLibrary = record("RefreshAll");
        s.RefreshAlbums = record("RefreshAlbums");
        s.RefreshSessionLog = [this](bool end) { calls << (end ? "RefreshSessionLog(True)" : "RefreshSessionLog(False)"); };
        s.RefreshSessionPreview = [this](bool) { calls << "RefreshSessionPreview"; };
        s.RebuildFeatureSet = record("bpFeatureSetEndDock");
        s.DebugRefresh = record("DebugRefresh");
        area->BindActions();
        area->SetupGroupViewer(sbPresentations, sbMovies, sbPictures, sbSequences, nullptr);
        frame.bpMovies->show();
    }

    // Shows page i as if it were the page shown.
    void StartOn(int page)
    {
        currentPage = page;
        // The loop covers nine panels of frame.bp, and page indexes the same array, so it must be
        // one of those nine.
        for (int k = 0; k < 9; ++k)
            frame.bp[size_t(k)]->setVisible(frame.bp[size_t(k)] == frame.bp[size_t(page)]);
    }
    QWidget *Shown() const
    {
        // Gives the first panel that is not hidden, or null if every panel is hidden.
        for (QWidget *w : frame.bp)
            if (!w->isHidden())
                return w;
        return nullptr;
    }
    int VisiblePanels() const
    {
        int n = 0;
        // Only these seven panels are counted, not every entry of frame.bp.
        for (QWidget *w : {frame.bpMovies, frame.bpGroupViewer, frame.bpAlbums, frame.bpSessionPreview,
                           frame.bpSessionLog, frame.bpFeatureSet, frame.bpDebug})
            n += w->isHidden() ? 0 : 1;
        return n;
    }
};

} // namespace pagestest
