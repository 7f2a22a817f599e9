#pragma once
// Shapes: ellipse, rectangles, rounded rectangles and right triangles.
#include <QBrush>
#include <QPen>
#include <QWidget>

enum TQuilShapeType {
    qstCircle,
    qstRectangle,
    qstSquare,
    qstRoundRectangle,
    qstRoundSquare,
    qstNWTriangle,
    qstSWTriangle,
    qstNETriangle,
    qstSETriangle,
};

class TQuilShape : public QWidget {
    Q_OBJECT
public:
    explicit TQuilShape(QWidget *parent = nullptr);

    TQuilShapeType Shape() const { return fShape; }
    void SetShape(TQuilShapeType value);
    // Corner size of the round shapes; negative = min(width, height) div 4.
    int Radius() const { return fRadius; }
    void SetRadius(int value);
    QPen Pen() const { return fPen; }
    void SetPen(const QPen &value);
    QBrush Brush() const { return fBrush; }
    void SetBrush(const QBrush &value);
    // The corner size in use.
    int CornerSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The pixel box the outline runs along: inside the pen, right and bottom included.
    QRect OutlineRect() const;
    void PaintPlain(QPainter &painter) const;

private:
    TQuilShapeType fShape = qstSquare;
    int fRadius = -1;
    QPen fPen{Qt::black, 1};
    QBrush fBrush{Qt::white};
};
