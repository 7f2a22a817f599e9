/*
 * Places a thumb widget along a track made of other widgets and turns drags into a position
 * between Min and Max. Positions are worked out in the low-end control's coordinates, with
 * TrackLength giving the pixel run, and PlaceThumb maps them into the thumb's parent and stretches
 * the progress control to the thumb's middle. Binding a control makes this object its event
 * filter, so presses, moves and releases on the track take the same TrackDown, TrackMove and
 * TrackUp path as those on the thumb. Moves or resizes of either end re-place the thumb.
 */
#include "QuilTracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QCursor>
#include <QMouseEvent>

TQuilTracker::TQuilTracker(QWidget *parent) : TQuilImageButton(parent) {}

TQuilTracker::~TQuilTracker()
{
    for (QWidget *w : {fBaseControlL.data(), fBaseControlH.data(), fBaseControlM.data(),
                       fProgressControl.data()})
        if (w)
            w->removeEventFilter(this);
}

void TQuilTracker::Bind(QPointer<QWidget> &slot, QWidget *control)
{
    if (slot == control)
        return;
    if (slot) {
        // Another slot may still hold the same control.
        const int uses = (fBaseControlL == slot) + (fBaseControlH == slot) +
                         (fBaseControlM == slot) + (fProgressControl == slot);
        // The filter is removed only by the last slot holding the control: with L and H bound to
        // one widget, rebinding H leaves uses at 2 and the filter in place.
        if (uses == 1)
            slot->removeEventFilter(this);
    }
    const bool lowEnd = &slot == &fBaseControlL;
    if (lowEnd) {
        disconnect(fLowEndDestroyed);
        // The drag runs along the low end: without it there is nothing to follow.
        CancelPress();
    }
    slot = control;
    if (control) {
        control->installEventFilter(this);
        if (lowEnd)
            fLowEndDestroyed = connect(control, &QObject::destroyed, this, [this] { CancelPress(); });
    }
    PlaceThumb();
}

void TQuilTracker::SetBaseControlL(QWidget *control) { Bind(fBaseControlL, control); }
void TQuilTracker::SetBaseControlH(QWidget *control) { Bind(fBaseControlH, control); }
void TQuilTracker::SetBaseControlM(QWidget *control) { Bind(fBaseControlM, control); }
void TQuilTracker::SetProgressControl(QWidget *control) { Bind(fProgressControl, control); }

#define QUIL_TRACKER_SETTER(Name, field)      \
    void TQuilTracker::Set##Name(int value)   \
    {                                         \
        if (value == field)                   \
            return;                           \
        field = value;                        \
        PlaceThumb();                         \
    }
QUIL_TRACKER_SETTER(TrackBorder, fTrackBorder)
QUIL_TRACKER_SETTER(Min, fMin)
QUIL_TRACKER_SETTER(Max, fMax)
#undef QUIL_TRACKER_SETTER

void TQuilTracker::SetxOffset(int value) { if (value != fOffset.x()) { fOffset.setX(value); PlaceThumb(); } }
void TQuilTracker::SetyOffset(int value) { if (value != fOffset.y()) { fOffset.setY(value); PlaceThumb(); } }
void TQuilTracker::SetxExtension(int value) { if (value != fExtension.x()) { fExtension.setX(value); PlaceThumb(); } }
void TQuilTracker::SetyExtension(int value) { if (value != fExtension.y()) { fExtension.setY(value); PlaceThumb(); } }

void TQuilTracker::SetTrackType(TTrackType value)
{
    if (value == fTrackType)
        return;
    fTrackType = value;
    PlaceThumb();
}

void TQuilTracker::SetPosition(int value)
{
    if (value == fPosition && value != 0)
        return;
    // Max is applied before Min, so with Min 10 above Max 5 any value ends at 10.
    if (value > fMax)
        value = fMax;
    if (value < fMin)
        value = fMin;
    fPosition = value;
    PlaceThumb();
    emit OnTrackChange(SetByCode);
}

QRect TQuilTracker::RectInLParent(QWidget *control) const
{
    QWidget *lp = fBaseControlL ? fBaseControlL->parentWidget() : nullptr;
    // With no low end the control's plain geometry is used, and the same applies when it shares
    // the low end's parent; otherwise its origin is mapped through global coordinates into that
    // parent.
    if (!control || !lp || control->parentWidget() == lp)
        return control ? control->geometry() : QRect();
    const QPoint tl = lp->mapFromGlobal(control->mapToGlobal(QPoint(0, 0)));
    return QRect(tl, control->size());
}

int TQuilTracker::TrackLength() const
{
    if (!fBaseControlL)
        return 0;
    const QRect l = RectInLParent(fBaseControlL);
    const QSize thumb = ImageSize().isValid() ? ImageSize() : size();
    if (fTrackType == ttVertical) {
        // Vertical runs from the high end's top down to the low end's bottom; horizontal runs from
        // the low end's left to the high end's right. With L at x 10 and H at x 200, both 20 wide,
        // span = 210, and a 16-pixel thumb with border 2 leaves 190 before the extension.
        const int span = fBaseControlH ? l.top() + l.height() - RectInLParent(fBaseControlH).top()
                                       : l.height();
        return span - thumb.height() - 2 * fTrackBorder + fExtension.y();
    }
    const int span = fBaseControlH ? RectInLParent(fBaseControlH).left() +
                                         RectInLParent(fBaseControlH).width() - l.left()
                                   : l.width();
    return span - thumb.width() - 2 * fTrackBorder + fExtension.x();
}

void TQuilTracker::PlaceThumb()
{
    if (!fBaseControlL || fPlacing)
        return;
    QWidget *L = fBaseControlL;
    // Unlike TrackLength, an empty image size here also falls back to the widget size.
    const QSize thumb = ImageSize().isValid() && !ImageSize().isEmpty() ? ImageSize() : size();
    const int tw = thumb.width(), th = thumb.height();
    // 64 bits: Min and Max may lie the whole int range apart. Max below Min counts as Max = Min.
    const long long range = std::max(0LL, static_cast<long long>(fMax) - fMin);
    // Positions count from Min so that a track starting above 0 still starts at its low end;
    // a Max or Min moved past the position leaves the thumb at that end of the track.
    const long long pos = std::clamp(static_cast<long long>(fPosition) - fMin, 0LL, range);
    const int T = TrackLength();
    QPoint p;
    switch (fTrackType) {
    case ttHorizontal:
        p.setY((L->height() - th) / 2);
        // Rounds pos·T/range up: range 100, T 190 and pos 33 give 6369 div 100 = 63; the vertical
        // case truncates instead.
        p.setX(range == 0 ? 0 : int(((range - 1) + pos * T) / range) + fTrackBorder);
        break;
    case ttVertical:
        p.setX((L->width() - tw) / 2);
        p.setY(range == 0 ? 0 : int(pos * T / range) + fTrackBorder);
        break;
    case ttCircle: {
        const double a = range == 0 ? 0.0 : double(pos) * 2 * std::numbers::pi / range;
        int r = L->width() - tw - 2 * fTrackBorder;
        r = std::min(r, L->height() - th - 2 * fTrackBorder);
        // r acts as a diameter, since both terms halve it. With L 100 by 100, a 20-pixel thumb and
        // border 0, r = 80 and angle 0 put the thumb at (80, 40), mid right; y subtracts the sine
        // so angles run counter-clockwise on screen.
        p.setX((int(std::trunc(std::cos(a) * r)) + L->width() - tw) / 2);
        p.setY((L->height() - th - int(std::trunc(std::sin(a) * r))) / 2);
        break;
    }
    }
    p += fOffset;
    QPoint inParent = p;
    // p is in the low end's coordinates: a sibling adds the low end's top-left, a low end that is
    // the parent keeps p, and anything else maps through global coordinates.
    if (parentWidget() && L != parentWidget())
        inParent = L->parentWidget() == parentWidget() ? L->geometry().topLeft() + p
                                                       : parentWidget()->mapFromGlobal(L->mapToGlobal(p));
    // setGeometry sends move and resize events back into PlaceThumb; the flag stops that
    // recursion.
    fPlacing = true;
    setGeometry(QRect(inParent, thumb));
    if (fProgressControl) {
        const QRect l = RectInLParent(L);
        QRect g = fProgressControl->geometry();
        // The progress control starts at the low end's last column and reaches the thumb's middle,
        // never narrower than 0.
        const int left = l.left() + l.width() - 1;
        g.setLeft(left);
        g.setWidth(std::max(0, inParent.x() - left + tw / 2));
        fProgressControl->setGeometry(g);
    }
    fPlacing = false;
}

void TQuilTracker::moveEvent(QMoveEvent *event)
{
    TQuilImageButton::moveEvent(event);
    // While a low end is bound the thumb's place is computed, not requested.
    PlaceThumb();
}

void TQuilTracker::resizeEvent(QResizeEvent *event)
{
    TQuilImageButton::resizeEvent(event);
    PlaceThumb();
}

void TQuilTracker::TrackDown(QPoint inThumb)
{
    if (!isEnabled() || !isVisible())
        return;
    // The grip point stays inside the thumb. A press left of it (arriving from a track control)
    // grips at a quarter width and one right of it at three quarters; a press above grips at row 1
    // and one below at the last row. TrackMove subtracts the grip so the pointer keeps its place
    // on the thumb.
    QPoint c = inThumb;
    if (c.x() < 0)
        c.setX(width() / 4);
    else if (c.x() >= width())
        c.setX(width() * 3 / 4);
    if (c.y() < 0)
        c.setY(1);
    else if (c.y() >= height())
        c.setY(height() - 1);
    fCaptureOffset = c;
    fTracking = true;
    emit OnTrackChange(this);
    SetMouseOver(rect().contains(inThumb));
    ButtonMouseDown();
}

void TQuilTracker::TrackMove(QPoint global)
{
    if (!fTracking || !fBaseControlL)
        return;
    QWidget *L = fBaseControlL;
    const QPoint p = L->mapFromGlobal(global);
    const long long range = static_cast<long long>(fMax) - fMin;
    if (fTrackType == ttCircle) {
        const double x = p.x() - L->width() / 2.0;
        const double y = p.y() - L->height() / 2.0;
        double a;
        // This is the pointer's angle about the low end's centre, counter-clockwise from the right
        // with screen y flipped, and x < 0 adds pi for the left half. A pointer 10 left of centre
        // at the same height gives atan(0) + pi = pi, so range 100 gives 50.
        if (x == 0)
            a = y < 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
        else
            a = std::atan(-y / x);
        if (x < 0)
            a += std::numbers::pi;
        if (a < 0)
            a += 2 * std::numbers::pi;
        // a < 2 pi keeps this below Max.
        const double turn = std::trunc(double(range) * a / (2 * std::numbers::pi));
        fPosition = int(fMin + static_cast<long long>(turn));
    } else {
        const int T = TrackLength();
        long long v = fMin;
        // A thumb as wide as the track (or wider) leaves nothing to divide by.
        if (T >= 1) {
            const int along = fTrackType == ttHorizontal ? p.x() - fCaptureOffset.x()
                                                         : p.y() - fCaptureOffset.y();
            // along is the pointer minus its grip point, where the thumb's edge would sit, and the
            // division rounds up. With T 190, range 100, border 2 and along 65: (63·100 + 189) div
            // 190 = 34.
            v = fMin + ((along - fTrackBorder) * range + T - 1) / T;
        }
        if (v > fMax)
            v = fMax;
        if (v < fMin)
            v = fMin;
        fPosition = int(v);
    }
    PlaceThumb();
    SetMouseOver(rect().contains(mapFromGlobal(global)));
    emit OnTrackChange(this);
    update();
}

void TQuilTracker::TrackUp(QPoint global)
{
    if (!fTracking)
        return;
    // State is cleared before the signals, so their handlers already see no drag. ButtonMouseUp is
    // told whether the release was over the thumb.
    fTracking = false;
    fCaptureOffset = QPoint();
    emit OnTrackChange(this);
    const QPoint local = mapFromGlobal(global);
    ButtonMouseUp(rect().contains(local));
    emit OnEndDrag(local);
}

void TQuilTracker::CancelPress()
{
    // A cancel mirrors TrackUp but goes through the base cancel instead of ButtonMouseUp, and it
    // reports the cursor's present position.
    if (fTracking) {
        fTracking = false;
        fCaptureOffset = QPoint();
        emit OnTrackChange(this);
        TQuilImageButton::CancelPress();
        emit OnEndDrag(mapFromGlobal(QCursor::pos()));
        return;
    }
    TQuilImageButton::CancelPress();
}

void TQuilTracker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        TrackDown(event->position().toPoint());
}

void TQuilTracker::mouseMoveEvent(QMouseEvent *event)
{
    // A move without the button: the release went elsewhere.
    if (fTracking && !(event->buttons() & Qt::LeftButton))
        CancelPress();
    if (fTracking)
        TrackMove(event->globalPosition().toPoint());
    else
        TQuilImageButton::mouseMoveEvent(event);
}

void TQuilTracker::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        TrackUp(event->globalPosition().toPoint());
}

bool TQuilTracker::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || !(w == fBaseControlL || w == fBaseControlH || w == fBaseControlM ||
                w == fProgressControl))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton || !isEnabled())
            return false;
        // The press goes to TrackDown in tracker coordinates, usually outside the thumb, and is
        // consumed so the control itself does not see it.
        TrackDown(mapFromGlobal(me->globalPosition().toPoint()));
        return true;
    }
    case QEvent::MouseMove: {
        if (!fTracking)
            return false;
        auto *me = static_cast<QMouseEvent *>(event);
        // If the button is already up, the drag ends and the move passes on to the control.
        if (!(me->buttons() & Qt::LeftButton)) {
            CancelPress();
            return false;
        }
        TrackMove(me->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton || !fTracking)
            return false;
        TrackUp(me->globalPosition().toPoint());
        return true;
    }
    case QEvent::Move:
    case QEvent::Resize:
        // Only the two ends shape the track, so only their moves and resizes re-place the thumb.
        if (w == fBaseControlL || w == fBaseControlH)
            PlaceThumb();
        return false;
    default:
        return false;
    }
}
