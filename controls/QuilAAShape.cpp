/*
 * Paints rounded rectangles and rounded squares with smooth corners; any other shape goes to
 * PaintPlain. paintEvent fills the rounded body through a QPainterPath, draws the straight edges
 * as solid pen-width rectangles and hands each corner to DrawArc. DrawArc asks Coverage how much
 * of each pixel near the arc the pen covers, and blends partly covered pixels with the colour
 * fGetBackgroundColor gives for that pixel, or with black when no callback is set.
 */
#include "QuilAAShape.h"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

#include "QuilPanel.h"

TQuilAAShape::TQuilAAShape(QWidget *parent) : TQuilShape(parent) {}

void TQuilAAShape::SetGetBackgroundColor(TGetBackgroundColor value)
{
    fGetBackgroundColor = std::move(value);
    update();
}

// a is the farthest and b the nearest distance at which a pixel is fully covered, and coverage
// falls to 0 over one pixel beyond each. Example: radius 10 and pen 2 give a = 10 and b = 9, so d
// = 9.5 gives 1, d = 10.5 and d = 8.5 give 0.5, and d above 11 or below 8 gives 0.
double TQuilAAShape::Coverage(double d, double radius, int penWidth)
{
    const double a = penWidth / 2.0 + radius - 1;
    const double b = radius - penWidth / 2.0;
    if (d > a + 1 || d < b - 1)
        return 0;
    if (b < d && d < a)
        return 1;
    if (d >= a)
        return 1 - (d - a);
    return 1 - (b - d);
}

void TQuilAAShape::DrawArc(QPainter &painter, QPoint c, int fromDeg, int toDeg, int r) const
{
    if (r <= 0)
        return;
    if (fromDeg > toDeg)
        std::swap(fromDeg, toDeg);
    const int pw = std::max(1, Pen().width());
    // Angles run clockwise from straight up, so x takes the sine and y the negative cosine: 90
    // degrees with radius 10 lands at (c.x + 10, c.y).
    auto endPoint = [&](int deg) {
        const double t = deg * std::numbers::pi / 180.0;
        return QPoint(c.x() + int(std::lround(std::sin(t) * r)),
                      c.y() - int(std::lround(std::cos(t) * r)));
    };
    // A quarter circle lies between its end points, so their box, widened by a pixel for the
    // coverage ramp and cut to the control, holds the whole arc.
    const QPoint p1 = endPoint(fromDeg), p2 = endPoint(toDeg);
    // Right and bottom edges excluded.
    int left = std::min(p1.x(), p2.x()) - 1, right = std::max(p1.x(), p2.x()) + 1;
    int top = std::min(p1.y(), p2.y()) - 1, bottom = std::max(p1.y(), p2.y()) + 1;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width());
    bottom = std::min(bottom, height());
    if (right <= left || bottom <= top)
        return;
    QImage box(right - left, bottom - top, QImage::Format_ARGB32);
    box.fill(Qt::transparent);
    const TColor pen = FromQColor(Pen().color());
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const double k = Coverage(std::hypot(double(x - c.x()), double(y - c.y())), r, pw);
            // Uncovered pixels stay transparent in box, so drawImage leaves what is already
            // painted there.
            if (k <= 0)
                continue;
            TColor color = pen;
            if (k < 1) {
                const TColor behind = fGetBackgroundColor ? fGetBackgroundColor(x, y) : clBlack;
                // The blend weight is k in 256ths: k = 0.5 gives 128 of 256.
                color = InterpolateColor(ColorToRGB(behind), pen, int(std::lround(k * 256)), 256);
            }
            box.setPixel(x - left, y - top, ToQColor(color).rgb());
        }
    painter.drawImage(left, top, box);
}

void TQuilAAShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (Shape() != qstRoundRectangle && Shape() != qstRoundSquare) {
        PaintPlain(p);
        return;
    }
    const int W = width(), H = height();
    const int s = CornerSize();
    // h is the corner radius and pp is half the pen. With corner size 20 and pen 3, h = 10 and pp
    // = 1. The corner centres sit h in from the left, h + 1 down from the top, and h + pp in from
    // the right and bottom.
    const int h = s / 2;
    const int pw = Pen().style() == Qt::NoPen ? 0 : std::max(1, Pen().width());
    const int pp = pw / 2;
    const QPoint tl(h, h + 1), tr(W - h - pp, h + 1), br(W - h - pp, H - h - pp), bl(h, H - h - pp);

    if (Brush().style() != Qt::NoBrush) {
        QPainterPath path;
        // The fill is inset by half the pen so the edges drawn next cover its border.
        path.addRoundedRect(QRectF(pp, pp, W - pw, H - pw), h, h);
        p.fillPath(path, Brush());
    }
    if (pw == 0)
        return;
    // Edges as pen lines: pw pixels thick, the extra pixel of an even pen above or left of the
    // line as the system pen draws it.
    const QColor penColor = Pen().color();
    auto hLine = [&](int x1, int x2, int y) {
        p.fillRect(QRect(QPoint(std::min(x1, x2), y - pw / 2), QSize(std::abs(x2 - x1) + 1, pw)),
                   penColor);
    };
    auto vLine = [&](int x, int y1, int y2) {
        p.fillRect(QRect(QPoint(x - pw / 2, std::min(y1, y2)), QSize(pw, std::abs(y2 - y1) + 1)),
                   penColor);
    };
    hLine(tl.x(), tr.x(), tl.y() - h + 1);
    DrawArc(p, tr, 0, 90, h);
    vLine(tr.x() + h, tr.y(), br.y());
    DrawArc(p, br, 90, 180, h);
    hLine(br.x(), bl.x(), br.y() + h);
    DrawArc(p, bl, 180, 270, h);
    vLine(bl.x() - h + 1, bl.y(), tl.y());
    DrawArc(p, tl, 270, 360, h);
}
