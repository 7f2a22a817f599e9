#pragma once
// The flow panel that holds the tiles of one group in the library panes: gaps between tiles, a
// hanging indent, an active colour, and an info area whose title, markers and indicators it
// manages.
#include <functional>

#include <QList>
#include <QPointer>
#include <QSet>
#include <QSize>

#include "QuilPanel.h"

enum TFlowStyle {
    fsLeftRightTopBottom,
    fsRightLeftTopBottom,
    fsLeftRightBottomTop,
    fsRightLeftBottomTop,
    fsTopBottomLeftRight,
    fsBottomTopLeftRight,
    fsTopBottomRightLeft,
    fsBottomTopRightLeft,
};

enum TAnchorKind { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = int;

// Which sides of its parent a control keeps its distance to; kept in the dynamic property
// "Anchors" (left and top when unset).
TAnchors ControlAnchors(const QWidget *control);
void SetControlAnchors(QWidget *control, TAnchors anchors);
// A control's Tag (the dynamic property "Tag"; 0 when unset).
int ControlTag(const QWidget *control);
void SetControlTag(QWidget *control, int tag);

// Given a colour, the colour to use for text on it.
using TAdjustColor = std::function<TColor(TColor)>;

class TDragPanel : public TQuilPanel {
    Q_OBJECT
public:
    explicit TDragPanel(QWidget *parent = nullptr);
    ~TDragPanel() override;

    bool Active() const { return fActive; }
    void SetActive(bool value);
    TColor activeColor() const { return fActiveColor; }
    void SetactiveColor(TColor value);
    TColor inactiveColor() const { return fInactiveColor; }
    void SetinactiveColor(TColor value);
    QWidget *InfoArea() const { return fInfoArea; }
    void SetInfoArea(QWidget *value) { fInfoArea = value; }
    TAnchorKind InfoAreaPosition() const { return fInfoAreaPosition; }
    void SetInfoAreaPosition(TAnchorKind value) { fInfoAreaPosition = value; }
    bool HangingIndent() const { return fHangingIndent; }
    void SetHangingIndent(bool value);
    int ControlXGap() const { return fControlXGap; }
    void SetControlXGap(int value);
    int ControlYGap() const { return fControlYGap; }
    void SetControlYGap(int value);
    TFlowStyle FlowStyle() const { return fFlowStyle; }
    void SetFlowStyle(TFlowStyle value);
    bool AutoWrap() const { return fAutoWrap; }
    void SetAutoWrap(bool value);
    // Fits the height (row styles) or width (column styles) to the children after each layout.
    bool AutoSize() const { return fAutoSize; }
    void SetAutoSize(bool value);

    // The children in flow order, tiles still to come made first (see SetPendingTiles).
    QList<QWidget *> ControlList() const;
    // The children made so far, in flow order: for the layout and the tiles' maker, which must
    // not make the rest.
    QList<QWidget *> MadeControls() const;
    // Tiles still to come after the children made so far: count of them (those that will show)
    // are laid out after the made ones as shown tiles of size, so that the panel has its whole
    // size before they are made, and make makes them all when anything asks for the children
    // (and ends this with a count of 0 and no maker). No maker: none to come.
    void SetPendingTiles(int count, QSize size, std::function<void()> make);
    void SetPendingTileSize(QSize size);
    bool TilesToCome() const { return bool(fMakePending); }
    QSize PendingTileSize() const { return fPendingSize; }
    int GetControlIndex(QWidget *control) const;
    void SetControlIndex(QWidget *control, int index);
    // Places the children; while the layout is held it only notes that it is wanted.
    void AlignControls();
    // Holds the layout during a batch of changes (adding, showing, sizing or removing many
    // tiles): each would otherwise lay the whole panel out again. Calls nest; the last
    // EnableAlign lays the panel out once when anything asked for it meanwhile.
    void DisableAlign();
    void EnableAlign();
    bool AlignDisabled() const { return fAlignLevel > 0; }

    // Keeps the info-area child whose name ends with name clear of the other markers anchored on
    // the same side (akLeft or akRight).
    void DisOverlap(const QString &name, TAnchorKind side, int gap, int overrideMargin);
    void SetVisibility(bool TorF, const QString &indicator, bool alwaysVisible);
    // "\x02" clears the title, "\x01" keeps its text; anything else is fitted into the label.
    void SetTitle(const QString &value, const TAdjustColor &adjustColor = {});
    void Refresh() {}

signals:
    void OnAlignControls();

protected:
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool Managed(QWidget *w) const;

    TColor fActiveColor = clBtnFace;
    TColor fInactiveColor = clBtnFace;
    TAnchorKind fInfoAreaPosition = akTop;
    QPointer<QWidget> fInfoArea;
    bool fActive = false;
    bool fHangingIndent = false;
    int fControlXGap = 0;
    int fControlYGap = 0;
    TFlowStyle fFlowStyle = fsLeftRightTopBottom;
    bool fAutoWrap = true;
    bool fAutoSize = false;
    bool fAligning = false;
    int fAlignLevel = 0;
    bool fAlignPending = false;
    // The children in flow order; an entry goes when its child leaves (ChildRemoved comes
    // before the child is gone), so the pointers stay valid. The set answers "already listed"
    // without a scan: panels hold thousands of tiles.
    QList<QObject *> fControls;
    QSet<const QObject *> fListed;
    int fPendingCount = 0;
    QSize fPendingSize;
    std::function<void()> fMakePending;
};

// Holds a drag panel's layout for its own lifetime (DisableAlign ... EnableAlign).
class TDragPanelAlignHold {
public:
    explicit TDragPanelAlignHold(TDragPanel *panel) : fPanel(panel)
    {
        if (fPanel)
            fPanel->DisableAlign();
    }
    ~TDragPanelAlignHold()
    {
        if (fPanel)
            fPanel->EnableAlign();
    }
    TDragPanelAlignHold(const TDragPanelAlignHold &) = delete;
    TDragPanelAlignHold &operator=(const TDragPanelAlignHold &) = delete;

private:
    QPointer<TDragPanel> fPanel;
};
