// The in-process drag: press, hold and move on the tile and info-area parts, the two timers, the
// long press, the cursors, and the dispatch of drag-over and drop to the control under the mouse.
// The drop targets and the changes a drop makes are in DragTargets.cpp.
#include "DragDrop.h"

#include <cmath>
#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGestureEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QTimer>

#include "DragPanel.h"
#include "ElementHandle.h"
#include "LibraryPanes.h"
#include "MainTimers.h"
#include "OptionReactions.h"
#include "Playback.h"
#include "ItemShow.h"
#include "PlendoMain.h"
#include "Presentations.h"
#include "QuilImageButton.h"
#include "QuilOptionsDlg.h"
#include "QuilPanel.h"
#include "Selection.h"
#include "TemplateClones.h"
#include "TileHost.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "foundation/Colors.h"

namespace {

// Reads the role that SetRole stored as an int property. A null widget gives drNone, and a widget
// without the property reads as role 0.
TDragRole RoleOf(const QWidget *w)
{
    return w ? TDragRole(w->property(kDragRoleProperty).toInt()) : drNone;
}

void SetRole(QWidget *part, TDragRole role)
{
    // The role is set through BindTemplateHandler, the same way the event filters are attached in
    // Bind, so RoleOf later reads it from the widget's dynamic property.
    BindTemplateHandler(part, [role](QWidget *w) { w->setProperty(kDragRoleProperty, int(role)); });
}

// The frame colours of the drag cursors ($BBGGRR).
constexpr TColor kCanDropColor = 0x6FFE6F;
// The "cannot drop" frame is used for both the second and the third cursor image in
// MakeTileCursors and pDragPanelInfoStartDrag.
constexpr TColor kCannotDropColor = 0x32FF;

QCursor CursorOf(const QImage &image, QPoint hot)
{
    // The hot spot is given in the image's own pixels, so callers add the 3-pixel border and apply
    // the screen scale before passing it.
    return QCursor(QPixmap::fromImage(image), hot.x(), hot.y());
}

} // namespace

TDragDrop::TDragDrop(TfPlendo &form) : fForm(form) {}

// A drag that never reached Finish would leave its override cursor on the application stack; this
// takes it off.
TDragDrop::~TDragDrop()
{
    if (fCursorSet)
        QApplication::restoreOverrideCursor();
}

// Wires every drag source before any press can be seen. This object becomes the event filter of
// the template parts, the info area and its non-button children, and the record overlay's images.
// The two timers are bound by name to their handlers.
void TDragDrop::Bind()
{
    TTileLook &look = fForm.Library().Look();
    for (QWidget *templ : {static_cast<QWidget *>(look.bpDragTemplate), static_cast<QWidget *>(look.bpDragTemplateImage)}) {
        if (!templ)
            continue;
        // Only these named parts get the tile role; other children of the template pass through
        // RoleOf as role 0.
        for (const char *name : {"iDrop", "lDropTitle", "sDropBack", "sDecoration", "bsSearchMarker", "iDropTitleScreen"})
            if (QWidget *part = GetSubControlByName(templ, QString::fromLatin1(name))) {
                SetRole(part, drTilePart);
                BindTemplateHandler(part, [this](QWidget *w) { w->installEventFilter(this); });
            }
        // The template itself takes the gestures.
        BindTemplateHandler(templ, [this](QWidget *w) { w->installEventFilter(this); });
    }
    if (QWidget *info = look.pDragPanelInfo) {
        // The info panel and its direct widget children take part, but buttons are left out so
        // they keep their own clicks and never start a hold.
        QList<QWidget *> parts{info};
        for (QObject *o : info->children())
            if (o->isWidgetType() && !qobject_cast<QAbstractButton *>(o) && !qobject_cast<TQuilImageButton *>(o))
                parts.append(static_cast<QWidget *>(o));
        for (QWidget *part : parts) {
            SetRole(part, drInfoPart);
            BindTemplateHandler(part, [this](QWidget *w) { w->installEventFilter(this); });
        }
    }
    if (QWidget *overlay = fForm.Show().Playback().pRecordSetting) {
        // The overlay itself gets a role but no filter: HandlerControl and the drop pass-through
        // look for it, while only its images react to presses.
        SetRole(overlay, drRecordSetting);
        for (const char *name : {"lRepeatCount", "iLoop", "iClock"})
            if (auto *image = overlay->findChild<QWidget *>(QString::fromLatin1(name))) {
                SetRole(image, drRecordImage);
                BindTemplateHandler(image, [this](QWidget *w) { w->installEventFilter(this); });
            }
    }
    TMainTimers &timers = fForm.Timers();
    // tDragDelay ends the hold that turns a press into a drag; tPostDrag decides whether a drag
    // that has not moved is a long press.
    timers.Bind(QStringLiteral("tDragDelay"), [this] { tDragDelayTimer(); });
    timers.Bind(QStringLiteral("tPostDrag"), [this] { tPostDragTimer(); });
}

// ---- Small helpers -------------------------------------------------------------------------------

TXMLElement *&TDragDrop::DragElement() const { return fForm.Elements().dragElement; }
// The same distance serves the hold test, the long-press test and the click test, with different
// edges (see WithinDragThreshold).
int TDragDrop::Distance() const { return fForm.Reactions().DragDelayDistance; }
// Returned by reference so that iDropMouseUp can clear the flag after each press.
bool &TDragDrop::DragForbidden() const { return fForm.Presentations().DragForbidden; }
bool TDragDrop::OptionOn(const QString &name) const { return fForm.odMain().GetBooleanValue(name); }

// Strict comparison on each axis. With distance 5 and a press at (10,10), a point at (14,10) is
// within and (15,10) is not. Callers that pass Distance()+1 therefore accept up to Distance()
// pixels, as the <= tests in DragReleaseAt do.
bool TDragDrop::WithinDragThreshold(QPoint a, QPoint b, int distance)
{
    return std::abs(a.x() - b.x()) < distance && std::abs(a.y() - b.y()) < distance;
}

float TDragDrop::getScreenScaleFactor() const { return float(fForm.devicePixelRatioF()); }

// Only the first call pushes an override cursor; later calls replace it. This keeps exactly one
// entry for Finish or the destructor to restore.
void TDragDrop::SetCursor(const QCursor &cursor)
{
    if (fCursorSet)
        QApplication::changeOverrideCursor(cursor);
    else
        QApplication::setOverrideCursor(cursor);
    fCursorSet = true;
}

// ---- Events --------------------------------------------------------------------------------------

bool TDragDrop::eventFilter(QObject *watched, QEvent *e)
{
    auto *w = qobject_cast<QWidget *>(watched);
    // This branch only runs after tDragDelayTimer installed the filter on qApp, so it sees events
    // for every widget.
    if (fState == TDragState::Dragging) {
        // While dragging this filter sits on the application: the pressed control holds the
        // mouse, but it may go (a refresh), and the release must end the drag wherever it lands.
        if (!w)
            return false;
        switch (e->type()) {
        case QEvent::MouseMove: {
            fLastMouse = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
            // Returning true keeps the move from the widget under the mouse, whose own handling
            // would otherwise compete with the drag.
            DragMoveTo(fLastMouse);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *m = static_cast<QMouseEvent *>(e);
            // Releases of other buttons are eaten too, so only the left button can end the drag.
            if (m->button() != Qt::LeftButton)
                return true;
            fLastMouse = m->globalPosition().toPoint();
            DragReleaseAt(fLastMouse);
            return true;
        }
        // A second press during the drag is swallowed, so it cannot start a new hold or click
        // something.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::ShortcutOverride:
            // The form's Esc (Stop) would take the key before it arrives as a key press.
            if (static_cast<QKeyEvent *>(e)->key() != Qt::Key_Escape)
                return false;
            // Accepting the override makes Esc arrive as a KeyPress, which the next case turns
            // into CancelDrag.
            e->accept();
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
                CancelDrag();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    // RoleOf already copes with null, so taking the role before the null check is harmless.
    const TDragRole role = RoleOf(w);
    if (!w)
        return false;
    // Templates receive gestures without a role. An event carrying no gestures is eaten here, and
    // any other gesture event goes on to its widget.
    if (e->type() == QEvent::Gesture) {
        // iDropGesture: a gesture without id is handled here.
        auto *g = static_cast<QGestureEvent *>(e);
        if (g->gestures().isEmpty()) {
            g->accept();
            return true;
        }
        return false;
    }
    // A widget with no role (such as the template itself) has nothing more to do here.
    if (role == drNone)
        return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() != Qt::LeftButton)
            return false;
        // The press is recorded but not consumed (returns false below), so the widget still gets
        // its own press handling.
        fLastMouse = m->globalPosition().toPoint();
        fSwallowRelease = false;
        if (role == drTilePart)
            iDropMouseDown(w, m);
        else if (role == drInfoPart)
            pDragPanelInfoMouseDown(w, m);
        else if (role == drRecordImage)
            fForm.Selection().tDragDelayAt = fLastMouse;
        return false;
    }
    case QEvent::MouseMove: {
        fLastMouse = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
        // Moves matter only during the hold. A tile part cancels once the mouse is more than
        // Distance() pixels away, and an info part cancels on any move, so a drag starts only when
        // the mouse is held still until tDragDelay fires.
        if (fState == TDragState::Pressed && fDelayControl) {
            if (role == drTilePart)
                iDropMouseMove(w, fLastMouse);
            else if (role == drInfoPart)
                pDragPanelInfoMouseMove();
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() != Qt::LeftButton)
            return false;
        fLastMouse = m->globalPosition().toPoint();
        // Every left release ends a pending hold; a release before the delay fired means no drag.
        iDropMouseUp();
        // The release that follows a long-press menu is eaten. Clicks are enabled again here
        // unless the menu is still up; then its aboutToHide handler does it.
        if (fSwallowRelease) {
            fSwallowRelease = false;
            if (!fLongPressTook)
                fForm.Selection().disableClick = false;
            return true;
        }
        if (role == drRecordImage) {
            // The click counts only if the release lands inside the image; the release is eaten
            // either way.
            if (w->rect().contains(m->position().toPoint()))
                iRSDropClick(w, fLastMouse);
            return true;
        }
        return false;
    }
    case QEvent::Leave:
        // Leaving the pressed widget during the hold cancels it like a release.
        if (fState == TDragState::Pressed)
            iDropMouseLeave();
        return false;
    case QEvent::Resize:
        // Only the row's own info area lays out the search marker; children with the info role are
        // skipped.
        if (role == drInfoPart)
            if (auto *row = qobject_cast<TDragPanel *>(w->parentWidget()); row && row->InfoArea() == w)
                pDragPanelInfoResize(w);
        return false;
    default:
        return false;
    }
}

// ---- Press, hold, drag ---------------------------------------------------------------------------

void TDragDrop::StartDelay(QWidget *control, QPoint global)
{
    // StartDelay is the shared start of a hold. The press point is stored in the selection because
    // the drag, long-press, click and record-click tests all measure from it.
    fForm.Selection().tDragDelayAt = global;
    fDelayControl = control;
    fState = TDragState::Pressed;
    fLongPressTook = false;
    QTimer *delay = fForm.Timers().tDragDelay;
    // A zero or negative delay starts the drag at once, inside the press handler.
    if (delay->interval() <= 0)
        tDragDelayTimer();
    else
        delay->start();
}

void TDragDrop::iDropMouseDown(QWidget *sender, QMouseEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers();
    // Ctrl+Alt with the option on toggles the tile's mark (Shift is passed on) instead of starting
    // a hold.
    if ((mods & Qt::AltModifier) && (mods & Qt::ControlModifier) && OptionOn(QStringLiteral("ToggleIsUpdate"))) {
        ToggleTileMark(sender, mods & Qt::ShiftModifier);
        return;
    }
    // Either forbidden flag blocks the hold. Both are cleared on the next release or leave by
    // iDropMouseUp.
    if (DragForbidden() || fForm.Selection().DragForbidden)
        return;
    StartDelay(sender, e->globalPosition().toPoint());
}

void TDragDrop::iDropMouseMove(QWidget *, QPoint global)
{
    if (!WithinDragThreshold(global, fForm.Selection().tDragDelayAt, Distance() + 1))
        iDropMouseUp();
}

void TDragDrop::iDropMouseUp()
{
    fForm.Timers().tDragDelay->stop();
    // Clearing both forbidden flags here means a forbidden drag stays forbidden only until the
    // press that it applied to ends.
    DragForbidden() = false;
    fForm.Selection().DragForbidden = false;
    // Only a pending hold is dropped. During a drag this filter branch is not reached, and Finish
    // ends the drag itself.
    if (fState == TDragState::Pressed) {
        fState = TDragState::Idle;
        fDelayControl = nullptr;
    }
}

void TDragDrop::iDropMouseLeave() { iDropMouseUp(); }

void TDragDrop::pDragPanelInfoMouseDown(QWidget *sender, QMouseEvent *e)
{
    // No hold starts on a row while presentations are being edited.
    if (fForm.Presentations().Editing())
        return;
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & Qt::AltModifier) && (mods & Qt::ControlModifier) && OptionOn(QStringLiteral("ToggleIsUpdate"))) {
        ToggleSequenceMark(sender);
        return;
    }
    // The row is activated by the info area's click (on the release, or at the end of the drag).
    if (PaneOf(sender) != fForm.Library().sbSequences || DragForbidden() || fForm.Selection().DragForbidden)
        return;
    // A press on a child of the info area starts the hold on the info area itself, the widget
    // whose parent is the row.
    QWidget *control = qobject_cast<TDragPanel *>(sender->parentWidget()) ? sender : sender->parentWidget();
    StartDelay(control, e->globalPosition().toPoint());
}

void TDragDrop::pDragPanelInfoMouseMove() { iDropMouseUp(); }

// Fires after the hold delay. If the hold is still pending, nothing forbids it, and the mouse
// stayed strictly within Distance() of the press, the drag object is built, this filter moves to
// qApp, the long-press timer starts, and the cursor is placed at once.
void TDragDrop::tDragDelayTimer()
{
    fForm.Timers().tDragDelay->stop();
    if (fState != TDragState::Pressed || !fDelayControl)
        return;
    if (DragForbidden() || fForm.Selection().DragForbidden ||
        !WithinDragThreshold(fLastMouse, fForm.Selection().tDragDelayAt, Distance())) {
        fState = TDragState::Idle;
        fDelayControl = nullptr;
        return;
    }
    // Set before the drag object is made so that the release ending this drag is not also taken as
    // a click elsewhere.
    fForm.Selection().disableClick = true;
    if (RoleOf(fDelayControl) == drInfoPart)
        pDragPanelInfoStartDrag();
    else
        iDropStartDrag();
    // The start functions leave fDrag empty when the pressed control no longer has an element.
    if (!fDrag) {
        fState = TDragState::Idle;
        return;
    }
    fState = TDragState::Dragging;
    qApp->installEventFilter(this);
    fForm.Timers().tPostDrag->start();
    DragMoveTo(fLastMouse);
}

// Fires once during a drag. If the mouse is still within Distance() of the press, the drag is
// turned into a long press that opens the context menu instead.
void TDragDrop::tPostDragTimer()
{
    fForm.Timers().tPostDrag->stop();
    if (fState != TDragState::Dragging || !fDrag || !fDrag->control)
        return;
    const QPoint at = fForm.Selection().tDragDelayAt;
    if (!WithinDragThreshold(fLastMouse, at, Distance()))
        return;
    QWidget *menuControl = fDrag->control;
    // The menu belongs to the nearest ancestor with a custom context-menu policy, and
    // sDecorationContextPopup must accept that widget.
    while (menuControl && menuControl->contextMenuPolicy() != Qt::CustomContextMenu)
        menuControl = menuControl->parentWidget();
    if (!menuControl || !fForm.Library().Look().sDecorationContextPopup(menuControl))
        return;
    // A long press's menu took the click; once the menu is gone, clicks count again.
    if (QMenu *m = fForm.Library().Look().pmContext(); m && !fMenuWatched) {
        fMenuWatched = true;
        connect(m, &QMenu::aboutToHide, this, [this] {
            if (fLongPressTook) {
                fLongPressTook = false;
                fSwallowRelease = false;
                fForm.Selection().disableClick = false;
            }
        });
    }
    fForm.Selection().disableClick = true;
    fLongPressTook = true;
    fSwallowRelease = true;
    // The drag ends and the cursor is back before the menu opens at the press point.
    ResetDragMarkers();
    // LongPress is recorded by Finish as fLastOutcome before the state returns to Idle.
    fState = TDragState::LongPress;
    Finish();
    // The menu event is sent synchronously at the original press point, in both widget and global
    // coordinates.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, menuControl->mapFromGlobal(at), at);
    QApplication::sendEvent(menuControl, &menu);
}

// ---- Drag objects and cursors --------------------------------------------------------------------

void TDragDrop::DrawDragFrame(QImage &bitmap, const QColor &colour, int width)
{
    // Draws nested 1-pixel rectangles, each one pixel further in on every side. A width of 4 gives
    // a 4-pixel band, and the loop stops early when a small bitmap's rectangle collapses.
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 1));
    QRect r(0, 0, bitmap.width() - 1, bitmap.height() - 1);
    for (int i = 0; i < width && r.width() >= 0 && r.height() >= 0; ++i) {
        p.drawRect(r);
        r.adjust(1, 1, -1, -1);
    }
}

void TDragDrop::MakeTileCursors(TPlendoDragObject &drag, const QWidget *pic, const QImage &graphic, QPoint grab,
                                float scale)
{
    // Without a picture widget the size is 1x1, which still yields a 7x7 cursor after the border.
    const QSize control = pic ? pic->size() : QSize(1, 1);
    double w = control.width(), h = control.height();
    QPointF hot = grab;
    // The graphic fitted proportionally into the control; a picture still loading (or without
    // one) has no graphic to fit, so it takes the control's size.
    if (!graphic.isNull() && graphic.width() > 0 && graphic.height() > 0 && control.width() > 0 && control.height() > 0) {
        // Fits the graphic into the control by its aspect ratio. For a 100x100 control and a
        // 200x100 graphic, 1 > 0.5 gives w=100 and h=50. The grab point moves by (0,-25), so a
        // grab at (50,50) becomes (50,25) on the fitted picture.
        if (double(control.height()) / control.width() > double(graphic.height()) / graphic.width()) {
            w = control.width();
            h = double(control.width()) * graphic.height() / graphic.width();
        } else {
            h = control.height();
            w = double(control.height()) * graphic.width() / graphic.height();
        }
        hot += QPointF((w - control.width()) / 2, (h - control.height()) / 2);
    }
    // The scale is the device pixel ratio. At 2, the fitted 100x50 becomes 200x100 and the hot
    // spot doubles.
    if (std::abs(scale - 1.0f) > 1e-6f) {
        w *= scale;
        h *= scale;
        hot *= scale;
    }
    const QSize drawn(std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h))));
    // Both the bitmap and the hot spot carry a 3-pixel black border on every side, where the
    // coloured frame is drawn.
    QPoint hotSpot(int(std::lround(hot.x())) + 3, int(std::lround(hot.y())) + 3);
    QImage bitmap(drawn + QSize(6, 6), QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::black);
    {
        QPainter p(&bitmap);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (!graphic.isNull())
            p.drawImage(QRect(QPoint(3, 3), drawn), graphic);
    }
    // The hot spot must lie on the picture.
    hotSpot.setX(std::clamp(hotSpot.x(), 0, bitmap.width() - 1));
    hotSpot.setY(std::clamp(hotSpot.y(), 0, bitmap.height() - 1));
    // Three images: a "can drop" frame, a "cannot drop" frame, and the latter with lines across.
    // fDrag->GetDragCursor picks among the resulting cursors.
    drag.images[0] = bitmap;
    DrawDragFrame(drag.images[0], ToQColor(kCanDropColor), 4);
    drag.images[1] = bitmap;
    DrawDragFrame(drag.images[1], ToQColor(kCannotDropColor), 4);
    drag.images[2] = drag.images[1];
    {
        QPainter p(&drag.images[2]);
        p.setPen(QPen(ToQColor(kCannotDropColor), 4));
        const int r = bitmap.width() - 1, b = bitmap.height() - 1;
        p.drawLine(0, 0, r, b);
        p.drawLine(0, b, r, b);
        p.drawLine(0, b, r, 0);
    }
    drag.hotSpot = hotSpot;
    for (int i = 0; i < 3; ++i)
        drag.cursors[i] = CursorOf(drag.images[i], hotSpot);
}

// The drag source is the control held since the press, and its element becomes the form's shared
// drag element, which Finish clears again.
void TDragDrop::iDropStartDrag()
{
    QWidget *pressed = fDelayControl;
    // A refresh may have given the pressed tile back to its pool meanwhile: nothing to drag.
    if (!pressed || !ElementOfControl(pressed))
        return;
    auto drag = std::make_unique<TPlendoDragObject>();
    drag->control = pressed;
    drag->dragType = dtEditSequence;
    DragElement() = ElementOfControl(pressed);
    // The tile's picture: the pressed control, or the "iDrop" child of it or of a parent.
    auto *pic = qobject_cast<TTilePicture *>(pressed);
    // The picture is the pressed control itself, or the first "iDrop" child found on it or on an
    // ancestor. Without one the pressed control is used, with no graphic.
    for (QWidget *w = pressed; !pic && w; w = w->parentWidget())
        pic = SubControl<TTilePicture>(w, QStringLiteral("iDrop"));
    QWidget *picture = pic ? static_cast<QWidget *>(pic) : pressed;
    // The grab point is in the picture's coordinates, so the cursor keeps the spot that was
    // pressed under the mouse.
    const QPoint grab = picture->mapFromGlobal(fForm.Selection().tDragDelayAt);
    drag->grabX = grab.x();
    drag->grabY = grab.y();
    MakeTileCursors(*drag, picture, pic ? pic->Image() : QImage(), grab, getScreenScaleFactor());
    fDrag = std::move(drag);
}

// Same as the tile drag but for reordering sequences. The cursor is a screenshot of the info area
// scaled by the device pixel ratio with no aspect fitting, and its third image carries no extra
// lines.
void TDragDrop::pDragPanelInfoStartDrag()
{
    QWidget *info = fDelayControl;
    if (!info || !ElementOfControl(info))
        return;
    auto drag = std::make_unique<TPlendoDragObject>();
    drag->control = info;
    drag->dragType = dtOrderSequences;
    DragElement() = ElementOfControl(info);
    const QPoint grab = info->mapFromGlobal(fForm.Selection().tDragDelayAt);
    drag->grabX = grab.x();
    drag->grabY = grab.y();
    const float scale = getScreenScaleFactor();
    QPixmap shot = info->grab();
    const QSize drawn = (QSizeF(info->size()) * scale).toSize();
    QImage bitmap(drawn + QSize(6, 6), QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::black);
    {
        QPainter p(&bitmap);
        p.drawPixmap(QRect(QPoint(3, 3), drawn), shot);
    }
    QPoint hot(int(std::lround(grab.x() * scale)) + 3, int(std::lround(grab.y() * scale)) + 3);
    hot.setX(std::clamp(hot.x(), 0, bitmap.width() - 1));
    hot.setY(std::clamp(hot.y(), 0, bitmap.height() - 1));
    drag->images[0] = bitmap;
    DrawDragFrame(drag->images[0], ToQColor(kCanDropColor), 4);
    drag->images[1] = bitmap;
    DrawDragFrame(drag->images[1], ToQColor(kCannotDropColor), 4);
    drag->images[2] = drag->images[1];
    drag->hotSpot = hot;
    for (int i = 0; i < 3; ++i)
        drag->cursors[i] = CursorOf(drag->images[i], hot);
    fDrag = std::move(drag);
}

// ---- The drag in progress ------------------------------------------------------------------------

QWidget *TDragDrop::PaneOf(const QWidget *w) const
{
    TLibraryPanes &lib = fForm.Library();
    for (const QWidget *p = w; p; p = p->parentWidget())
        for (QScrollArea *pane : {lib.sbSequences, lib.sbMovies, lib.sbPictures, lib.sbPresentations})
            if (p == pane)
                return pane;
    return nullptr;
}

// Finds the widget that answers for w: the nearest self or ancestor with a tile, info or
// record-setting role; a pane, its viewport or its content; or a row placed directly in a pane's
// content. Record images have no entry here, so they resolve to their overlay.
QWidget *TDragDrop::HandlerControl(QWidget *w) const
{
    TLibraryPanes &lib = fForm.Library();
    for (; w; w = w->parentWidget()) {
        const TDragRole role = RoleOf(w);
        if (role == drTilePart || role == drInfoPart || role == drRecordSetting)
            return w;
        for (QScrollArea *pane : {lib.sbSequences, lib.sbMovies, lib.sbPictures, lib.sbPresentations}) {
            if (!pane)
                continue;
            if (w == pane || w == pane->viewport() || w == PaneContent(pane))
                return pane;
            if (qobject_cast<TDragPanel *>(w) && w->parentWidget() == PaneContent(pane))
                return w;
        }
    }
    return nullptr;
}

bool TDragDrop::DragOverControl(QWidget *w, QPoint global)
{
    QWidget *h = HandlerControl(w);
    if (!h)
        return false;
    const QPoint p = h->mapFromGlobal(global);
    switch (RoleOf(h)) {
    case drTilePart:
    case drInfoPart:
        return generalDragOver(h, p.x(), p.y());
    case drRecordSetting:
        return passthruDragOver(h, p.x(), p.y());
    default:
        break;
    }
    QWidget *pane = PaneOf(h);
    // Only the sequences pane uses the drop position; the other panes accept or refuse without
    // one.
    if (pane == fForm.Library().sbSequences)
        return sbSequencesDragOver(h, p.x(), p.y());
    return pane ? sbMoviesDragOver(h) : false;
}

void TDragDrop::DropOnControl(QWidget *w, QPoint global)
{
    QWidget *h = HandlerControl(w);
    if (!h)
        return;
    // Earlier children of a parent lie below later ones. The overlay therefore hands the drop to
    // the nearest visible earlier sibling with a role that contains the point, or keeps it when
    // none does.
    if (RoleOf(h) == drRecordSetting) {
        // The overlay passes the drop on as it passes the drag-over: to a part below it.
        QWidget *parent = h->parentWidget();
        const QPoint inParent = parent ? parent->mapFromGlobal(global) : QPoint();
        QWidget *below = nullptr;
        if (parent) {
            const QObjectList &siblings = parent->children();
            for (qsizetype i = siblings.indexOf(h) - 1; i >= 0 && !below; --i) {
                auto *s = qobject_cast<QWidget *>(siblings[i]);
                if (s && !s->isHidden() && s->geometry().contains(inParent) && RoleOf(s) != drNone)
                    below = s;
            }
        }
        h = below ? below : h;
    }
    const QPoint p = h->mapFromGlobal(global);
    if (RoleOf(h) != drNone) {
        generalDragDrop(h, p.x(), p.y());
        return;
    }
    QWidget *pane = PaneOf(h);
    if (pane == fForm.Library().sbSequences)
        sbSequencesDragDrop(h, p.x(), p.y());
    else if (pane)
        sbMoviesDragDrop(h);
}

bool TDragDrop::generalDragOver(QWidget *sender, int x, int y)
{
    TDragPanel *row = nullptr;
    for (QWidget *w = sender->parentWidget(); w && !row; w = w->parentWidget())
        row = qobject_cast<TDragPanel *>(w);
    // Parts outside any row refuse the drag.
    if (!row)
        return false;
    if (fForm.Library().Host() && fForm.Library().Host()->DebugLevel() > 1)
        fForm.Debug(QStringLiteral("generalDragOver=Parent: ") + row->objectName() + QStringLiteral(", Sender: ") +
                    sender->objectName());
    QWidget *pane = PaneOf(row);
    if (pane == fForm.Library().sbSequences)
        return sbSequencesDragOver(sender, x, y);
    return pane ? sbMoviesDragOver(sender) : false;
}

// No row check here: the caller reached this only after DragOverControl accepted the same point.
void TDragDrop::generalDragDrop(QWidget *sender, int x, int y)
{
    QWidget *pane = PaneOf(sender);
    if (pane == fForm.Library().sbSequences)
        sbSequencesDragDrop(sender, x, y);
    else if (pane)
        sbMoviesDragDrop(sender);
}

// Tries, in order, a role-bearing visible sibling below the overlay that contains the point, then
// the parent if it has a role, then the overlay itself.
bool TDragDrop::passthruDragOver(QWidget *sender, int x, int y)
{
    QWidget *parent = sender->parentWidget();
    if (parent) {
        const QPoint inParent = sender->mapTo(parent, QPoint(x, y));
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(sender) - 1; i >= 0; --i) {
            auto *s = qobject_cast<QWidget *>(siblings[i]);
            if (s && !s->isHidden() && s->geometry().contains(inParent) && RoleOf(s) != drNone) {
                const QPoint p = s->mapFrom(parent, inParent);
                return generalDragOver(s, p.x(), p.y());
            }
        }
        if (RoleOf(parent) != drNone) {
            const QPoint p = sender->mapTo(parent, QPoint(x, y));
            return generalDragOver(parent, p.x(), p.y());
        }
    }
    return generalDragOver(sender, x, y);
}

void TDragDrop::DragMoveTo(QPoint global)
{
    if (!fDrag)
        return;
    // A drag whose control is gone (for example after a refresh) is cancelled rather than
    // continued.
    if (!fDrag->control) {
        CancelDrag();
        return;
    }
    QWidget *w = QApplication::widgetAt(global);
    const bool accepted = w && DragOverControl(w, global);
    fLastAccepted = accepted;
    // Drop markers are cleared on refusal only for drags that started in the main form's window.
    if (!accepted && fDrag->control && fDrag->control->window() == &fForm)
        ResetDragMarkers();
    SetCursor(fDrag->GetDragCursor(accepted));
}

void TDragDrop::DragReleaseAt(QPoint global)
{
    if (!fDrag)
        return;
    // Held as a QPointer because the drop may refresh the library and delete the source control
    // before the end handler runs.
    QPointer<QWidget> source = fDrag->control;
    const TPlendoDragType type = fDrag->dragType;
    // A tile let go where it was pressed was clicked, not moved.
    const QPoint at = fForm.Selection().tDragDelayAt;
    const int d = Distance();
    // Only tile drags can end as a click. With Distance() 4, a release 4 pixels off the press is a
    // click and 5 pixels off is a drop attempt. Info drags always attempt a drop.
    const bool click = type == dtEditSequence && std::abs(global.x() - at.x()) <= d && std::abs(global.y() - at.y()) <= d;
    bool dropped = false;
    if (!click) {
        QWidget *w = QApplication::widgetAt(global);
        if (w && DragOverControl(w, global)) {
            DropOnControl(w, global);
            dropped = true;
        }
    }
    // Set before the end handlers so that Finish records the outcome in fLastOutcome.
    fState = dropped ? TDragState::Dropped : TDragState::Cancelled;
    if (type == dtEditSequence)
        iDropEndDrag(source, global, dropped);
    else
        sbSequencesEndDrag(source);
    Finish();
}

void TDragDrop::CancelDrag()
{
    if (!fDrag)
        return;
    fState = TDragState::Cancelled;
    ResetDragMarkers();
    // A cancelled drag is never a click, so clicks are simply enabled again.
    fForm.Selection().disableClick = false;
    Finish();
}

void TDragDrop::iDropEndDrag(QWidget *sender, QPoint global, bool dropped)
{
    const QPoint at = fForm.Selection().tDragDelayAt;
    const int d = Distance();
    // A long press or a drop is never a click. Clicks are enabled again first so that iDropClick
    // is not blocked by this drag's own flag.
    const bool click = !fLongPressTook && !dropped && std::abs(global.x() - at.x()) <= d && std::abs(global.y() - at.y()) <= d;
    fForm.Selection().disableClick = false;
    ResetDragMarkers();
    if (click && sender)
        fForm.Selection().iDropClick(sender, global);
}

void TDragDrop::iDropEndDock(QWidget *sender)
{
    // Only a tile picture is released; any other widget is ignored.
    if (auto *pic = qobject_cast<TTilePicture *>(sender))
        pic->Release();
}

void TDragDrop::sbSequencesEndDrag(QWidget *sender)
{
    ResetDragMarkers();
    fForm.Selection().disableClick = false;
    // The row that holds the source is activated whether or not the drop happened, standing in for
    // the info area's click.
    for (QWidget *w = sender; w; w = w->parentWidget())
        if (auto *row = qobject_cast<TDragPanel *>(w)) {
            fForm.ClickToActivatePanelX(row, false, false);
            break;
        }
}

// The single teardown for drop, cancel and long press. It stops both timers, takes the filter off
// qApp (harmless when it was never installed), restores the cursor, drops the drag object and
// shared element, and records the outcome.
void TDragDrop::Finish()
{
    fForm.Timers().tPostDrag->stop();
    fForm.Timers().tDragDelay->stop();
    qApp->removeEventFilter(this);
    if (fCursorSet) {
        QApplication::restoreOverrideCursor();
        fCursorSet = false;
    }
    fDrag.reset();
    DragElement() = nullptr;
    fDelayControl = nullptr;
    fLastOutcome = fState;
    fState = TDragState::Idle;
}

void TDragDrop::pDragPanelInfoResize(QWidget *info)
{
    // The search triangle takes the top-right square.
    const int side = info->height() / 4;
    if (QWidget *search = GetSubControlByName(info, QStringLiteral("qsTSearchMarker")))
        search->setGeometry(info->width() - side, 0, side, side);
    TTileLook &look = fForm.Library().Look();
    // The width is stored and passed on with the last thumbnail size so that the tile look can
    // size its layout to it.
    look.lastDragPanelInfoWidth = info->width();
    look.SetConstraint(info->width(), look.lastThumbnailSize);
}

void TDragDrop::iRSDropClick(QWidget *sender, QPoint global)
{
    // Any in-place edit ends first, whether or not the release counts as a click.
    fForm.EndInPlaceEdit();
    TSelection &sel = fForm.Selection();
    const int d = Distance();
    // The release counts only if no drag or long press disabled clicks, and it must lie within
    // Distance() of the press that the filter recorded for the record image.
    if (!sel.disableClick && std::abs(global.x() - sel.tDragDelayAt.x()) <= d &&
        std::abs(global.y() - sel.tDragDelayAt.y()) <= d) {
        QWidget *overlay = sender;
        while (overlay && RoleOf(overlay) != drRecordSetting)
            overlay = overlay->parentWidget();
        // The item is the element of the overlay's parent, the tile that the overlay sits on.
        if (TXMLElement *item = overlay && overlay->parentWidget() ? ElementOfControl(overlay->parentWidget()) : nullptr)
            fForm.SetMovie(item, false, true, false);
    }
    // Clicks are enabled again after every record-image release, so a disabled state does not
    // carry over to the next press.
    sel.disableClick = false;
}
