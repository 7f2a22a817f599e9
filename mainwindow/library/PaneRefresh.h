#pragma once
// The combined refresh of the library panes and the other lists of the main area: which panes,
// in which order, with what around them. The pane routines themselves are steps the owner binds
// (the panes' own refreshes, the albums, the session preview, the feature-set pane); an unbound
// step is skipped. GUI thread only.
#include <functional>

#include <QPointer>
#include <QString>

class QWidget;

enum TRefreshItem : int {
    riMovies = 1,
    riPictures = 2,
    riAlbums = 4,
    riSequences = 8,
    riPresentations = 16,
    riSessionPreview = 32,
    riFeatureSet = 64,
};
using TRefreshItems = int;

class TPaneRefresh {
public:
    // The panes whose visibility decides; a missing one counts as hidden.
    QPointer<QWidget> bpGroupViewer, sbPresentations, sbSequences, sbMovies, sbPictures, sbAlbums,
        sbSessionPreview, bpFeatureSet;

    struct TSteps {
        std::function<void(bool searchActive)> RefreshPresentations;
        std::function<void(bool scrollToCurrent)> RefreshSequences;
        std::function<void(bool searchActive)> RefreshMovies;
        std::function<void(bool forceNoWait, bool searchActive)> RefreshPictures;
        std::function<void()> RefreshAlbums;
        std::function<void()> RefreshSessionPreview;
        std::function<void()> RebuildFeatureSet;
        // Wakes the thumbnail worker for what the refresh queued.
        std::function<void()> StopWaiting;
        std::function<void()> HighlightActiveItem;
        std::function<void()> ShowFeatureSetName;
        std::function<void()> DeferUpdate;
        std::function<void()> DeferUpdateEnd;
        // Writes a line to the log (when the log is on).
        std::function<void(const QString &line)> Log;
    } Steps;

    // Refreshes the members of refreshSet in their fixed order: presentations, sequences, movies,
    // pictures, albums, session preview, feature set; with onlyIfVisible a member whose pane is
    // hidden is skipped. The thumbnail worker is woken once at the end.
    void RefreshAll(TRefreshItems refreshSet, bool onlyIfVisible, bool searchActive);
    // The handler of WM_REFRESHALL: the set from wParam (low byte), the flags from lParam.
    void WMRefreshAll(qintptr wParam, qintptr lParam);
};
