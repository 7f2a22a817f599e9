/*
 * An image button whose pictures are equal cells of one horizontal strip. The strip holds the base
 * state cells, then a mouse-over copy of them (qiboImage), then a pressed copy (qibcImage), with
 * the disabled picture in the last cell. ChooseCell turns state, enabled, hover and press into a
 * cell and pixel shifts; UpdateImage copies that cell into fShown, and paintEvent draws fShown.
 * Mouse and focus events keep fMouseIsOver and fMouseIsDown, which drive clicks, timed repeat and
 * automatic state stepping. Click emits OnClick and then runs the linked QAction, and SetAction
 * makes the button follow that action.
 */
#include "QuilImageButton.h"

#include <algorithm>

#include <QAction>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The first repeat tick waits longer, as keyboard repeat does.
constexpr int kFirstRepeatMs = 300;
} // namespace

TQuilImageButton::TQuilImageButton(QWidget *parent) : QWidget(parent)
{
    // Tracking gives move events without a pressed button, so hovering is seen through
    // mouseMoveEvent.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    fBaseImageCount = BaseImageCount(fImageCount, fButtonOver, fButtonPressed);
}

TQuilImageButton::~TQuilImageButton() = default;

int TQuilImageButton::BaseImageCount(int imageCount, TQuilImageButtonOver over,
                                     TQuilImageButtonPressed pressed)
{
    const int f = 1 + (over == qiboImage ? 1 : 0) + (pressed == qibcImage ? 1 : 0);
    // Every cell but the last is shared among one to three copies of the base states. Example: 7
    // cells with mouse-over and pressed images give (7 - 1) / 3 = 2 states, so cells 0-1 are
    // states, 2-3 mouse-over, 4-5 pressed and 6 disabled.
    return (std::max(1, imageCount) - 1) / f;
}

TQuilCellChoice TQuilImageButton::ChooseCell(int imageCount, TQuilImageButtonOver over,
                                             TQuilImageButtonPressed pressed,
                                             TQuilImageButtonState state, bool enabled,
                                             bool mouseOver, bool mouseDown)
{
    imageCount = std::max(1, imageCount);
    if (!enabled)
        return {imageCount - 1, 0, false};
    const int base = BaseImageCount(imageCount, over, pressed);
    TQuilCellChoice r;
    int c = state;
    // A state past the base count is lowered to it, each step adding a pixel of shift: base 2 and
    // state 4 give cell 2 and shift 2.
    while (c > base) {
        --c;
        ++r.shift;
    }
    const int stateCell = c;
    if (mouseOver) {
        if (over == qiboImage)
            c += base;
        if (mouseDown) {
            if (pressed == qibcImage)
                c += base;
            if (pressed == qibcDown || pressed == qibcDownShift) {
                // Down shows the next state's cell, going from the last back to the first: with
                // base 3, state 0 shows 1 and state 2 shows 0.
                if (stateCell >= base - 1)
                    c -= base - 1;
                else
                    c += 1;
            }
            r.pressShift = pressed == qibcShift || pressed == qibcDownShift;
        }
    }
    r.cell = std::clamp(c, 0, imageCount - 1);
    return r;
}

void TQuilImageButton::SetAction(QAction *action)
{
    if (fAction == action)
        return;
    // The old action's connections are dropped first. A null action leaves the button as it last
    // was.
    disconnect(fActionChanged);
    disconnect(fActionToggled);
    fAction = action;
    if (!action)
        return;
    fFollowed = {};
    auto follow = [this] {
        if (!fAction)
            return;
        // Only what changed since the last copy: a pane may hide the button or give it a hint of
        // its own, and a change of the action's caption must not undo that.
        const bool enabled = fAction->isEnabled(), visible = fAction->isVisible();
        const QString tip = fAction->toolTip();
        if (!fFollowed.copied || enabled != fFollowed.enabled)
            setEnabled(enabled);
        // A button without a parent would become a window of its own.
        if (parentWidget() && (!fFollowed.visibleCopied || visible != fFollowed.visible)) {
            setVisible(visible);
            fFollowed.visibleCopied = true;
        }
        if (!fFollowed.copied || tip != fFollowed.toolTip)
            setToolTip(tip);
        fFollowed.copied = true;
        fFollowed.enabled = enabled;
        fFollowed.visible = visible;
        fFollowed.toolTip = tip;
        if (fAction->isCheckable() && fAction->isChecked() != Checked())
            SetChecked(fAction->isChecked());
    };
    fActionChanged = connect(action, &QAction::changed, this, follow);
    fActionToggled = connect(action, &QAction::toggled, this, [this](bool on) {
        if (on != Checked())
            SetChecked(on);
    });
    // The first call copies everything, because fFollowed was reset.
    follow();
}

void TQuilImageButton::SetPictures(const QImage &strip)
{
    // UpdateImage reads the strip's scan lines as QRgb, which needs a 32-bit format.
    fPictures = strip.isNull() ? QImage() : strip.convertToFormat(QImage::Format_ARGB32);
    DeriveCellSize();
    UpdateImage(true);
}

void TQuilImageButton::SetButtonState(TQuilImageButtonState value)
{
    fButtonState = value;
    // This call is not forced, so only a change of cell or mouse state redraws.
    UpdateImage();
}

void TQuilImageButton::SetButtonOver(TQuilImageButtonOver value)
{
    if (value == fButtonOver)
        return;
    fButtonOver = value;
    fBaseImageCount = BaseImageCount(fImageCount, fButtonOver, fButtonPressed);
    UpdateImage(true);
}

void TQuilImageButton::SetButtonPressed(TQuilImageButtonPressed value)
{
    if (value == fButtonPressed)
        return;
    fButtonPressed = value;
    fBaseImageCount = BaseImageCount(fImageCount, fButtonOver, fButtonPressed);
    UpdateImage(true);
}

void TQuilImageButton::SetImageCount(int value)
{
    // DeriveCellSize divides by the count, so it must be at least 1.
    value = std::max(1, value);
    if (value == fImageCount)
        return;
    fImageCount = value;
    DeriveCellSize();
    fBaseImageCount = BaseImageCount(fImageCount, fButtonOver, fButtonPressed);
    UpdateImage(true);
}

void TQuilImageButton::SetAutoSize(bool value)
{
    fAutoSize = value;
    DeriveCellSize();
}

void TQuilImageButton::Loaded()
{
    DeriveCellSize();
    fBaseImageCount = BaseImageCount(fImageCount, fButtonOver, fButtonPressed);
    UpdateImage(true);
}

void TQuilImageButton::DeriveCellSize()
{
    if (fPictures.isNull()) {
        fImageSize = QSize();
        return;
    }
    // Example: a 112x16 strip of 7 cells gives 16x16 cells.
    fImageSize = QSize(fPictures.width() / fImageCount, fPictures.height());
    if (fAutoSize && !fImageSize.isEmpty())
        resize(fImageSize);
    updateGeometry();
}

QSize TQuilImageButton::sizeHint() const
{
    return fImageSize.isValid() && !fImageSize.isEmpty() ? fImageSize : QSize(16, 16);
}

void TQuilImageButton::UpdateImage(bool force)
{
    const TQuilCellChoice choice =
        ChooseCell(fImageCount, fButtonOver, fButtonPressed, fButtonState, isEnabled(),
                   fMouseIsOver, fMouseIsDown);
    // Only the cell and the mouse flags are compared, so changes to anything else that is drawn
    // need a forced call.
    if (!force && choice.cell == fCurrentImage && fMouseIsOver == fCurrentMouseIsOver &&
        fMouseIsDown == fCurrentMouseIsDown)
        return;
    if (fImageSize.isEmpty()) {
        fShown = QImage();
        // -1 matches no cell, so the next call redraws once the pictures have a size.
        fCurrentImage = -1;
        update();
        return;
    }
    fCurrentImage = choice.cell;
    fCurrentMouseIsOver = fMouseIsOver;
    fCurrentMouseIsDown = fMouseIsDown;

    const int cw = fImageSize.width(), ch = fImageSize.height();
    QRect src(choice.cell * cw, 0, cw, ch);
    QPoint dst(0, 0);
    if (choice.pressShift)
        dst += QPoint(-1, 1);
    // Pressing and state shifts move the picture left and down. Example: shift 1 gives (-1, 1);
    // the left column is cut from the source, the top row stays empty, and the right column stays
    // transparent.
    dst += QPoint(-choice.shift, choice.shift);
    // What moves above or left of the origin is cut from the source instead.
    if (dst.x() < 0) {
        src.setLeft(src.left() - dst.x());
        dst.setX(0);
    }
    if (dst.y() < 0) {
        src.setTop(src.top() - dst.y());
        dst.setY(0);
    }
    const QRect target = QRect(dst, src.size()).intersected(QRect(0, 0, cw, ch));
    fShown = QImage(cw, ch, QImage::Format_ARGB32);
    fShown.fill(Qt::transparent);
    // Auto mouse-over brightens each pixel: red and green rise by 20 up to 255, and blue drops by
    // 10 but below 11 becomes 0. (250, 100, 5) becomes (255, 120, 0).
    const bool brighten = fButtonOver == qiboAuto && fMouseIsOver && isEnabled();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(fPictures.constScanLine(src.top() + y - dst.y()));
        auto *to = reinterpret_cast<QRgb *>(fShown.scanLine(y));
        for (int x = target.left(); x <= target.right(); ++x) {
            QRgb p = from[src.left() + x - dst.x()];
            if (brighten)
                p = qRgba(std::min(255, qRed(p) + 20), std::min(255, qGreen(p) + 20),
                          qBlue(p) < 11 ? 0 : qBlue(p) - 10, qAlpha(p));
            to[x] = p;
        }
    }
    // Without a parent only fShown is kept; nothing is scheduled.
    if (parentWidget())
        update();
}

void TQuilImageButton::paintEvent(QPaintEvent *)
{
    if (fShown.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, fShown);
}

void TQuilImageButton::SetMouseOver(bool value)
{
    if (value == fMouseIsOver)
        return;
    fMouseIsOver = value;
    UpdateImage();
}

void TQuilImageButton::enterEvent(QEnterEvent *) { SetMouseOver(true); }
void TQuilImageButton::leaveEvent(QEvent *) { SetMouseOver(false); }

void TQuilImageButton::mouseMoveEvent(QMouseEvent *event)
{
    // A move without the button means its release went elsewhere.
    if (fMouseIsDown && !(event->buttons() & Qt::LeftButton))
        CancelPress();
    // While the button is held, moves arrive from outside too, so hover follows whether the
    // pointer is inside.
    SetMouseOver(rect().contains(event->position().toPoint()));
}

void TQuilImageButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Hover is set straight from the press point and drawn once by ButtonMouseDown.
    fMouseIsOver = rect().contains(event->position().toPoint());
    ButtonMouseDown();
}

void TQuilImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    ButtonMouseUp(rect().contains(event->position().toPoint()));
}

void TQuilImageButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled())
            CancelPress();
        // Enabled state changes the cell and the brightening but is not part of UpdateImage's
        // comparison, so the redraw is forced.
        UpdateImage(true);
    }
    QWidget::changeEvent(event);
}

void TQuilImageButton::hideEvent(QHideEvent *event)
{
    CancelPress();
    QWidget::hideEvent(event);
}

bool TQuilImageButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut:
    case QEvent::UngrabMouse:
        // Losing the window, focus or mouse grab means no release will come, so the press is
        // dropped without a click.
        CancelPress();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

TTickTimer &TQuilImageButton::EnsureRepeatTimer()
{
    if (!fTimerRepeat)
        SetRepeatTimer(std::make_unique<TQtTickTimer>());
    return *fTimerRepeat;
}

void TQuilImageButton::SetRepeatTimer(std::unique_ptr<TTickTimer> timer)
{
    // The replaced timer is destroyed with its unique_ptr.
    fTimerRepeat = std::move(timer);
    if (fTimerRepeat)
        fTimerRepeat->OnTick = [this] { RepeatTick(); };
}

void TQuilImageButton::ButtonMouseDown()
{
    fRepeatCount = 0;
    // Repeat starts with a longer first wait; a rate of 0 means no repeat.
    if (fRepeatRate != 0)
        EnsureRepeatTimer().Start(kFirstRepeatMs);
    fMouseIsDown = true;
    UpdateImage();
}

void TQuilImageButton::RepeatTick()
{
    if (!fMouseIsDown || !isEnabled() || !isVisible()) {
        CancelPress();
        return;
    }
    // With the pointer outside, ticks go by without counting or clicking until it returns.
    if (!fMouseIsOver)
        return;
    // Every tick after the first uses the repeat rate. Example: rate 50 clicks at 350, 400, 450 ms
    // after the press.
    fTimerRepeat->SetInterval(fRepeatRate);
    ++fRepeatCount;
    // The first tick only arms the repeat; the release would otherwise click twice.
    if (fRepeatCount >= 2)
        Click();
}

void TQuilImageButton::ButtonMouseUp(bool pointerInside)
{
    const bool wasDown = fMouseIsDown;
    if (fTimerRepeat)
        fTimerRepeat->Stop();
    fMouseIsDown = false;
    fMouseIsOver = pointerInside;
    if (isEnabled() && wasDown && pointerInside) {
        if (fAutoState) {
            // States step on each click and wrap to normal at the base count or past qibsQuint.
            // Example: base 3 and state 2 give normal.
            const int next = fButtonState + 1;
            fButtonState = next >= fBaseImageCount || next > qibsQuint
                               ? qibsNormal
                               : static_cast<TQuilImageButtonState>(next);
        }
        if (fRepeatCount <= 1)
            Click();
    }
    UpdateImage();
}

void TQuilImageButton::CancelPress()
{
    // The timer stops even if the button was not down.
    if (fTimerRepeat)
        fTimerRepeat->Stop();
    if (!fMouseIsDown)
        return;
    fMouseIsDown = false;
    fRepeatCount = 0;
    UpdateImage();
}

namespace {

TQuilImageButton::TActionRunner &ActionRunner()
{
    // One runner serves every button in the process.
    static TQuilImageButton::TActionRunner runner;
    return runner;
}

} // namespace

void TQuilImageButton::SetActionRunner(TActionRunner runner)
{
    ActionRunner() = std::move(runner);
}

void TQuilImageButton::Click()
{
    emit OnClick();
    // OnClick fires even when there is no action or it is disabled.
    if (!fAction || !fAction->isEnabled())
        return;
    // A runner that returns true has handled the action, so it is not triggered as well.
    if (const TActionRunner &run = ActionRunner(); run && run(fAction, this))
        return;
    fAction->trigger();
}
