#pragma once
// The thumb of a slider: places itself along a track made of other controls (low end, high end,
// middle piece, progress bar), horizontally, vertically or on a circle, and turns drags into a
// position.
#include <QPointer>

#include "QuilImageButton.h"

enum TTrackType { ttCircle, ttVertical, ttHorizontal };

class TQuilTracker : public TQuilImageButton {
    Q_OBJECT
public:
    // The sender OnTrackChange reports for a position set by code; drags report the tracker.
    static constexpr QObject *SetByCode = nullptr;

    explicit TQuilTracker(QWidget *parent = nullptr);
    ~TQuilTracker() override;

    QWidget *baseControlL() const { return fBaseControlL; }
    QWidget *baseControlH() const { return fBaseControlH; }
    QWidget *baseControlM() const { return fBaseControlM; }
    QWidget *progressControl() const { return fProgressControl; }
    // Binding a track control also routes its mouse presses, moves and releases to the tracker.
    void SetBaseControlL(QWidget *control);
    void SetBaseControlH(QWidget *control);
    void SetBaseControlM(QWidget *control);
    void SetProgressControl(QWidget *control);

    int TrackBorder() const { return fTrackBorder; }
    void SetTrackBorder(int value);
    int Min() const { return fMin; }
    void SetMin(int value);
    int Max() const { return fMax; }
    void SetMax(int value);
    int Position() const { return fPosition; }
    // Clamps to Min..Max, re-places the thumb and reports SetByCode; the same non-zero value
    // again does nothing.
    void SetPosition(int value);
    TTrackType TrackType() const { return fTrackType; }
    void SetTrackType(TTrackType value);
    int xOffset() const { return fOffset.x(); }
    int yOffset() const { return fOffset.y(); }
    void SetxOffset(int value);
    void SetyOffset(int value);
    int xExtension() const { return fExtension.x(); }
    int yExtension() const { return fExtension.y(); }
    void SetxExtension(int value);
    void SetyExtension(int value);

    // True only while the tracker holds a drag: disabling, hiding, losing the window or the mouse,
    // a move without the button and a freed low end all end it.
    bool IsTracking() const { return fTracking; }
    // The track length along which the position runs (pixels; may be 0 or less when the thumb is
    // wider than the track).
    int TrackLength() const;
    // Puts the thumb where the position says (nothing without a low-end control).
    void PlaceThumb();

signals:
    void OnTrackChange(QObject *sender);
    // The drag ended; the pointer position in the tracker's coordinates.
    void OnEndDrag(QPoint pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Ends a drag that lost its mouse as a release would, but without a click.
    void CancelPress() override;

private:
    void Bind(QPointer<QWidget> &slot, QWidget *control);
    void TrackDown(QPoint inThumb);
    void TrackMove(QPoint global);
    void TrackUp(QPoint global);
    QRect RectInLParent(QWidget *control) const;

    QPointer<QWidget> fBaseControlL, fBaseControlH, fBaseControlM, fProgressControl;
    int fTrackBorder = 0;
    int fMin = 0;
    int fMax = 100;
    TTrackType fTrackType = ttHorizontal;
    int fPosition = 0;
    QPoint fCaptureOffset;
    QPoint fOffset;
    QPoint fExtension;
    bool fTracking = false;
    bool fPlacing = false;
    QMetaObject::Connection fLowEndDestroyed;
};
