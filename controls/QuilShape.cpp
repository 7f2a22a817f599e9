/*
 * Paints one of nine shapes over the whole widget with the stored pen and brush; each setter
 * stores its value and schedules a repaint. paintEvent hands its painter to PaintPlain, which
 * takes the outline box from OutlineRect and the rounding from CornerSize and sends the four right
 * triangles through a helper that fills before stroking.
 */
#include "QuilShape.h"

#include <QPainter>

TQuilShape::TQuilShape(QWidget *parent) : QWidget(parent)
{
    resize(65, 65);
}

void TQuilShape::SetShape(TQuilShapeType value)
{
    if (value == fShape)
        return;
    fShape = value;
    update();
}

void TQuilShape::SetRadius(int value)
{
    if (value == fRadius)
        return;
    fRadius = value;
    update();
}

void TQuilShape::SetPen(const QPen &value)
{
    fPen = value;
    update();
}

void TQuilShape::SetBrush(const QBrush &value)
{
    fBrush = value;
    update();
}

int TQuilShape::CornerSize() const
{
    // A negative radius follows the widget's size: 65 by 40 gives 40 div 4 = 10.
    return fRadius < 0 ? std::min(width(), height()) / 4 : fRadius;
}

QRect TQuilShape::OutlineRect() const
{
    // A visible pen of width 0 counts as 1. Pen 3 on a 65-pixel side gives x = 1 and w = 63, so
    // the outline runs along pixels 1 to 63.
    const int pw = fPen.style() == Qt::NoPen ? 0 : std::max(1, fPen.width());
    const int x = pw / 2;
    int w = width() - pw + 1, h = height() - pw + 1;
    if (pw == 0) {
        --w;
        --h;
    }
    return QRect(x, x, std::max(0, w), std::max(0, h));
}

namespace {
// Filled first, then the three sides as lines: an outlined polygon leaves out corner pixels.
void DrawTriangle(QPainter &p, const QPen &pen, const QPolygon &corners)
{
    p.setPen(Qt::NoPen);
    p.drawPolygon(corners);
    p.setPen(pen);
    for (int i = 0; i < 3; ++i)
        p.drawLine(corners[i], corners[(i + 1) % 3]);
}
} // namespace

void TQuilShape::PaintPlain(QPainter &p) const
{
    QPen pen = fPen;
    // Widened to match the 1 that OutlineRect counted for such a pen.
    if (pen.style() != Qt::NoPen && pen.width() < 1)
        pen.setWidth(1);
    p.setPen(pen);
    p.setBrush(fBrush);
    const QRect r = OutlineRect();
    // A rectangle drawn with a pen covers one pixel more than its size.
    const QRect box = r.adjusted(0, 0, -1, -1);
    switch (fShape) {
    case qstCircle:
        p.drawEllipse(box);
        break;
    case qstRectangle:
    case qstSquare:
        p.drawRect(box);
        break;
    case qstRoundRectangle:
    case qstRoundSquare: {
        // The corner size is the corner ellipse's width, as a rounded rectangle's corner is given.
        const qreal s = CornerSize() / 2.0;
        p.drawRoundedRect(box, s, s);
        break;
    }
    // Triangles use r rather than box, because drawn lines include both end points. Each triangle
    // is named by its right-angle corner.
    case qstNWTriangle:
        DrawTriangle(p, pen, {r.bottomLeft(), r.topLeft(), r.topRight()});
        break;
    case qstSWTriangle:
        DrawTriangle(p, pen, {r.topLeft(), r.bottomLeft(), r.bottomRight()});
        break;
    case qstNETriangle:
        DrawTriangle(p, pen, {r.topLeft(), r.topRight(), r.bottomRight()});
        break;
    case qstSETriangle:
        DrawTriangle(p, pen, {r.bottomLeft(), r.bottomRight(), r.topRight()});
        break;
    }
}

void TQuilShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    PaintPlain(p);
}
