#pragma once
// Rounded rectangles with smooth corners: straight pen edges, and quarter circles drawn pixel by
// pixel with a one-pixel coverage ramp blended against the colour behind each pixel.
#include <functional>

#include "QuilShape.h"
#include "foundation/Colors.h"

// Given pixel coordinates in the control, the colour behind that pixel.
using TGetBackgroundColor = std::function<TColor(int x, int y)>;

class TQuilAAShape : public TQuilShape {
    Q_OBJECT
public:
    explicit TQuilAAShape(QWidget *parent = nullptr);

    // Without one the corners blend towards black.
    const TGetBackgroundColor &GetBackgroundColor() const { return fGetBackgroundColor; }
    void SetGetBackgroundColor(TGetBackgroundColor value);

    // How much of the pixel at distance d from an arc's centre the pen covers (0 to 1).
    static double Coverage(double d, double radius, int penWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Quarter circle around centre between the angles (degrees clockwise from straight up).
    void DrawArc(QPainter &painter, QPoint centre, int fromDeg, int toDeg, int radius) const;

    TGetBackgroundColor fGetBackgroundColor;
};
