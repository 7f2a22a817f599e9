#pragma once
// Gradient and see-through panels, the colour blend they share with the other controls, and a
// scroll box that reports its scrolling.
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "foundation/Colors.h"

class QPainter;

// The picture of what lies behind a see-through panel, drawn as taken (never greyed).
class TSnapshotImage : public QWidget {
    Q_OBJECT
public:
    explicit TSnapshotImage(QWidget *parent = nullptr);
    const QImage &Image() const { return fImage; }
    void SetImage(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage fImage;
};

enum TGradientType { gtNone, gtVertical, gtHorizontal };
enum TBevelCut { bvNone, bvLowered, bvRaised };

// Each of red, green and blue separately: c1 + (c2 - c1) * i div n; n < 1 gives c1. The top byte
// of the result is 0.
TColor InterpolateColor(TColor c1, TColor c2, int i, int n);

// One line per pixel across the gradient direction, coloured by the absolute coordinate (not its
// distance from the rectangle's start) over the rectangle's extent. A NoBrush brush draws nothing.
void DrawGradient(QPainter &painter, const QRect &rect, TGradientType type, TColor endColor,
                  TColor startColor, Qt::BrushStyle brushStyle = Qt::SolidPattern);

class TQuilPanel : public QWidget {
    Q_OBJECT
public:
    // The panel's private request to retake its snapshot; posted once for many invalidations.
    static constexpr QEvent::Type TransparencyRefreshEvent = QEvent::Type(QEvent::User + 1624);

    explicit TQuilPanel(QWidget *parent = nullptr);
    ~TQuilPanel() override;

    TColor Color() const { return fColor; }
    void SetColor(TColor value);
    TGradientType GradientType() const { return fGradientType; }
    void SetGradientType(TGradientType value);
    TColor ColorEnd() const { return fColorEnd; }
    void SetColorEnd(TColor value);
    Qt::BrushStyle BrushStyle() const { return fBrushStyle; }
    void SetBrushStyle(Qt::BrushStyle value);
    bool EraseUncovered() const { return fEraseUncovered; }
    void SetEraseUncovered(bool value) { fEraseUncovered = value; update(); }
    bool isOpaque() const { return testAttribute(Qt::WA_OpaquePaintEvent); }
    void SetisOpaque(bool value) { setAttribute(Qt::WA_OpaquePaintEvent, value); }
    QWidget *TransparencyParent() const { return fTransparencyParent; }
    void SetTransparencyParent(QWidget *value);
    // An ARGB colour ($AABBGGRR) laid over the snapshot; alpha 0 lays nothing.
    TColor TransparencyScreen() const { return fTransparencyScreen; }
    void SetTransparencyScreen(TColor value);
    // Takes the background from the parent: no fill of its own.
    bool ParentBackground() const { return fParentBackground; }
    void SetParentBackground(bool value);

    TBevelCut BevelOuter() const { return fBevelOuter; }
    void SetBevelOuter(TBevelCut value) { fBevelOuter = value; update(); }
    TBevelCut BevelInner() const { return fBevelInner; }
    void SetBevelInner(TBevelCut value) { fBevelInner = value; update(); }
    int BevelWidth() const { return fBevelWidth; }
    void SetBevelWidth(int value) { fBevelWidth = std::max(1, value); update(); }
    int BorderWidth() const { return fBorderWidth; }
    void SetBorderWidth(int value) { fBorderWidth = std::max(0, value); update(); }
    QString Caption() const { return fCaption; }
    void SetCaption(const QString &value) { fCaption = value; update(); }
    Qt::Alignment CaptionAlignment() const { return fCaptionAlignment; }
    void SetCaptionAlignment(Qt::Alignment value) { fCaptionAlignment = value; update(); }
    bool ShowCaption() const { return fShowCaption; }
    void SetShowCaption(bool value) { fShowCaption = value; update(); }
    // A wrapped caption breaks at word boundaries and ends in an ellipsis where the panel cannot
    // hold the rest; otherwise it is one line.
    bool CaptionWordWrap() const { return fCaptionWordWrap; }
    void SetCaptionWordWrap(bool value) { fCaptionWordWrap = value; update(); }
    // The wrapped caption's lines as drawn at the panel's present size.
    QStringList CaptionLines() const;

    // The rectangle inside the bevels and the border.
    QRect InnerRect() const;
    // The gradient's colour at a point (for labels that sit on the gradient).
    TColor ColorAtPos(QPoint point) const;
    // Repaints and, with a transparency parent, asks for a new snapshot.
    void Invalidate();
    // Takes the snapshot now (normally done when showing, after a move or resize and on the
    // refresh request).
    void RefreshTransparency();
    bool TransparencyOK() const { return fTransparencyOK; }
    // The image child holding the snapshot; none until a snapshot was taken.
    TSnapshotImage *BackgroundImage() const { return fBackgroundImage; }

    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void TakeSnapshot();
    // The panel's place in the transparency parent: what its snapshot shows.
    QRect PlaceBehind() const;
    void PostRefresh();

    TColor fColor = clBtnFace;
    TGradientType fGradientType = gtNone;
    TColor fColorEnd = 0;
    Qt::BrushStyle fBrushStyle = Qt::SolidPattern;
    QPointer<QWidget> fTransparencyParent;
    bool fTransparencyOK = false;
    TColor fTransparencyScreen = 0;
    bool fEraseUncovered = false;
    bool fParentBackground = false;
    TBevelCut fBevelOuter = bvRaised;
    TBevelCut fBevelInner = bvNone;
    int fBevelWidth = 1;
    int fBorderWidth = 0;
    QString fCaption;
    Qt::Alignment fCaptionAlignment = Qt::AlignCenter;
    bool fShowCaption = true;
    bool fCaptionWordWrap = false;
    TSnapshotImage *fBackgroundImage = nullptr;
    // Where the current snapshot was taken (empty: none since the panel was last hidden).
    QRect fSnapshotPlace;
    // The panel hides and shows itself for a snapshot: those are not the user's.
    bool fInSnapshot = false;
};

// A scroll box that reports horizontal and vertical scrolling.
class TQuilScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TQuilScrollBox(QWidget *parent = nullptr);

signals:
    void OnHScroll(QObject *sender);
    void OnVScroll(QObject *sender);
};

// Draws the raised or lowered frame of a panel and shrinks rect by it.
void DrawBevel(QPainter &painter, QRect &rect, TBevelCut cut, int width);
