#pragma once
// Feature sets: the catalogue's FEATURE lists of presentation templates, the grid of their tiles
// (bpFeatureSet), choosing one, and the name overlay with its drop-down in the corner of the
// presentation pane.
//
// Ownership: a FEATURE owns the name elements it was read with. Selecting a set replaces each of
// them with the real PRESENTATION of the same name, listed but owned by the presentation list, so
// that only the FEATURE's own children are ever freed here. The tiles are clones of the hidden
// template pFeatureSetTemplate (children of bpFeatureSet); the overlay is a child of the
// presentation pane. GUI thread only.
#include <functional>
#include <vector>

#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class QEvent;
class QFont;
class QLabel;
class QObject;
class QRegion;
class QWidget;
class TfPlendo;
class TMessageEvent;
class TQuilDropdown;
class TXMLElement;
class TXMLElementHolder;

// The tile grid of the feature-set pane (see FeatureSetGrid).
struct TFeatureGridInput {
    int n = 0;
    QSize client;
    // The pane's padding, already cleared where the pane does not touch its parent's edge.
    QMargins margins;
    // The "Columns" child's Value; 0 or less: computed from the pane's shape.
    int columnsOverride = 0;
    bool hasColumnsOverride = false;
    bool fillGap = true;
    bool acrossThenDown = true;
    // The template's offset inside its cell.
    QPoint offset;
    int bottomBorderHeight = 0;
};
struct TFeatureGrid {
    int columns = 1, rows = 1;
    std::vector<QRect> tiles;
    // A tile's size before the gap is filled.
    QSize cell;
};
// Always at least one column and one row, also for no tiles or an empty pane.
TFeatureGrid FeatureSetGrid(const TFeatureGridInput &in);

// The hover frame's glow: pixels nearer than 10 to an edge in RGB(253, 204, 87), fading inwards.
QImage FeatureSetGlow(QSize size);

// The lines of a tile's name within width x height in that font: each line of the caption broken
// between words where it is too wide, a word wider than the width cut with an ellipsis, and the
// last line that fits ending in an ellipsis when more follows. At least one line.
QStringList FeatureSetNameLines(const QString &caption, const QFont &font, int width, int height);

class TFeatureSets {
public:
    explicit TFeatureSets(TfPlendo &form);
    ~TFeatureSets();
    TFeatureSets(const TFeatureSets &) = delete;
    TFeatureSets &operator=(const TFeatureSets &) = delete;

    // Binds the messages, the timer and the pane's resize; makes the name overlay.
    void Bind();

    // The current set's name and the presentation mode are the settings' (currentFeatureSet,
    // presentationMode); the element is kept here.
    TXMLElement *currentFeatureSetXML = nullptr;

    void selectFeatureSet(const QString &name);
    void WMFeatureSetChange(const TMessageEvent &message);
    void iFeatureSetClick(QWidget *sender);
    // Makes, fills and frees the tiles for the FEATURE list (also the tiles' refresh).
    void bpFeatureSetEndDock();
    void bpFeatureSetResize();
    // Frees the tiles (the template stays): the form is closing.
    void FreeTiles();
    void pFeatureSetTemplateResize(QWidget *tile);
    void iFeatureSetMouseEnter(QWidget *tile);
    void iFeatureSetMouseLeave(QWidget *tile);
    // The part of a tile that takes the hover and the click (in the tile's coordinates): its
    // picture and its name, not the empty rest of a tile stretched to the pane's edge.
    static QRegion TileHotArea(QWidget *tile);

    // ---- Name overlay ----
    void AdjustFeatureSetName();
    // The overlay placed again after the presentation pane's rows changed height.
    void PlaceFeatureSetName();
    // The overlay and its drop-down drawn see-through over the group viewer, or on their own colour
    // (the option "FeatureNameTransparent").
    void FeatureNameTransparency(bool on);
    // True hides the overlay while the presentation pane scrolls and shows it again after a pause;
    // false shows it now.
    void ShowFeatureSetName(bool hide);
    void WMFeatureSetNameOverlay(const TMessageEvent &message);
    void tFeatureSetNameTimer();

    void ForgetElement(const TXMLElementHolder *subtree);
    // Before the catalogue goes (or is read again): every set lists name elements of its own
    // again, so that no set refers to a template freed before it.
    void ReleaseTemplates();

    QWidget *pFeatureSetTemplate = nullptr;
    QWidget *pFeatureSetName = nullptr;
    QLabel *qibFeatureSet = nullptr;
    TQuilDropdown *bddFeatureName = nullptr;
    // The tiles, in FEATURE order.
    std::vector<QPointer<QWidget>> Tiles() const;
    // A child of a tile by its template name ("iFeatureSet").
    static QWidget *TilePart(QWidget *tile, const char *name);

    // Steps of other areas not on the form (default: their seams).
    std::function<void()> CheckSequenceInfoXML;
    std::function<int()> BottomSizeBorderHeight;

private:
    TfPlendo &fForm;
    QPointer<QWidget> fPane;
    std::vector<QPointer<QWidget>> fTiles;
    QObject *fFilter = nullptr;
    bool fPlacingName = false;
    bool fKeepSelection = false;
    // The name overlay waits, hidden, for the presentation pane to show.
    bool fNameWaitsForPane = false;

    void MakeTemplate();
    void MakeNameOverlay();
    QWidget *PresentationPane() const;
    void ShowOverlayNow();
    TXMLElement *Features() const;
    friend class TFeatureTileFilter;
    bool TileEvent(QObject *watched, QEvent *e);
    // Shows or hides the hover look (frame, name colour, hand cursor) once per change.
    void SetTileHover(QWidget *tile, bool on);
};
