#pragma once
// Item selection: turns clicks on the library panes' rows and tiles into the form's selection
// (the current list, the current item, the list whose information page shows), restores the
// selection from stored names, confirms order changes and keeps the panes' row heights. It also
// holds the small control look-ups the tile code uses.
//
// Owner: the main form. The selection itself lives in the form's element fields (TFormElements),
// so that ForgetElement clears it; this object keeps only flags and the press point. Steps of
// areas that are not built yet go through the std::function members below (each logs a seam until
// the form binds it). GUI thread only.
#include <functional>

#include <QPoint>
#include <QPointer>
#include <QString>

class QObject;
class QScrollArea;
class QWidget;
class TDragPanel;
class TQuilSearch;
class TXMLElement;
class TfPlendo;

// Where ClickToActivatePanelX and SetActiveSequencePanel scroll: to an item, to the current item
// (no item given), or nowhere.
struct TScrollTo {
    TXMLElement *item = nullptr;
    bool none = false;
    static TScrollTo Current() { return {}; }
    static TScrollTo Nowhere() { return {nullptr, true}; }
    static TScrollTo Item(TXMLElement *e) { return {e, false}; }
};

// The first direct child of container that is a picture control (a tile's thumbnail).
QWidget *GetSubImage(const QWidget *container);
// Starting at sender, the first control upwards that holds an element; the climb does not start
// when sender is named templateName (the template's own picture), and ends at a parentless control.
TXMLElement *effectiveSenderXML(const QObject *sender, const QString &templateName);

class TSelection {
public:
    explicit TSelection(TfPlendo &form);
    ~TSelection();
    TSelection(const TSelection &) = delete;
    TSelection &operator=(const TSelection &) = delete;

    // Swallows the next row activation (a mark toggle on an info area sets it).
    bool ignoreNextActivate = false;
    // A drag or a context menu took the press: the release is no click.
    bool disableClick = false;
    bool DragForbidden = false;
    // The press point (global) of the last press on a tile part or info area.
    QPoint tDragDelayAt;

    // ---- Steps of other areas ----
    // The presentation slider and next/previous enabling follow the current item.
    std::function<void()> AdjustForMovieSequenceRelationship;
    // Whether the tile's presentation shows its repeat-count overlays (then a click keeps the page).
    std::function<bool(const QWidget *tile)> ShowsRepeatCountOverlays;
    // The search box when a search is active; null otherwise.
    std::function<TQuilSearch *()> ActiveSearchBox;
    // Places the feature-set name overlay over the presentations pane again.
    std::function<void()> PlaceFeatureSetName;

    // Binds the clicks of the tile and info-area templates (and so of every clone), the rows'
    // clicks and the panes' resize handling. Once, after the tile templates are made.
    void BindPanes();

    // ---- Look-ups ----
    QScrollArea *sbFromXML(const TXMLElement *element) const;
    QScrollArea *sbFromVisible() const;
    void ScrollInView(const TXMLElement *element);

    // ---- Clicks ----
    // The click of a tile part; cursor is where the mouse was released (global).
    void iDropClick(QWidget *sender, QPoint cursor);
    void ClickToActivatePanel(QWidget *sender);
    void ClickToActivatePanelX(QWidget *control, TScrollTo scrollTo, bool resetUpdate);
    void SetActiveSequencePanel(TDragPanel *row, TScrollTo scrollTo);
    // The double click on a row's "Order changed" label.
    void lOrderChangedLabelDblClick(QWidget *sender);

    // ---- Restoring ----
    void SetCurrentSequenceAndMovieFromName(const QString &sequenceName, const QString &movieName);
    void UpdateSequenceNameLabel();

    // The panes' resize handler: every row as high as its lowest visible child reaches.
    void sbSequencesResize(QScrollArea *pane);

private:
    class TPartWatcher;
    TfPlendo &fForm;
    QPointer<TPartWatcher> fTileWatcher, fInfoWatcher, fRowWatcher, fPaneWatcher;

    void SetCurrentSequence(TXMLElement *list);
    void ScrollToTile(QScrollArea *pane, TDragPanel *row, TXMLElement *item);
};
