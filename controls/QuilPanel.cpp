/*
 * Paints panels with an outer and an inner bevel, a border gap, a gradient or brush fill and a
 * caption, and can imitate transparency. For transparency the panel copies the picture of
 * fTransparencyParent behind it into a lowered TSnapshotImage child, optionally blended toward the
 * colour in fTransparencyScreen. Refreshes of that copy go through a posted custom event, and each
 * new post replaces a pending one. Show, move and resize events post one when the panel's place
 * differs from fSnapshotPlace. fTransparencyOK is cleared by each snapshot and set by the next
 * paint, so a snapshot's own repaints cannot start another. TQuilScrollBox passes scroll bar
 * changes on as its own signals.
 */
#include "QuilPanel.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include "QuilImage.h"
#include "QuilLabel.h"

// Interpolates each of the three low bytes on its own and drops the top byte. For example, channel
// 0 to 255 with i=1 and n=4 gives 0 + 255*1/4 = 63. The integer division truncates toward zero.
TColor InterpolateColor(TColor c1, TColor c2, int i, int n)
{
    // A zero or negative count would divide by zero, so the start colour is returned instead.
    if (n < 1)
        return c1 & 0xFFFFFFu;
    TColor result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const qint64 a = (c1 >> shift) & 0xFF;
        const qint64 b = (c2 >> shift) & 0xFF;
        const qint64 v = a + (b - a) * i / n;
        result |= TColor(v & 0xFF) << shift;
    }
    return result;
}

// The end colour comes before the start colour in the arguments. The rectangle's own extent is the
// interpolation count.
void DrawGradient(QPainter &painter, const QRect &rect, TGradientType type, TColor endColor,
                  TColor startColor, Qt::BrushStyle brushStyle)
{
    if (brushStyle == Qt::NoBrush || rect.isEmpty())
        return;
    const TColor start = ColorToRGB(startColor), end = ColorToRGB(endColor);
    // The index is the absolute coordinate: inside a frame of 2 pixels or more the last lines
    // lie past the extent, where the channels would run out of their byte and wrap to the far
    // end; they keep the end colour.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (type == gtHorizontal) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // Example: a rectangle at left 2 with width 100 runs x from 2 to 101. x=101 clamps to
            // 100 and keeps the end colour; negative coordinates clamp to the start colour.
            const int i = std::clamp(x, 0, rect.width());
            painter.setPen(ToQColor(InterpolateColor(start, end, i, rect.width())));
            painter.drawLine(x, rect.top(), x, rect.bottom());
        }
    } else {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const int i = std::clamp(y, 0, rect.height());
            painter.setPen(ToQColor(InterpolateColor(start, end, i, rect.height())));
            painter.drawLine(rect.left(), y, rect.right(), y);
        }
    }
    painter.restore();
}

// rect is changed in place. Each ring shrinks it by one pixel on every side, so width 2 turns
// 10x10 into 6x6. The rings stop early once the rectangle is one pixel thin. Raised puts the
// highlight top and left; any other cut puts the shadow there.
void DrawBevel(QPainter &painter, QRect &rect, TBevelCut cut, int width)
{
    if (cut == bvNone)
        return;
    const QColor hi = ToQColor(clBtnHighlight), lo = ToQColor(clBtnShadow);
    const QColor topLeft = cut == bvRaised ? hi : lo, bottomRight = cut == bvRaised ? lo : hi;
    for (int i = 0; i < width && rect.width() > 1 && rect.height() > 1; ++i) {
        painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), topLeft);
        painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), topLeft);
        painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), bottomRight);
        painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), bottomRight);
        rect.adjust(1, 1, -1, -1);
    }
}

TSnapshotImage::TSnapshotImage(QWidget *parent) : QWidget(parent) {}

void TSnapshotImage::SetImage(const QImage &image)
{
    fImage = image;
    update();
}

void TSnapshotImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, fImage);
}

// The window colour of the palette starts as fColor, as SetColor later keeps it.
TQuilPanel::TQuilPanel(QWidget *parent) : QWidget(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(fColor));
    setPalette(pal);
}

TQuilPanel::~TQuilPanel() = default;

void TQuilPanel::SetColor(TColor value)
{
    fColor = value;
    // Children that blend over their parent's colour read it from the palette.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(value));
    setPalette(pal);
    update();
}

void TQuilPanel::SetGradientType(TGradientType value)
{
    if (value == fGradientType)
        return;
    fGradientType = value;
    update();
}

void TQuilPanel::SetColorEnd(TColor value)
{
    if (value == fColorEnd)
        return;
    fColorEnd = value;
    update();
}

void TQuilPanel::SetBrushStyle(Qt::BrushStyle value)
{
    if (value == fBrushStyle)
        return;
    fBrushStyle = value;
    // Paints at once instead of scheduling a paint as the other setters do.
    repaint();
}

void TQuilPanel::SetParentBackground(bool value)
{
    fParentBackground = value;
    update();
}

// A new parent makes the old picture and place useless. Setting fTransparencyOK lets Invalidate
// post a refresh straight away.
void TQuilPanel::SetTransparencyParent(QWidget *value)
{
    if (value == fTransparencyParent)
        return;
    fTransparencyParent = value;
    fTransparencyOK = true;
    fSnapshotPlace = QRect();
    delete fBackgroundImage;
    fBackgroundImage = nullptr;
    Invalidate();
}

void TQuilPanel::SetTransparencyScreen(TColor value)
{
    fTransparencyScreen = value;
    Invalidate();
}

// Follows the same order paintEvent draws in: the outer bevel, then the border, then the inner
// bevel, each bevel only when set.
QRect TQuilPanel::InnerRect() const
{
    QRect r = rect();
    auto shrink = [&](TBevelCut cut) {
        if (cut != bvNone)
            r.adjust(fBevelWidth, fBevelWidth, -fBevelWidth, -fBevelWidth);
    };
    shrink(fBevelOuter);
    r.adjust(fBorderWidth, fBorderWidth, -fBorderWidth, -fBorderWidth);
    shrink(fBevelInner);
    return r;
}

// The point's coordinate is the index over the full widget width or height, as in DrawGradient.
TColor TQuilPanel::ColorAtPos(QPoint point) const
{
    if (fGradientType == gtHorizontal)
        return InterpolateColor(ColorToRGB(fColor), ColorToRGB(fColorEnd), point.x(), width());
    return InterpolateColor(ColorToRGB(fColor), ColorToRGB(fColorEnd), point.y(), height());
}

// The refresh is posted only after a paint has finished since the last snapshot. Without this, the
// repaints a snapshot causes would post snapshots endlessly.
void TQuilPanel::Invalidate()
{
    update();
    if (fTransparencyParent && fTransparencyOK && isVisible())
        PostRefresh();
}

void TQuilPanel::PostRefresh()
{
    // Dropping any pending refresh first turns a burst of moves or resizes into one snapshot.
    QCoreApplication::removePostedEvents(this, TransparencyRefreshEvent);
    QCoreApplication::postEvent(this, new QEvent(TransparencyRefreshEvent));
}

QRect TQuilPanel::PlaceBehind() const
{
    if (!fTransparencyParent)
        return QRect();
    return QRect(fTransparencyParent->mapFromGlobal(mapToGlobal(QPoint(0, 0))), size());
}

bool TQuilPanel::event(QEvent *event)
{
    if (event->type() == TransparencyRefreshEvent) {
        RefreshTransparency();
        return true;
    }
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        // Shown with its window (without a snapshot of its own), moved or resized: the picture
        // shows the wrong place. Taken once the change is complete.
        if (!fInSnapshot && fTransparencyParent && isVisible() && PlaceBehind() != fSnapshotPlace)
            PostRefresh();
        break;
    case QEvent::Hide:
        // Forgetting the place makes the next show or move differ from it and take a new picture.
        // During a snapshot the hide is the panel's own, so the place is kept.
        if (!fInSnapshot)
            fSnapshotPlace = QRect();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TQuilPanel::RefreshTransparency()
{
    // A panel that is not shown cannot appear in the parent's picture, so no hiding is needed.
    if (!isVisible()) {
        TakeSnapshot();
        return;
    }
    // Hidden while the parent paints, so that the snapshot shows what lies behind, not us.
    fInSnapshot = true;
    // Paints are suppressed so that the brief hide and show do not paint the panel in between.
    setUpdatesEnabled(false);
    QWidget::setVisible(false);
    TakeSnapshot();
    QWidget::setVisible(true);
    setUpdatesEnabled(true);
    fInSnapshot = false;
}

void TQuilPanel::setVisible(bool visible)
{
    if (visible && !isVisible() && fTransparencyParent) {
        // Shown along with its window the panel was never hidden, and the parent would paint
        // it into its own picture: hidden first (it is not on screen yet).
        fInSnapshot = true;
        // An explicitly hidden panel is already out of the parent's picture.
        if (!isHidden())
            QWidget::setVisible(false);
        TakeSnapshot();
        fInSnapshot = false;
    }
    QWidget::setVisible(visible);
}

void TQuilPanel::TakeSnapshot()
{
    QWidget *behind = fTransparencyParent;
    // Without a visible parent, or with an empty size, the old picture and place are dropped and
    // the snapshot stops here.
    if (!behind || !behind->isVisible() || size().isEmpty()) {
        delete fBackgroundImage;
        fBackgroundImage = nullptr;
        fSnapshotPlace = QRect();
        return;
    }
    // Stays false until paintEvent runs, which blocks Invalidate from posting again meanwhile.
    fTransparencyOK = false;
    const QPoint at = behind->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    QImage snap;
    if (behind->testAttribute(Qt::WA_PaintOnScreen)) {
        // A native surface (the player) is only readable from the screen.
        QScreen *screen = behind->screen() ? behind->screen() : QGuiApplication::primaryScreen();
        if (screen)
            snap = screen->grabWindow(behind->winId(), at.x(), at.y(), width(), height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    }
    if (snap.isNull()) {
        snap = QImage(size(), QImage::Format_RGB32);
        snap.fill(behind->palette().color(behind->backgroundRole()));
        behind->render(&snap, QPoint(), QRegion(QRect(at, size())),
                       QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // The top byte weighs the screen colour out of 255. With alpha 128, a channel 0 pixel under a
    // 255 screen becomes 0 + 255*128/255 = 128.
    const unsigned alpha = fTransparencyScreen >> 24;
    if (alpha > 0) {
        const TColor screenColor = fTransparencyScreen & 0xFFFFFFu;
        for (int y = 0; y < snap.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(snap.scanLine(y));
            for (int x = 0; x < snap.width(); ++x) {
                const TColor c = InterpolateColor(FromQColor(QColor(line[x])), screenColor,
                                                  int(alpha), 255);
                line[x] = ToQColor(c).rgb();
            }
        }
    }
    // The image child is made once and kept. Making it disabled and transparent to the mouse lets
    // clicks reach the panel.
    if (!fBackgroundImage) {
        fBackgroundImage = new TSnapshotImage(this);
        fBackgroundImage->setObjectName(QStringLiteral("BackgroundImage"));
        // Clicks go through to the panel.
        fBackgroundImage->setEnabled(false);
        fBackgroundImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Recorded so that event() can tell whether a later move or resize left this place.
    fSnapshotPlace = QRect(at, size());
    fBackgroundImage->setGeometry(0, 0, width(), height());
    fBackgroundImage->SetImage(snap);
    // Lowered below every other child so they draw over the picture.
    fBackgroundImage->lower();
    fBackgroundImage->show();
}

QStringList TQuilPanel::CaptionLines() const
{
    return FitTextLines(font(), fCaption, InnerRect().size());
}

void TQuilPanel::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // A TQuilImage reports the part it really covers, moved into panel coordinates. Other children
    // exclude their whole geometry.
    if (fEraseUncovered) {
        // Only what no child covers is painted: the children paint the rest themselves.
        QRegion clip(event->rect());
        for (QObject *o : children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!w || !w->isVisible() || w == fBackgroundImage)
                continue;
            QRect covered = w->geometry();
            if (auto *img = qobject_cast<TQuilImage *>(w))
                covered = img->CoveredRect().translated(w->pos());
            clip -= covered;
        }
        p.setClipRegion(clip);
    }
    QRect r = rect();
    DrawBevel(p, r, fBevelOuter, fBevelWidth);
    r.adjust(fBorderWidth, fBorderWidth, -fBorderWidth, -fBorderWidth);
    DrawBevel(p, r, fBevelInner, fBevelWidth);
    // With the parent background, nothing is filled here.
    if (!fParentBackground) {
        if (fGradientType != gtNone)
            DrawGradient(p, r, fGradientType, fColorEnd, fColor, fBrushStyle);
        else if (fBrushStyle != Qt::NoBrush)
            p.fillRect(r, QBrush(ToQColor(fColor), fBrushStyle));
    }
    if (fShowCaption && !fCaption.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        if (fCaptionWordWrap) {
            const QStringList lines = FitTextLines(font(), fCaption, r.size());
            const int spacing = fontMetrics().lineSpacing();
            const int height = int(lines.size()) * spacing;
            int y = r.top();
            if (fCaptionAlignment & Qt::AlignVCenter)
                y += (r.height() - height) / 2;
            else if (fCaptionAlignment & Qt::AlignBottom)
                y += r.height() - height;
            // Each line is drawn in its own band, so only the horizontal alignment flags are kept.
            const int across = int(fCaptionAlignment & Qt::AlignHorizontal_Mask);
            for (const QString &line : lines) {
                p.drawText(QRect(r.left(), y, r.width(), spacing), across | Qt::AlignTop | Qt::TextSingleLine, line);
                y += spacing;
            }
        } else {
            p.drawText(r, int(fCaptionAlignment) | Qt::TextSingleLine, fCaption);
        }
    }
    // A completed paint allows the next refresh.
    if (fTransparencyParent)
        fTransparencyOK = true;
}

// Both scroll bars pass their value changes on as OnHScroll and OnVScroll, each carrying the box
// itself.
TQuilScrollBox::TQuilScrollBox(QWidget *parent) : QScrollArea(parent)
{
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { emit OnHScroll(this); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { emit OnVScroll(this); });
}
