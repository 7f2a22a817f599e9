#pragma once
// How the tiles and rows of the library panes look: the three thumbnail sizes and the template
// geometry derived from them, the text on tiles, contrast colours, the highlight of the current
// and changed items, the user's corner markers with their context menu, and the tidy-up of rows.
//
// A pane is a scroll box whose content widget holds the rows (TDragPanel) stacked top to bottom;
// PaneRows and AlignPane keep that stack. Owner: the library panes. GUI thread only.
#include <functional>
#include <unordered_map>

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>

#include "foundation/Colors.h"
#include "QuilShape.h"

class QAction;
class QActionGroup;
class QMenu;
class QScrollArea;
class TDragPanel;
class TQuilPanel;
class TXMLElement;
class ITileHost;

// Highlight colours ($BBGGRR).
inline constexpr TColor kCurrentItemColor = 0x4696F7;
inline constexpr TColor kChangedItemColor = 0x7E5D19;
inline constexpr TColor kMovedItemColor = 0x3F5FBF;
inline constexpr TColor kMarkerColor = 0x57CCFD;

// A MARKER value read apart. Parts that are missing take the defaults (top left, $57CCFD,
// circle); a colour that does not read takes $57CCFD.
struct TTileMarker {
    QString corner = QStringLiteral("TL");
    TColor color = kMarkerColor;
    TQuilShapeType shape = qstCircle;
};
TTileMarker ParseMarker(const QString &config);
// corner + ":$" + eight hex digits + ":" + shape word.
QString MarkerText(const QString &corner, TColor color, TQuilShapeType shape);

// A mark attribute's "YES" (any case).
bool IsYes(const QString &s);
// The info-area width for a tile width cx at a thumbnail size: cx (doubled below 75) raised to
// the next multiple of 5 strictly above it.
int InfoAreaWidth(int cx, int size);
// The contrast colour of c between light and dark (see the tile look's rules).
TColor ComputeContrastColor(TColor c, TColor light, TColor dark);

// The pane's rows in order, and their stack. A pane's rows may be made a few at a time after its
// refresh (TTileListBuilder::RowsMayWait): PaneRows makes those still to come first, so that its
// reader sees the pane as a refresh in one go leaves it; MadePaneRows lists the rows made so far,
// for readers that the builder calls again for the rows it makes later.
QWidget *PaneContent(QScrollArea *pane);
QList<TDragPanel *> PaneRows(QScrollArea *pane);
QList<TDragPanel *> MadePaneRows(QScrollArea *pane);
// Makes the rows still to come of pane now; forgets them (the pane is emptied). Defined with the
// builder.
void FinishPaneRows(const QScrollArea *pane);
void DropPaneRows(const QScrollArea *pane);
// The room the pane keeps below its rows for the rows still to come.
void SetPaneRowsToCome(QScrollArea *pane, int height);
// Holds the pane's stacking (calls nest); the last EnablePaneAlign stacks once.
void DisablePaneAlign(QScrollArea *pane);
void EnablePaneAlign(QScrollArea *pane);
// Stacks the visible rows at the viewport's width (nothing while held).
void AlignPane(QScrollArea *pane);

class TTileLook {
public:
    explicit TTileLook(ITileHost &host);
    ~TTileLook();
    TTileLook(const TTileLook &) = delete;
    TTileLook &operator=(const TTileLook &) = delete;

    // Makes the templates as hidden children of owner and registers their pools (200, 150, 100).
    void CreateTemplates(QWidget *owner);
    TQuilPanel *bpDragTemplate = nullptr;
    TQuilPanel *bpDragTemplateImage = nullptr;
    TQuilPanel *pDragPanelInfo = nullptr;
    QImage iNewScreen, iWhiteScreen, iDisableMask;

    // The panes (set by the library panes).
    QScrollArea *sbMovies = nullptr;
    QScrollArea *sbPictures = nullptr;
    QScrollArea *sbPresentations = nullptr;
    QScrollArea *sbSequences = nullptr;
    // Rebuilds a pane (ResetTextOnIcon with refresh); runs the pane's resize handler.
    std::function<void(QScrollArea *)> RebuildPane;
    std::function<void(QScrollArea *)> PaneResize;
    // Shows the feature-set name overlay again (setDragPanelOptions with refresh).
    std::function<void()> ShowFeatureSetName;
    // The current presentation's pane (sbFromXML), for HighlightActiveItem without container.
    std::function<QScrollArea *()> CurrentPresentationPane;
    // The element the current presentation is (currentSequenceXML) and the movie (currentMovieXML).
    std::function<TXMLElement *()> CurrentSequence;
    std::function<TXMLElement *()> CurrentMovie;
    // Finds a register action by name; an action it does not have is made here (group, caption).
    std::function<QAction *(const QString &)> FindAction;
    // Binds a handler to a register action (false: not bound, the action's signal is used).
    std::function<bool(const QString &, std::function<void()>)> BindHandler;
    // The colour dialog cdMain: gets the stored colour, returns whether the user confirmed.
    std::function<bool(TColor &)> cdMain;

    int lastThumbnailSize = 96;
    int lastDragPanelInfoWidth = 105;

    // ---- Sizes ----
    int ThumbnailSizeSmall();
    int ThumbnailSizeMedium();
    int ThumbnailSizeLarge();
    int maxThumbnailHeight() { return ThumbnailSizeLarge(); }
    int maxThumbnailWidth() { return 4 * maxThumbnailHeight() / 3; }
    QSize GetThumbnailXY(const QWidget *templ, int size);
    void SetThumbnailSize(int size, QWidget *templ, const QList<QScrollArea *> &panes);
    // Lays the pane's rows out at the current thumbnail size, keeping its scroll position.
    void LayoutPane(QScrollArea *pane, QWidget *templ);
    void LayoutTilesForThumbnailSize(QScrollArea *pane, QWidget *templ, int size);
    void SetCachedThumbnailSize(int size, const QList<QWidget *> &templates);
    // aThumbnailSmall / Medium / Large (group 2): the size s of the action.
    void ThumbnailSizeExecute(int size);
    void SetConstraint(int infoWidth, int size);
    // Connects aThumbnailSmall, aThumbnailMedium and aThumbnailLarge (found with FindAction; made
    // as checkable actions of one exclusive group, children of owner, when the form has none).
    void BindSizeActions(QWidget *owner);

    // ---- Template geometry and text ----
    void setDragPanelOptions(bool withRefresh);
    void bpDragTemplateResize(QWidget *sender);
    void ResetTextOnIcon(int lines, bool overlap, QWidget *templ, bool andRefresh);

    // ---- Colours ----
    TColor ContrastColor(TColor c, bool = false);
    TColor ContrastColorBias(TColor c, bool = false);
    TColor ContrastColorBiasWhite(TColor c, bool = false);
    void HighlightActiveItem(QScrollArea *aContainer, TDragPanel *aPanel, TXMLElement *xmlE);
    void HighlightItemsIn(QScrollArea *pane, TDragPanel *activeRow, TXMLElement *xmlE, bool shadeOn, bool overlap);
    // SearchSelect of the builder (search triangles in HighlightItemsIn).
    std::function<bool(const TXMLElement *)> SearchSelect;

    // ---- Markers ----
    void setMarkerShape(QWidget *tile, const QString &config);
    // Whether the context menu may open on the clicked tile part (items of the user's
    // presentations only); remembers the panel for the menu.
    bool sDecorationContextPopup(QWidget *clicked);
    // Sets the menu's actions from the remembered panel.
    void pmContextPopup();
    void updateMarker();
    void aShapeExecute() { updateMarker(); }
    void aContextTagItemExecute() { updateMarker(); }
    void aContextSelectColorExecute();
    QMenu *pmContext() const { return fMenu; }
    QWidget *MenuPanel() const { return fMenuPanel; }
    // Binds the context menu to a tile template's parts (and so to every clone's).
    void BindContextMenu(QWidget *templ);

    // ---- Tidy-up ----
    void TidysubPanel(QWidget *templ, TDragPanel *row, bool recycle);
    void TidySubPanels(QWidget *templ, QScrollArea *pane, bool recycle);
    // Gives a tile back to the pool: its picture's request dropped, its handles cleared.
    void ReturnTile(QWidget *templ, QWidget *tile);
    // ReturnTile for many tiles, taken out of their window together first.
    void ReturnTiles(QWidget *templ, const QList<QWidget *> &tiles);

    // ---- Diagnostics, transparency ----
    void GetIconDebugInfo(TQuilPanel *sender);
    static void setTransparency(const QList<TQuilPanel *> &panels, QWidget *parent, bool TorF);

private:
    ITileHost &Host;
    std::unordered_map<TColor, TColor> dContrastColor, dContrastColorBias, dContrastColorBiasWhite;
    QMenu *fMenu = nullptr;
    QPointer<QWidget> fMenuPanel;
    TColor fColorTag = kMarkerColor;
    QAction *Action(const QString &name);
    void MakeMenu();
    void HighlightTile(QWidget *tile, TColor colour, bool match, bool shadeOn, bool changed, bool overlap);
    void Bind(QAction *action, QObject *context, std::function<void()> handler);
};
