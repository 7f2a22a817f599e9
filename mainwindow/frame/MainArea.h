#pragma once
// The main area's pages: which page shows (AdjustMainArea), what a page does when it becomes
// visible (the end-of-dock handlers), which playback and view commands are enabled
// (CheckButtonEnabling), the library pane's split between item list and presentation list, and
// the control bar's layout.
//
// Steps of other areas (showing an item, the library refresh, the session pages, search and
// feature sets) come through TSteps, bound by the form; an unbound step does nothing (the form
// binds seams for the ones not built). Controls of other areas are found by name below the form
// when needed, so that a missing one counts as hidden.
//
// Owner: the main form. GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include "MainSettings.h"

class QAction;
class QObject;
class QWidget;
class TAlignLayout;
class TControlBar;
class TDeferredUpdates;
class TMainActions;
class TPaneSplitter;
class TWindowFrame;
class TXMLElement;

// Where the middle groups of the control bar go: the tops of the visible groups (heights, in
// order) stacked between top and bottom; gaps at most 40.
std::vector<int> StackMiddleGroups(int top, int bottom, const std::vector<int> &heights);
// The lefts of a centred row of controls of these widths in a bar that wide.
std::vector<int> CentreRow(int barWidth, const std::vector<int> &widths);
// The item list and presentation list heights fitted into the group viewer's client height:
// the presentation list gives way while it is higher than a tile template, then the item list;
// stops when nothing can shrink (an item list of 0 in a window too short).
void FitGroupViewer(int clientHeight, int splitterHeight, int templateHeight, int &listHeight, int &sequencesHeight);

class TMainArea {
public:
    struct TSteps {
        std::function<void(const QString &line)> Debug; // only at debug level above 0
        std::function<void(bool on)> EnableAutoPlay;
        std::function<bool()> AutoPlay;
        std::function<void()> StartAutoPlay;
        std::function<void()> StoreMovieSpeed;
        std::function<void()> EndInPlaceEdit;
        std::function<bool()> FeaturesLoaded;
        std::function<bool()> SearchAllowed;
        // The summary of an active search ("" when none is active).
        std::function<QString()> SearchSummary;
        std::function<void(const QString &title)> ResetTitle;
        std::function<void(bool show)> ShowFeatureSetName;
        std::function<bool()> AlbumWatching;
        std::function<void(bool run)> AlbumChangeTimer;
        std::function<void()> aPlayExecute;
        std::function<bool()> PlayerExists;
        std::function<bool()> PlayerVisible;
        std::function<void()> PlayerRedraw;
        std::function<bool()> ShowComplete;
        // forceRedisplay := True and the last displayed item shown again.
        std::function<void()> ShowLastItem;
        std::function<void()> RefreshLibrary;
        std::function<void()> StopWaiting;
        std::function<void()> RefreshAlbums;
        std::function<void(bool scrollToEnd)> RefreshSessionLog;
        std::function<void(bool fromLog)> RefreshSessionPreview;
        std::function<void()> RebuildFeatureSet;
        std::function<void()> DebugRefresh;
        std::function<void()> CheckInfoVisible;
        std::function<void()> CheckPresInfoVisible;
        std::function<void()> RefreshSequences;
        std::function<void()> ToggleSequenceIsPresentation;
        std::function<bool()> ItemShown;
        std::function<QString(const QString &)> Translate;
        // RealignScreen: the tiles of the library panes at the current thumbnail size, the
        // album tiles, the form's minimum width.
        std::function<void()> SetThumbnailSizes;
        std::function<void()> SetAlbumSize;
        std::function<void()> SetConstraint;
    };
    TSteps Steps;

    TMainArea(TWindowFrame &frame, TMainActions &actions, TDeferredUpdates &updates, int &currentPage,
              TPresentationMode &presentationMode);
    ~TMainArea();

    // Shows the page of a page action (the handler of the page actions).
    void AdjustMainArea(QObject *Sender);
    void CheckButtonEnabling();
    void RedrawCurrentMedia(bool redraw);
    // After a drag of the window frame: the tiles and the form's minimum width follow the size.
    void RealignScreen();
    // Binds the page actions' handlers.
    void BindActions();

    // The end-of-dock handlers of the page panels.
    void bpMoviesEndDock(QWidget *Sender);
    void bpGroupViewerEndDock(QWidget *Sender);
    void bpAlbumsEndDock(QWidget *Sender);
    void bpSessionPreviewEndDock(QWidget *Sender);
    void bpSessionLogEndDock(QWidget *Sender);
    void bpFeatureSetEndDock(QWidget *Sender);
    void bpDebugEndDock(QWidget *Sender);

    // The library split: the item lists over the splitter over sbSequences.
    void SetupGroupViewer(QWidget *sbPresentations, QWidget *sbMovies, QWidget *sbPictures, QWidget *sbSequences,
                          QWidget *bpDragTemplate);
    TPaneSplitter *splitGroupViewer = nullptr;
    bool splitterShowsTitle() const;
    void setSplitterTitle(bool show);
    void bpGroupViewerResize();
    void splitGroupViewerMoved();
    // The item list keeps five quarters of a tile, at the expense of sbSequences.
    void FiveQuartersRule();
    void qibSwitchSeqPresClick();
    // The button on the presentation list's splitter that switches it to the catalogue's
    // presentations (shown only while those may be edited).
    QWidget *qibSwitchSeqPres = nullptr;
    // The control bar: its groups and their layout (every resize of bpControl).
    TControlBar &ControlBar() const { return *fControlBar; }
    void bpControlResize();
    // bpMovies resize: the picture centred.
    void bpMoviesResize();

    // Nothing while starting up.
    bool startingUp = false;
    // The filter of the panels' resizes and the lists' wheel (set by the form).
    std::unique_ptr<QObject> Events;

private:
    QWidget *W(const char *name) const;
    QAction *A(const char *name) const;
    void Debug(const QString &line) const;
    void EndDock(int page, QWidget *Sender);
    QWidget *VisibleItemList() const;
    void PlaceSwitchButton();

    TWindowFrame &fFrame;
    TMainActions &fActions;
    mutable QHash<QByteArray, QPointer<QWidget>> fKnown;
    TDeferredUpdates &fUpdates;
    int &currentPage;
    TPresentationMode &presentationMode;
    QWidget *fItemLists[3] = {};
    QWidget *fSequences = nullptr;
    QWidget *fDragTemplate = nullptr;
    QString fSplitterTitle;
    std::unique_ptr<TControlBar> fControlBar;
};
