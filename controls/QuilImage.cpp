/*
 * A picture control with fades. Outside a fade, paintEvent draws fPicture where DestRect puts it.
 * FadeIn and FadeTo use PrepareBitmap to build fFadeBitmap (the incoming picture) and, for a
 * cross-fade, fEdafBitmap (the outgoing one). FadeInitialize sets the fade state and starts a tick
 * timer; unless a test supplied one, a TQtTickTimer is made on first need. Each FadeTick turns
 * elapsed clock time into fFadeAlpha, and paintEvent blends the two bitmaps at that strength and
 * its complement. FadeComplete or FadeStop ends the fade.
 */
#include "QuilImage.h"

#include <cmath>
#include <exception>

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "foundation/GeneralLog.h"

TQuilImage::TQuilImage(QWidget *parent) : QWidget(parent), fClock(&MonotonicMs) {}

TQuilImage::~TQuilImage()
{
    // The timer goes with us; nothing is left running that could reach a freed picture.
    if (fFadeTimer)
        fFadeTimer->Stop();
}

// An empty clock falls back to MonotonicMs, so fClock is always callable.
void TQuilImage::SetClock(TClock clock) { fClock = clock ? std::move(clock) : TClock(&MonotonicMs); }

void TQuilImage::SetFadeTimer(std::unique_ptr<TTickTimer> timer)
{
    // The old timer is stopped before it is replaced, and the new one's ticks go to FadeTick.
    if (fFadeTimer)
        fFadeTimer->Stop();
    fFadeTimer = std::move(timer);
    if (fFadeTimer)
        fFadeTimer->OnTick = [this] { FadeTick(); };
}

QColor TQuilImage::ParentColor() const
{
    // Without a parent the control's own background colour is used.
    const QWidget *p = parentWidget() ? parentWidget() : this;
    return p->palette().color(p->backgroundRole());
}

void TQuilImage::PictureChanged()
{
    // While fading, paint shows the prepared bitmaps, not fPicture, so a repaint here would show
    // nothing new.
    if (!fFading)
        update();
}

void TQuilImage::SetPicture(const QImage &picture)
{
    // The fade is stopped first so paint draws the new picture directly, and InvalidateRect then
    // repaints at once where PictureChanged only schedules.
    FadeStop();
    fPicture = picture;
    PictureChanged();
    InvalidateRect();
}

void TQuilImage::setVisible(bool visible)
{
    // Hiding ends any fade; showing starts none.
    if (!visible)
        FadeStop();
    QWidget::setVisible(visible);
}

void TQuilImage::InvalidateRect()
{
    // The guard stops a repaint from starting another one, and FadeInitialize refuses to start a
    // fade while it is set.
    if (fInInvalidate)
        return;
    fInInvalidate = true;
    if (isVisible())
        repaint();
    else
        update();
    fInInvalidate = false;
}

void TQuilImage::PictureFromHwnd(QWidget *window)
{
    if (!window)
        return;
    QImage shot;
    if (window->testAttribute(Qt::WA_PaintOnScreen)) {
        // A native surface (the player) is only readable from the screen.
        if (QScreen *screen = window->screen())
            shot = screen->grabWindow(window->winId(), 0, 0, window->width(), window->height())
                       .toImage();
    }
    if (shot.isNull())
        shot = window->grab(QRect(0, 0, window->width(), window->height())).toImage();
    // On a scaled screen the shot holds device pixels: the picture has the window's own size,
    // as every other picture is drawn at its size in pixels.
    if (!shot.isNull() && shot.size() != window->size() && !window->size().isEmpty())
        shot = shot.scaled(window->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The ratio is reset so the shot is drawn one pixel per control pixel.
    shot.setDevicePixelRatio(1);
    SetPicture(shot);
}

QRect TQuilImage::DestRect() const
{
    int w = fPicture.width(), h = fPicture.height();
    const int cw = width(), ch = height();
    // Proportional alone only shrinks pictures larger than the control; Stretch alone fills the
    // control. Example, proportional: a 400x100 picture in 100x20 first gets 100x25, which is too
    // tall, so it becomes 40x20. A picture with a zero side fills the control.
    if (fStretch || (fProportional && (w > cw || h > ch))) {
        if (fProportional && w > 0 && h > 0) {
            const double aspect = double(w) / h;
            if (w > h) {
                w = cw;
                h = int(std::trunc(cw / aspect));
                if (h > ch) {
                    h = ch;
                    w = int(std::trunc(ch * aspect));
                }
            } else {
                h = ch;
                w = int(std::trunc(ch * aspect));
                if (w > cw) {
                    w = cw;
                    h = int(std::trunc(cw / aspect));
                }
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    QRect r(0, 0, w, h);
    // Centring moves the picture by half the spare room, e.g. 40 wide in 100 moves right by 30.
    if (fCenter)
        r.translate((cw - w) / 2, (ch - h) / 2);
    return r;
}

QRect TQuilImage::CoveredRect() const
{
    if (fFading)
        return fFadeRect;
    // Without a picture nothing is covered.
    return fPicture.isNull() ? QRect() : DestRect().intersected(rect());
}

void TQuilImage::PrepareBitmap(const QImage &source, QRect &rect, const QRect &coverRect,
                               QImage &target, int alpha) const
{
    // A null source leaves rect and target untouched, which is why callers clear them first.
    if (source.isNull() || source.height() == 0 || source.width() == 0)
        return;
    // The picture is fitted by height and then by width, ignoring Stretch and Center. Example: a
    // 400x200 source in a 100x80 control gives 160 wide, too wide, so 100x50 at offset (0, 15).
    int w = int(std::trunc(double(height()) * source.width() / source.height()));
    int h = height();
    if (w > width()) {
        w = width();
        h = int(std::trunc(double(width()) * source.height() / source.width()));
    }
    const QPoint offset((width() - w) / 2, (height() - h) / 2);
    QRect placed(offset, QSize(w, h));
    if (coverRect.width() > 0 && coverRect.height() > 0)
        placed = placed.intersected(coverRect);
    // The full picture relative to the part that is kept.
    const QRect full(offset - placed.topLeft(), QSize(w, h));

    target = QImage(placed.size().expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    // An empty placed rectangle gives a null target; rect still says where it would lie.
    if (target.isNull()) {
        rect = placed;
        return;
    }
    const QColor back = ParentColor();
    target.fill(back);
    {
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(full, source);
    }
    if (alpha >= 0 && alpha < 255) {
        QImage blended(target.size(), QImage::Format_RGB32);
        blended.fill(back);
        QPainter p(&blended);
        // Drawing target at that opacity over the parent colour gives the strength that paintEvent
        // would give it at alpha.
        p.setOpacity(alpha / 255.0);
        p.drawImage(0, 0, target);
        p.end();
        target = blended;
    }
    rect = placed;
}

void TQuilImage::FadeInitialize(int t)
{
    if (fInInvalidate)
        return;
    fFading = true;
    // A positive t fades in from 0 and any other t fades out from 255. The length is |t| and at
    // least 1 ms.
    fFadeIn = t >= 1;
    fFadeAlpha = fFadeIn ? 0 : 255;
    fFadeTime = std::max<qint64>(1, std::abs(qint64(t)));
    setVisible(true);
    if (!fFadeTimer)
        SetFadeTimer(std::make_unique<TQtTickTimer>());
    fFadeStart = fClock();
    // About 255 steps over the fade.
    fFadeTimer->Start(int(std::max<qint64>(1, fFadeTime / 255)));
}

void TQuilImage::FadeTick()
{
    const qint64 e = fClock() - fFadeStart;
    // Strength comes from elapsed time, not from the tick count. Example: 500 ms into 1000 gives
    // 127 fading in and 128 fading out.
    int a = e <= fFadeTime ? int(e * 255 / fFadeTime) : 255;
    if (!fFadeIn)
        a = 255 - a;
    fFadeAlpha = a;
    InvalidateRect();
    // The fade ends on the first tick after its length has passed, once that final strength has
    // been painted.
    if (e > fFadeTime) {
        fFadeTimer->Stop();
        fFadeAlpha = 255;
        FadeComplete();
    }
}

void TQuilImage::FadeIn(int t)
{
    if (t == 0)
        t = 1;
    // Without a picture nothing fades in: an older prepared picture must not come back.
    fFadeBitmap = QImage();
    fFadeRect = QRect();
    PrepareBitmap(fPicture, fFadeRect, QRect(), fFadeBitmap, -1);
    // With no outgoing bitmap, paint blends only the incoming picture against the parent colour.
    fEdafBitmap = QImage();
    FadeInitialize(t);
}

void TQuilImage::FadeTo(const QImage &picture, int t)
{
    if (t == 0)
        t = 1;
    try {
        // With no current picture, or partway through a fade, there is no settled picture to
        // prepare as the outgoing one.
        if (fPicture.isNull() || (fFading && fFadeAlpha > 0 && fFadeAlpha < 255)) {
            // Half-way through a cross-fade: the new picture simply fades in.
            fPicture = picture;
            fEdafBitmap = QImage();
            fEdafRect = QRect();
            FadeIn(t);
            return;
        }
        // The outgoing picture keeps the strength it is shown at now (-1 means full strength).
        PrepareBitmap(fPicture, fEdafRect, QRect(), fEdafBitmap, fFadeAlpha < 255 ? fFadeAlpha : -1);
        fPicture = picture;
        // Fading to no picture fades to the background.
        fFadeBitmap = QImage();
        fFadeRect = QRect();
        // The incoming picture is cut to the area the outgoing one covers.
        PrepareBitmap(picture, fFadeRect, fEdafRect, fFadeBitmap, -1);
        FadeInitialize(t);
    } catch (const std::exception &e) {
        // On failure the new picture is shown at once with no fade.
        WriteLog(QStringLiteral("FadeTo: %1").arg(QString::fromLocal8Bit(e.what())));
        FadeComplete();
        fPicture = picture;
        PictureChanged();
    }
}

void TQuilImage::FadeStop()
{
    fFading = false;
    // The picture is drawn at full strength again, so the next cross-fade starts from there.
    fFadeAlpha = 255;
    if (fFadeTimer)
        fFadeTimer->Stop();
}

void TQuilImage::FadeComplete()
{
    fFading = false;
    fFadeAlpha = 255;
    if (fFadeTimer)
        fFadeTimer->Stop();
    fFadeBitmap = QImage();
    fEdafBitmap = QImage();
    // PictureChanged sees fFading false and repaints with fPicture.
    PictureChanged();
}

void TQuilImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (fFading) {
        // Example: a = 64 draws the incoming bitmap at a quarter strength and the outgoing one at
        // three quarters, both over the parent colour.
        const int a = std::clamp(fFadeAlpha, 0, 255);
        // The frame is composed off-screen and drawn in one go.
        QImage frame(size(), QImage::Format_RGB32);
        frame.fill(ParentColor());
        {
            QPainter f(&frame);
            if (!fFadeBitmap.isNull()) {
                f.setOpacity(a / 255.0);
                f.drawImage(fFadeRect.topLeft(), fFadeBitmap);
            }
            if (!fEdafBitmap.isNull()) {
                f.setOpacity((255 - a) / 255.0);
                f.drawImage(fEdafRect.topLeft(), fEdafBitmap);
            }
        }
        p.drawImage(0, 0, frame);
        return;
    }
    if (!fPicture.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(DestRect(), fPicture);
    }
}
