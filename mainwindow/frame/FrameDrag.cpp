/*
 * Moves and sizes the frameless form from mouse events that the filter takes from each shared
 * control, so a press, move and release run through one drag state. Press records the press point,
 * the form's geometry and the presentation list's height, then either waits in state 8 or captures
 * the mouse in the control's own state. Move sets the geometry from the distance since the press,
 * while the caller's steps restore a maximized window, adjust the list and show the debug
 * read-out. Release or a double click resets the state and ends the capture.
 */
#include "FrameDrag.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QWidget>

TFrameDrag::TFrameDrag(QWidget *form, QLabel *title) : QObject(form), fForm(form), fTitle(title)
{
    // Not the form itself: every press its children leave unhandled would reach it and move the window.
    Share(title, 5);
}

void TFrameDrag::Share(QWidget *control, int state)
{
    fStates[control] = state;
    control->installEventFilter(this);
}

int TFrameDrag::PresentationListHeight(int S0, int dy, int H, int C)
{
    if (dy > 0)
        return H > C ? S0 + dy : S0;
    if (H <= C)
        return S0;
    const int grown = H + dy - C;
    // Ex. S0 100, dy 20: with H 50 and C 30 the list grows to 120; with H 30 and C 50 it stays
    // 100.
    return grown > 0 ? S0 + grown : S0 + dy;
}

QPoint TFrameDrag::PendingOffset(QPoint offset, QSize form, QSize formMinimum, int controlHeight,
                                 int controlMinimumHeight)
{
    // Ex. with form width 400 and minimum 300, x is dropped only when 300 - 400 > 400 + x, that is
    // for x below -500.
    if (controlMinimumHeight + controlHeight - form.height() > form.height() + offset.y())
        offset.setY(0);
    if (formMinimum.width() - form.width() > form.width() + offset.x())
        offset.setX(0);
    return offset;
}

bool TFrameDrag::eventFilter(QObject *watched, QEvent *e)
{
    auto *control = qobject_cast<QWidget *>(watched);
    // Events of controls that were never shared pass on untouched.
    if (!control || !fStates.count(control))
        return false;
    // Taken here: a press ignored by a border would reach the bar or form behind it as a second press.
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() != Qt::LeftButton)
            return false;
        Press(control, m->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        auto *m = static_cast<QMouseEvent *>(e);
        if (!(m->buttons() & Qt::LeftButton))
            return false;
        Move(control, m->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() != Qt::LeftButton)
            return false;
        Release(control, m->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // Only the title label, or a control named bpTitle, turns a double click into maximizing.
        if (control != fTitle && control->objectName() != QLatin1String("bpTitle"))
            return false;
        DoubleClick();
        return true;
    default:
        break;
    }
    return false;
}

void TFrameDrag::Press(QWidget *control, QPoint global)
{
    if (CompleteFade)
        CompleteFade();
    // A press while state 9 is set, after a double click on the title, starts nothing.
    if (fState == 9)
        return;
    fState = 8;
    fDownGlobal = global;
    fDownGeometry = fForm->geometry();
    fSequencesAtDown = SequencesHeight ? SequencesHeight() : 0;
    // A maximized window or the title stays in state 8 with no capture, and Move decides later
    // whether it becomes a move.
    if ((Maximized && Maximized()) || control == fTitle)
        return;
    fState = fStates[control];
    fCapture = control;
    control->grabMouse();
}

void TFrameDrag::Move(QWidget *control, QPoint global)
{
    if (fState == 8) {
        const QSize heights = ControlHeights ? ControlHeights() : QSize();
        const QPoint offset = PendingOffset(global - fDownGlobal, fForm->size(), fForm->minimumSize(), heights.width(),
                                            heights.height());
        // A zero offset, from no movement or one the window could not follow, keeps the press
        // pending.
        if (offset.isNull())
            return;
        fState = 5;
        fCapture = control;
        control->grabMouse();
        if (Maximized && Maximized()) {
            // The window comes back to its normal size at the maximized window's corner and goes
            // on moving from there.
            if (DeferUpdate)
                DeferUpdate();
            // The restore re-shows the item, which may throw: the drawing is released all the same.
            const auto release = qScopeGuard([this] {
                if (DeferUpdateEnd)
                    DeferUpdateEnd();
            });
            // The corner is read before the restore changes the geometry, so the normal-sized
            // window is put back there.
            const QPoint corner = fForm->geometry().topLeft();
            if (RestoreFromMaximized)
                RestoreFromMaximized();
            fForm->move(corner);
            // Resetting the press point and geometry makes later movement count from the restored
            // window, not from the original press.
            fDownGlobal = global;
            fDownGeometry = fForm->geometry();
            return;
        }
    }
    // Only the control that holds the capture drives the drag, and only in sizing or moving
    // states.
    if (control != fCapture || fState < 1 || fState > 7)
        return;
    const QPoint d = global - fDownGlobal;
    const QRect g0 = fDownGeometry;
    QRect g = fForm->geometry();
    switch (fState) {
    // States by edge: 1 right and bottom, 2 left and bottom, 3 right, 4 bottom, 5 moves the whole
    // form, 6 left, 7 top. Each takes the geometry at the press plus d, not the current one, so
    // repeated moves do not add up.
    case 1:
        if (!d.isNull()) {
            g.setSize(QSize(g0.width() + d.x(), g0.height() + d.y()));
            fForm->setGeometry(g);
            ApplyListRule(d.y());
        }
        break;
    case 2:
        if (!d.isNull())
            fForm->setGeometry(g0.left() + d.x(), g0.top(), g0.width() - d.x(), g0.height() + d.y());
        break;
    case 3:
        if (d.x() != 0)
            fForm->setGeometry(g0.left(), g0.top(), g0.width() + d.x(), g0.height());
        break;
    case 4:
        if (d.y() != 0) {
            fForm->setGeometry(g0.left(), g0.top(), g0.width(), g0.height() + d.y());
            ApplyListRule(d.y());
        }
        break;
    case 5:
        if (!d.isNull())
            fForm->move(g0.topLeft() + d);
        break;
    case 6:
        if (d.x() != 0)
            fForm->setGeometry(g0.left() + d.x(), g0.top(), g0.width() - d.x(), g0.height());
        break;
    case 7:
        if (d.y() != 0) {
            fForm->setGeometry(g0.left(), g0.top() + d.y(), g0.width(), g0.height() - d.y());
            ApplyListRule(d.y());
        }
        break;
    default:
        break;
    }
    if (DebugLevel && DebugLevel() > 1)
        ShowConfirmSize(control);
}

void TFrameDrag::ApplyListRule(int dy)
{
    if (!SetSequencesHeight)
        return;
    const QSize hc = PaneHeightAndContent ? PaneHeightAndContent() : QSize();
    SetSequencesHeight(PresentationListHeight(fSequencesAtDown, dy, hc.width(), hc.height()));
}

void TFrameDrag::ShowConfirmSize(QWidget *control)
{
    if (!lConfirmSize)
        return;
    const QRect f = fForm->geometry();
    const QRect p = PictureGeometry ? PictureGeometry() : QRect();
    // Shows a running count of moves, the control's address masked to 31 bits, and the form's and
    // the picture's position and size.
    lConfirmSize->setText(QStringLiteral("%1 @ %2: (%3,%4),%5 x %6 (%7,%8),%9 x %10")
                              .arg(++fMoves)
                              .arg(quintptr(control) & 0x7FFFFFFF)
                              .arg(f.left())
                              .arg(f.top())
                              .arg(f.width())
                              .arg(f.height())
                              .arg(p.left())
                              .arg(p.top())
                              .arg(p.width())
                              .arg(p.height()));
    lConfirmSize->adjustSize();
    lConfirmSize->show();
}

void TFrameDrag::Release(QWidget *control, QPoint global)
{
    const int state = fState;
    // The state is cleared before the capture is released, so that the release cannot be handled
    // as part of a drag.
    fState = 0;
    if (fCapture)
        fCapture->releaseMouse();
    fCapture = nullptr;
    // A title click counts only when the press never turned into a move.
    if (state == 8 && control == fTitle && TitleClick)
        TitleClick();
    // The release that follows a double click skips the realign and redraw.
    if (state == 9)
        return;
    // fDownGlobal may have been reset by a restore from maximized, so this compares against that
    // point.
    if (global != fDownGlobal && Realign)
        Realign();
    if (RedrawMedia)
        RedrawMedia();
}

void TFrameDrag::DoubleClick()
{
    // State 9 makes the release that follows, and any press before it, do nothing more.
    fState = 9;
    if (fCapture)
        fCapture->releaseMouse();
    fCapture = nullptr;
    if (ExecuteMaximize)
        ExecuteMaximize();
}
