#include <gtest/gtest.h>

#include <cmath>

#include "ControlsTestSupport.h"
#include "controls/QuilAAShape.h"
#include "controls/QuilPanel.h"

using namespace controlstest;

TEST(QuilAAShape, CoverageRampOfARing)
{
    // Pen 2, radius 10: full from 9 to 10 pixels, ramping to nothing at 8 and 11.
    struct Case {
        double d, k;
    };
    for (const Case c : {Case{7.5, 0}, Case{8, 0}, Case{8.5, 0.5}, Case{9, 1}, Case{9.5, 1},
                         Case{10, 1}, Case{10.25, 0.75}, Case{11, 0}, Case{11.5, 0}})
        EXPECT_DOUBLE_EQ(TQuilAAShape::Coverage(c.d, 10, 2), c.k) << c.d;
}

namespace {

struct FrameFixture {
    TQuilAAShape shape;

    explicit FrameFixture(QSize size = {100, 90}, int radius = 20)
    {
        shape.resize(size);
        shape.SetShape(qstRoundRectangle);
        shape.SetRadius(radius);
        shape.SetPen(QPen(QColor(0, 0, 255), 2));
        shape.SetBrush(Qt::NoBrush);
    }
};

// What the blend of a pixel at distance d from the centre should be (the pen is pure blue).
QRgb Blend(QColor behind, double d)
{
    const double k = TQuilAAShape::Coverage(d, 10, 2);
    return ToQColor(InterpolateColor(FromQColor(behind), 0xFF0000, int(std::lround(k * 256)), 256))
        .rgb();
}

} // namespace

TEST(QuilAAShape, RingCornersBlendIntoTheBackground)
{
    FrameFixture f;
    f.shape.SetGetBackgroundColor([](int, int) { return clWhite; });
    const QImage img = Render(&f.shape, Qt::green);
    const QPoint tl(10, 11);  // top-left arc centre
    const QRgb pen = qRgb(0, 0, 255);
    auto dist = [&](int x, int y) { return std::hypot(double(x - tl.x()), double(y - tl.y())); };
    // On the ring (9 to 10 from the centre): the pen.
    EXPECT_EQ(img.pixel(3, 5), pen);
    EXPECT_EQ(img.pixel(1, 11), pen);
    // Just outside: a blend with the colour behind.
    ASSERT_GT(dist(2, 4), 10.0);
    ASSERT_LT(dist(2, 4), 11.0);
    EXPECT_EQ(img.pixel(2, 4), Blend(Qt::white, dist(2, 4)));
    EXPECT_NE(img.pixel(2, 4), pen);
    // Further out: left alone.
    EXPECT_EQ(img.pixel(0, 0), QColor(Qt::green).rgb());
    // Straight edges: two pixels thick along each side.
    for (QPoint p : {QPoint(50, 1), QPoint(50, 2), QPoint(98, 45), QPoint(99, 45), QPoint(50, 88),
                     QPoint(50, 89), QPoint(0, 45), QPoint(1, 45)})
        EXPECT_EQ(img.pixel(p), pen) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(50, 0), QPoint(50, 3), QPoint(97, 45), QPoint(50, 87), QPoint(2, 45)})
        EXPECT_EQ(img.pixel(p), QColor(Qt::green).rgb()) << p.x() << "," << p.y();
    // The other corners have the same ring: bottom-right centre (89, 79).
    EXPECT_EQ(img.pixel(89 + 7, 79 + 6), pen);
}

TEST(QuilAAShape, WithoutAHandlerTheRampGoesToBlack)
{
    FrameFixture f;
    const QImage img = Render(&f.shape, Qt::green);
    const double d = std::hypot(2.0 - 10, 4.0 - 11);
    EXPECT_EQ(img.pixel(2, 4), Blend(Qt::black, d));
    EXPECT_LT(qBlue(img.pixel(2, 4)), 255);
    EXPECT_EQ(qRed(img.pixel(2, 4)), 0);
}

TEST(QuilAAShape, AutomaticCornerSize)
{
    // 100 x 60 with radius -1: corner size 15, arcs of radius 7 around (7, 8).
    FrameFixture f({100, 60}, -1);
    EXPECT_EQ(f.shape.CornerSize(), 15);
    const QImage img = Render(&f.shape, Qt::green);
    EXPECT_EQ(img.pixel(7 - 5, 8 - 4), qRgb(0, 0, 255));     // d = 6.4: on the ring
    EXPECT_EQ(img.pixel(0, 0), QColor(Qt::green).rgb());
    EXPECT_EQ(img.pixel(7 - 7, 8), qRgb(0, 0, 255));         // the left edge meets the arc
}

TEST(QuilAAShape, OtherShapesDrawAsPlainShapes)
{
    TQuilAAShape shape;
    shape.resize(40, 20);
    shape.SetShape(qstRectangle);
    const QImage img = Render(&shape, Qt::green);
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(20, 10), qRgb(255, 255, 255));
}
