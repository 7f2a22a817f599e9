#pragma once
// The tile-list builder: fills a library pane from an XML list, one row per group element and
// one tile per item, and keeps what it can between refreshes. Rows and tiles are reused by
// position; a row whose group and item count are unchanged keeps its tiles, titles and
// thumbnails. Tiles and info areas come from the template-clone pools and go back to them.
//
// Owner: the library panes. GUI thread only.
#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include "foundation/Colors.h"

class QElapsedTimer;
class QLabel;
class QScrollArea;
class QTimer;
class QWidget;
class TDragPanel;
class TQuilPanel;
class TTileLook;
class TXMLElement;
class TXMLElementHolder;
class ITileHost;
struct TSearchRec;

enum TSearchMode { smSearch, smSearchRow, smNoSearch };

// The form's search state that the panes read (the search builds the rest). searchResults is
// owned here; its children may be references to elements of the catalogue and the user data,
// which TfPlendo::ForgetElement removes before such an element is freed.
struct TSearchState {
    std::unique_ptr<TXMLElement> searchResults;
    // Raised whenever searchResults is replaced or dropped (a new one may reuse the old address).
    quint64 resultsGeneration = 0;
    QString searchSummary;
    QString searchSummaryComment;
    // The search summary element (a group of its own at the end of a pane); owned elsewhere.
    TXMLElement *searchSummaryXML = nullptr;
    TSearchState();
    ~TSearchState();
};

// The picture extensions of folder groups.
extern const QStringList kPictureExtensions;

class TTileListBuilder {
public:
    TTileListBuilder(ITileHost &host, TTileLook &look, TSearchState &search);
    ~TTileListBuilder();
    TTileListBuilder(const TTileListBuilder &) = delete;
    TTileListBuilder &operator=(const TTileListBuilder &) = delete;

    int RefreshGenericList(TXMLElement *xmlL, const QString &tag1, const QString &tag2, QScrollArea *sb,
                           const QList<TColor> &Colors, bool isFinal, bool SignificantChange, const QString &typeName,
                           bool LoadImageWithNoWait, QWidget *myDragTemplate, const QStringList &controlMarkers,
                           bool controlMarkersHideOnly, int continueAt, TSearchMode searchMode);
    void ApplyControlMarkers(TDragPanel *row, bool hideOnly, const QStringList &markers);
    // The next picture file of a folder search (files only); nil and the search closed at its end.
    // known: the group's pictures by FILENAME, kept up to date here (none: the group is searched).
    TXMLElement *NextFolderPicture(const QString &folder, int &findResult, TSearchRec &sr, TXMLElement *group,
                                   const QStringList &extensions, QHash<QString, TXMLElement *> *known = nullptr);
    // The album's element of the picture file name in folder: the one known by its FILENAME, else a
    // new one added to group (and to known).
    TXMLElement *FolderPicture(const QString &folder, const QString &name, TXMLElement *group,
                               QHash<QString, TXMLElement *> &known);
    QString GetTextFor(const TXMLElement *item, int width, const QLabel *label);
    // An item's "Hidden": its own (a user's picture carries its album's), else, for an item that
    // stands for a catalogue picture, that of the catalogue element (a group's reference has none).
    QString HiddenOf(const TXMLElement *item);
    bool SearchSelect(const TXMLElement *element);

    // Rows made since the builder was made (tiles and info areas are counted by their pools).
    int RowsMade = 0;

    // A refresh fills the rows at once (but see RowsMayWait), but only the tiles of the rows in
    // view (and a line more) right away. The rest are made as their rows come near the view (scrolled to, the pane
    // shown or grown), a few milliseconds at a time in later turns of the event loop; until then
    // a row keeps their room (TDragPanel::SetPendingTiles), and whoever asks a row for its tiles
    // (TDragPanel::ControlList) gets them made at once. Once made, a pane is as a refresh in one
    // go leaves it.
    // Whether tiles near the view of pane (of any pane: null) are still to come: the event loop
    // makes them by itself.
    bool Filling(const QScrollArea *pane = nullptr) const;
    // Whether any tiles of pane (of any pane: null) are still to come, near the view or not.
    bool TilesToCome(const QScrollArea *pane = nullptr) const;
    // Makes all the tiles still to come now (of pane only, or all).
    void FinishFill(const QScrollArea *pane = nullptr);
    // Before elements of subtree are freed: builds the tiles still to come that would show one
    // of them and clears their handles, so that nothing waits on a freed element.
    void ForgetPending(const TXMLElementHolder *subtree);
    // Runs when the tiles near the view of a pane were made (the highlight is applied again).
    std::function<void(QScrollArea *)> FillDone;
    // The rows of pane may wait as tiles do: a refresh of the pane while it is shown, with no
    // search under way, makes the rows down to a view's height below the view at once and the
    // rest as they come near the view (scrolled to, the pane grown). Until then the pane keeps
    // room for them (their estimated height), and whoever asks for the pane's rows (PaneRows)
    // gets them all made first.
    void RowsMayWait(QScrollArea *pane);
    // Whether rows of pane (of any pane: null) are still to come.
    bool RowsToCome(const QScrollArea *pane = nullptr) const;
    // Makes the rows still to come now (of pane only, or all).
    void FinishRows(const QScrollArea *pane = nullptr);
    // Forgets the rows still to come of pane (it is being emptied).
    void DropRows(const QScrollArea *pane);
    // Runs when the rows a refresh left to come were all made: the pane's owner does for them
    // what it did for the others after the refresh.
    std::function<void(QScrollArea *)> RowsDone;
    // Tiles a refresh builds at once whatever the pane's size.
    static constexpr int kMinTilesAtOnce = 60;

private:
    struct TFill;
    struct TRowFill;
    struct TRows;
    ITileHost &Host;
    TTileLook &Look;
    TSearchState &Search;
    // The results as a set, remade when the results change.
    const TXMLElement *fResultsSeen = nullptr;
    quint64 fResultsGeneration = 0;
    int fResultsCount = -1;
    QSet<const TXMLElement *> fResults;

    TDragPanel *MakeRow(QScrollArea *sb, QWidget *content, int i, const QString &typeName);
    // Fills the rows of the refresh's groups from its next one on. With until >= 0, stops before
    // a row would be made below that height of the pane's content. Leaves r at the group to come
    // (none: all made).
    void FillRows(TRows &r, int until);
    // The refresh's last steps once its rows are all made, or for now.
    void EndRows(TRows &r);
    // Makes rows still to come, of pane only when given, down to until (no limit with until < 0).
    void RunRows(const QScrollArea *pane, int until);
    // How far down the content of sb rows are made at once: the view and one more view.
    static int ViewBottom(const QScrollArea *sb);
    std::shared_ptr<TRows> RowsOf(const QScrollArea *pane) const;
    std::vector<std::shared_ptr<TRows>> fRows;
    QList<QPointer<QScrollArea>> fRowsMayWait;
    void MakePlaceholder(TDragPanel *row, QScrollArea *sb, const QString &text, Qt::Alignment align);
    QString RowTitle(const TXMLElement *group);
    QWidget *FillTile(TRowFill &r, int j);
    bool TileShown(const TFill &f, bool rowShown, const TXMLElement *item);
    // Which jobs a fill takes: all of them, those whose rows are near the view (a view's height
    // above and below it), or those in view.
    enum class TReach { All, Near, InView };
    bool Reaches(const TRowFill &job, TReach reach) const;
    // Builds tiles still to come for at most ms milliseconds (no limit with ms < 0) of the jobs
    // within reach, of pane only when given; schedules the next turn while some near the view
    // remain.
    void RunFill(int ms, const QScrollArea *pane, TReach reach);
    // Makes the job's tiles still to come, for at most ms milliseconds of clock (no limit with
    // ms < 0), and tells its row how many remain; true when none remain.
    bool MakeTiles(TRowFill &job, int ms, const QElapsedTimer &clock);
    static void LogFillEnded(const std::exception &e);
    // The size of the row's tiles made from now on.
    static QSize TileSize(const TDragPanel &row, const TFill &f);
    // Tells the job's row how many of its tiles are still to come (it keeps their room).
    void ShowPending(TRowFill &job);
    // Makes the tiles still to come of row now (its children were asked for).
    void MakeRowNow(TDragPanel *row);
    // Follows the pane's scrolling, showing and sizing: the tiles coming into view are made at
    // once, those near it in the next turns.
    void WatchPane(QScrollArea *sb);
    void PaneMoved(QScrollArea *sb);
    std::shared_ptr<TRowFill> JobOf(const TDragPanel *row) const;
    void ScheduleFill();
    std::deque<std::shared_ptr<TRowFill>> fJobs;
    bool fRunning = false;  // a fill or a refresh is under way: the pane's signals wait for it
    QList<QPointer<QScrollArea>> fWatched;
    QList<QPointer<QScrollArea>> fReport;  // panes with tiles made since their owner last heard
    std::unique_ptr<QObject> fWatcher;
    std::unique_ptr<QTimer> fTurn; // the next turn
};

// Builds the tiles still to come of pane, whichever builder began them (a reader of the rows'
// geometry needs them).
void FinishPaneFill(const QScrollArea *pane);
