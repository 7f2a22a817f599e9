#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "ControlsTestSupport.h"
#include "controls/DragPanel.h"
#include "controls/QuilImage.h"
#include "controls/QuilLabel.h"
#include "controls/QuilPanel.h"
#include "controls/QuilShape.h"

using namespace controlstest;

TEST(InterpolateColor, Table)
{
    struct Case {
        TColor c1, c2;
        int i, n;
        TColor expected;
    };
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 128, 255, 0x808080},
        {0x123456, 0xFFFFFF, 7, 0, 0x123456},     // n = 0: the first colour
        {0x123456, 0xFFFFFF, 7, -3, 0x123456},
        {0x0000FF, 0xFF0000, 1, 2, 0x7F0080},     // channels separately; the quotient truncates
        {0x000000, 0xFFFFFF, 255, 255, 0xFFFFFF},
        {0xFF000000 | 0x102030, 0x102030, 1, 2, 0x102030},  // the top byte is dropped
        {0x000000, 0x0000FF, 2000000000, 2000000000, 0x0000FF},  // no overflow in the product
    };
    for (const Case &c : cases)
        EXPECT_EQ(InterpolateColor(c.c1, c.c2, c.i, c.n), c.expected)
            << std::hex << c.c1 << " " << c.c2 << " " << std::dec << c.i << "/" << c.n;
}

TEST(QuilPanel, GradientIndexIsTheAbsoluteCoordinate)
{
    // Black to white over a 10-pixel inner height.
    struct Case {
        TBevelCut bevel;
        int bevelWidth;
        int height;
        int y;
        int grey;
    };
    const Case cases[] = {
        {bvNone, 1, 10, 0, 0},
        {bvNone, 1, 10, 5, 127},
        {bvRaised, 1, 12, 1, 25},   // a 1-pixel border: the first line has index 1
        {bvRaised, 1, 12, 10, 255}, // and the last index 10 reaches the end colour
        // A 2-pixel frame: indexes 2 .. 11 over 10 lines; those past 10 keep the end colour.
        {bvRaised, 2, 14, 2, 51},
        {bvRaised, 2, 14, 10, 255},
        {bvRaised, 2, 14, 11, 255},
        {bvRaised, 4, 28, 23, 255},
    };
    for (const Case &c : cases) {
        TQuilPanel panel;
        panel.resize(20, c.height);
        panel.SetBevelOuter(c.bevel);
        panel.SetBevelWidth(c.bevelWidth);
        panel.SetColor(clBlack);
        panel.SetColorEnd(clWhite);
        panel.SetGradientType(gtVertical);
        const QImage img = Render(&panel, Qt::red);
        EXPECT_EQ(img.pixel(8, c.y), qRgb(c.grey, c.grey, c.grey))
            << c.bevel << " width " << c.bevelWidth << " y " << c.y;
    }
    // Across, the same inside a 3-pixel frame: the last column keeps the end colour.
    {
        TQuilPanel panel;
        panel.resize(26, 10);
        panel.SetBevelWidth(3);
        panel.SetColor(clBlack);
        panel.SetColorEnd(clWhite);
        panel.SetGradientType(gtHorizontal);
        EXPECT_EQ(Render(&panel, Qt::red).pixel(22, 5), qRgb(255, 255, 255));
    }
    TQuilPanel panel;
    panel.resize(200, 20);
    panel.SetBevelOuter(bvNone);
    panel.SetColor(0x0000FF);
    panel.SetColorEnd(0xFF0000);
    panel.SetGradientType(gtHorizontal);
    EXPECT_EQ(panel.ColorAtPos({100, 3}), 0x7F0080u);
    EXPECT_EQ(Render(&panel, Qt::black).pixel(100, 3), ToQColor(0x7F0080).rgb());
    // A clear brush leaves what lies below.
    panel.SetBrushStyle(Qt::NoBrush);
    EXPECT_EQ(Render(&panel, Qt::green).pixel(100, 3), QColor(Qt::green).rgb());
}

namespace {

class Backdrop : public QWidget {
public:
    QColor block = Qt::red;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(50, 50, 10, 10, block);
    }
};

} // namespace

TEST(QuilPanel, TransparencyScreenOverWhatLiesBehind)
{
    Backdrop form;
    form.resize(200, 200);
    auto *panel = new TQuilPanel(&form);
    panel->setGeometry(40, 40, 40, 40);
    panel->hide();
    panel->SetTransparencyParent(&form);
    panel->SetTransparencyScreen(0x80000000);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    panel->show();
    ASSERT_NE(panel->BackgroundImage(), nullptr);
    QImage snap = panel->BackgroundImage()->Image();
    ASSERT_EQ(snap.size(), QSize(40, 40));
    EXPECT_EQ(snap.pixel(5, 5), qRgb(0x7F, 0x7F, 0x7F));
    EXPECT_EQ(snap.pixel(15, 15), qRgb(0x7F, 0, 0));
    // Clicks reach the panel; the picture is drawn as taken.
    EXPECT_FALSE(panel->BackgroundImage()->isEnabled());
    EXPECT_EQ(panel->grab().toImage().pixel(15, 15), qRgb(0x7F, 0, 0));

    // Several invalidations, one refresh: the snapshot follows what changed behind.
    form.block = Qt::blue;
    panel->repaint();
    panel->Invalidate();
    panel->Invalidate();
    QApplication::processEvents();
    snap = panel->BackgroundImage()->Image();
    EXPECT_EQ(snap.pixel(15, 15), qRgb(0, 0, 0x7F));
    EXPECT_TRUE(panel->isVisible());

    // Without a transparency parent the snapshot goes.
    panel->SetTransparencyParent(nullptr);
    EXPECT_EQ(panel->BackgroundImage(), nullptr);
}

TEST(QuilPanel, SnapshotAtFirstShowAndAfterAMoveOrResize)
{
    Backdrop form;
    form.resize(200, 200);
    auto *panel = new TQuilPanel(&form);
    panel->setGeometry(40, 40, 40, 40);
    panel->SetColor(0x00FF00);  // its own colour must not be in the picture of what lies behind
    panel->SetTransparencyParent(&form);
    auto snapshotPixel = [&](QPoint at) {
        TSnapshotImage *image = panel->BackgroundImage();
        return image && image->Image().size() == panel->size() ? image->Image().pixel(at) : 0u;
    };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The red block lies at 50..59: 10..19 in the panel.
    EXPECT_TRUE(QTest::qWaitFor([&] { return snapshotPixel({15, 15}) == qRgb(255, 0, 0); }, 30000));
    EXPECT_EQ(snapshotPixel({5, 5}), qRgb(255, 255, 255));
    EXPECT_EQ(snapshotPixel({30, 30}), qRgb(255, 255, 255));
    EXPECT_TRUE(panel->isVisible());

    // Moved: the block now lies at 0..9 in the panel.
    panel->move(50, 50);
    EXPECT_TRUE(QTest::qWaitFor([&] { return snapshotPixel({5, 5}) == qRgb(255, 0, 0); }, 30000));
    EXPECT_EQ(snapshotPixel({15, 15}), qRgb(255, 255, 255));
    // Resized: a picture of the new size.
    panel->resize(70, 70);
    EXPECT_TRUE(QTest::qWaitFor([&] { return snapshotPixel({65, 65}) == qRgb(255, 255, 255); }, 30000));
    EXPECT_EQ(snapshotPixel({5, 5}), qRgb(255, 0, 0));
    // The panel shows the picture of what lies behind, not its own colour.
    EXPECT_EQ(panel->grab().toImage().pixel(5, 5), qRgb(255, 0, 0));

    // Shown again after being hidden, over a changed backdrop: a new picture.
    panel->hide();
    form.block = Qt::blue;
    form.update();
    panel->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return snapshotPixel({5, 5}) == qRgb(0, 0, 255); }, 30000));
}

TEST(QuilLabel, CompressedLinesBreakAfterPunctuation)
{
    TQuilLabel label;
    const QFontMetrics fm(label.font());
    const int lh = fm.height();
    label.SetVCompress(3);
    label.setText(QStringLiteral("alpha, beta gamma\r\n  delta"));
    const int width = fm.horizontalAdvance(QStringLiteral("alpha, beta g"));
    QSize measured;
    const auto lines = label.CompressedLines(width, &measured);
    const QList<TQuilLabel::TLine> expected{
        {QStringLiteral("alpha, beta "), {0, -3}},
        {QStringLiteral("gamma"), {0, -3 + (lh - 3)}},
        {QStringLiteral("delta"), {0, -3 + 2 * (lh - 3)}},
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(measured, QSize(fm.horizontalAdvance(QStringLiteral("alpha, beta ")), -3 + 3 * (lh - 3)));

    // No break character: cut where the width ends; right alignment.
    label.setText(QStringLiteral("abcdefgh"));
    label.setAlignment(Qt::AlignRight);
    const int three = fm.horizontalAdvance(QStringLiteral("abc"));
    const int narrow = fm.horizontalAdvance(QStringLiteral("abcd")) - 1;
    const auto cut = label.CompressedLines(narrow);
    ASSERT_GE(cut.size(), 3);
    EXPECT_EQ(cut[0].text, QStringLiteral("abc"));
    EXPECT_EQ(cut[0].at.x(), narrow - three);
    QString joined;
    for (const auto &l : cut) {
        joined += l.text;
        EXPECT_LE(fm.horizontalAdvance(l.text), narrow);
    }
    EXPECT_EQ(joined, QStringLiteral("abcdefgh"));
    // Narrower than one character still ends.
    EXPECT_EQ(label.CompressedLines(0).size(), 8);
}

TEST(QuilLabel, CompressedLinesKeepCharactersWhole)
{
    TQuilLabel label;
    const QFontMetrics fm(label.font());
    label.SetVCompress(2);
    const QString grin = QStringLiteral("\U0001F600");
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");  // with a skin tone
    const QString eAcute = QStringLiteral("e\u0301");              // e and a combining accent
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    struct Case {
        const char *name;
        QString text;
        QString widthOf;  // the line width is this text's advance
        QStringList expected;
    };
    const Case cases[] = {
        {"emoji, no room", grin + grin + grin, QString(), {grin, grin, grin}},
        {"accents, no room", eAcute + eAcute, QString(), {eAcute, eAcute}},
        {"flags, no room", flag + flag, QString(), {flag, flag}},
        {"modifier, room for one and a half", thumb + thumb, thumb + thumb.left(2), {thumb, thumb}},
        // "." carries a combining mark: no break between them.
        {"mark on a break character", QStringLiteral("x.\u0301yz"), QStringLiteral("x.\u0301y"),
         {QStringLiteral("x.\u0301y"), QStringLiteral("z")}},
    };
    for (const Case &c : cases) {
        label.setText(c.text);
        const int width = c.widthOf.isEmpty() ? 0 : fm.horizontalAdvance(c.widthOf);
        QStringList got;
        for (const auto &l : label.CompressedLines(width))
            got.append(l.text);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(QuilLabel, PaintToFillsAndDrawsTheText)
{
    TQuilLabel label(QStringLiteral("Ag"));
    label.resize(60, 40);
    label.SetTransparent(false);
    label.SetColor(0x00FF00);
    QImage img(60, 40, QImage::Format_RGB32);
    img.fill(Qt::red);
    {
        QPainter p(&img);
        label.PaintTo(p);
    }
    EXPECT_EQ(img.pixel(59, 39), qRgb(0, 255, 0));
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            ink += qGreen(img.pixel(x, y)) < 128;
    EXPECT_GT(ink, 10);

    // Transparent: what was there stays outside the text.
    label.SetTransparent(true);
    img.fill(Qt::red);
    {
        QPainter p(&img);
        label.PaintTo(p);
    }
    EXPECT_EQ(img.pixel(59, 39), qRgb(255, 0, 0));
}

// At VCompress 0 a title that does not fit ends in an ellipsis; one that fits is drawn as it is.
TEST(QuilLabel, EndEllipsisAtNoCompression)
{
    TQuilLabel label;
    const QFontMetrics fm(label.font());
    const QString ell(QChar(0x2026));
    const int line = fm.lineSpacing();
    const QString longTitle = QStringLiteral("The quick brown fox jumps over the lazy dog");
    struct Case {
        const char *name;
        QString text;
        bool wrap;
        QSize box;
        int lines;  // 0: the whole text fits, nothing is cut
    };
    const Case cases[] = {
        {"fits in one line", QStringLiteral("Item 7"), false, QSize(fm.horizontalAdvance(QStringLiteral("Item 7")) + 2, line), 0},
        {"one line too narrow", longTitle, false, QSize(fm.horizontalAdvance(QStringLiteral("The quick")), line), 1},
        {"very narrow", longTitle, false, QSize(fm.horizontalAdvance(ell) + 1, line), 1},
        {"two lines wrapped, rest cut", longTitle, true, QSize(fm.horizontalAdvance(QStringLiteral("The quick brown")), 2 * line), 2},
        {"wrapped and fits", QStringLiteral("Item 7 here"), true, QSize(fm.horizontalAdvance(QStringLiteral("Item 7")) + 2, 2 * line + 2), 0},
        // A word wider than the label is never split over lines: it ends in the ellipsis.
        {"one long word wrapped", QStringLiteral("Supercalifragilistic"), true, QSize(fm.horizontalAdvance(QStringLiteral("Super")), 3 * line), 1},
    };
    for (const Case &c : cases) {
        label.setText(c.text);
        label.setWordWrap(c.wrap);
        const QStringList got = label.EndEllipsisLines(c.box);
        ASSERT_EQ(got.size(), c.lines) << c.name << ": " << got.join(u'|').toStdString();
        if (!c.lines)
            continue;
        EXPECT_TRUE(got.last().endsWith(ell)) << c.name;
        for (const QString &l : got)
            EXPECT_LE(fm.horizontalAdvance(l), c.box.width()) << c.name << ": " << l.toStdString();
        // Nothing but the cut-off end is lost: the lines shown are the start of the text.
        QString shown = got.join(QString());
        shown.chop(1);
        QString whole = c.text;
        EXPECT_TRUE(whole.remove(u' ').startsWith(shown.remove(u' '))) << c.name << ": " << shown.toStdString();
    }

    // A long word among short ones: the short ones keep lines of their own, the long one is cut
    // on its line, the text after it goes on.
    label.setWordWrap(true);
    label.setText(QStringLiteral("Say Supercalifragilistic now"));
    EXPECT_EQ(label.EndEllipsisLines(QSize(fm.horizontalAdvance(QStringLiteral("Super")), 3 * line)),
              (QStringList{QStringLiteral("Say"), fm.elidedText(QStringLiteral("Supercalifragilistic"), Qt::ElideRight,
                                                               fm.horizontalAdvance(QStringLiteral("Super"))),
                           QStringLiteral("now")}));

    // The drawing shows the cut text: the same pixels as a label given that text, which fits.
    auto paint = [](TQuilLabel &l) {
        QImage img(l.size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        l.PaintTo(p);
        return img;
    };
    label.setWordWrap(false);
    label.setText(longTitle);
    label.resize(fm.horizontalAdvance(QStringLiteral("The quick brown")), line);
    const QStringList cut = label.EndEllipsisLines(label.size());
    ASSERT_EQ(cut.size(), 1);
    TQuilLabel fitting(cut.first());
    fitting.setFont(label.font());
    fitting.resize(label.size());
    EXPECT_TRUE(fitting.EndEllipsisLines(fitting.size()).isEmpty());
    EXPECT_EQ(paint(label), paint(fitting));

    // Compressed lines keep their own breaking: no ellipsis there.
    label.SetVCompress(2);
    EXPECT_TRUE(label.EndEllipsisLines(label.size()).isEmpty());
}

TEST(QuilLabel, LinesOfAnUnwrappedTextAreCutEachOnItsOwn)
{
    TQuilLabel label;
    label.setWordWrap(false);
    label.setText(QStringLiteral("first line\r\nthe widest line of all\r\nlast"));
    const QFontMetrics fm(label.font());
    const int widest = fm.horizontalAdvance(QStringLiteral("the widest line of all"));
    const QStringList cut = label.EndEllipsisLines(QSize(widest - 1, 3 * fm.lineSpacing()));
    ASSERT_EQ(cut.size(), 3) << cut.join(u'|').toStdString();
    EXPECT_EQ(cut[0], QStringLiteral("first line"));
    EXPECT_TRUE(cut[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(cut[2], QStringLiteral("last"));
    // Too low for all: the last line shown says that more follows.
    const QStringList low = label.EndEllipsisLines(QSize(widest - 1, 2 * fm.lineSpacing()));
    ASSERT_EQ(low.size(), 2);
    EXPECT_TRUE(low[1].endsWith(QChar(0x2026)));
}

TEST(QuilShape, CornersAndTriangles)
{
    const QRgb pen = qRgb(0, 0, 0), fill = qRgb(255, 255, 255), back = qRgb(255, 0, 0);
    struct Case {
        TQuilShapeType shape;
        int radius;
        QPoint at;
        QRgb expected;
    };
    const Case cases[] = {
        {qstRectangle, -1, {0, 0}, pen},
        {qstRectangle, -1, {39, 19}, pen},
        {qstRectangle, -1, {20, 10}, fill},
        // 40 x 20, radius -1: corners of 5 x 5.
        {qstRoundRectangle, -1, {0, 0}, back},
        {qstRoundRectangle, -1, {39, 19}, back},
        {qstRoundRectangle, -1, {3, 0}, pen},
        {qstRoundRectangle, -1, {0, 3}, pen},
        {qstRoundRectangle, 16, {3, 0}, back},
        {qstRoundRectangle, 16, {9, 0}, pen},
        {qstCircle, -1, {0, 0}, back},
        {qstCircle, -1, {20, 0}, pen},
        {qstCircle, -1, {0, 10}, pen},
        // The right angle sits at the named corner.
        {qstNWTriangle, -1, {0, 0}, pen},
        {qstNWTriangle, -1, {6, 4}, fill},
        {qstNWTriangle, -1, {36, 17}, back},
        {qstSETriangle, -1, {39, 19}, pen},
        {qstSETriangle, -1, {34, 16}, fill},
        {qstSETriangle, -1, {3, 2}, back},
        {qstNETriangle, -1, {39, 0}, pen},
        {qstNETriangle, -1, {3, 17}, back},
        {qstSWTriangle, -1, {0, 19}, pen},
        {qstSWTriangle, -1, {36, 2}, back},
    };
    for (const Case &c : cases) {
        TQuilShape shape;
        shape.resize(40, 20);
        shape.SetShape(c.shape);
        shape.SetRadius(c.radius);
        const QImage img = Render(&shape, QColor(back));
        EXPECT_EQ(img.pixel(c.at), c.expected)
            << "shape " << c.shape << " radius " << c.radius << " at " << c.at.x() << "," << c.at.y();
    }
    TQuilShape round;
    round.resize(40, 20);
    round.SetShape(qstRoundRectangle);
    EXPECT_EQ(round.CornerSize(), 5);
}

// ---- drag panel ----

namespace {

struct FlowFixture {
    QWidget host;
    TDragPanel *panel;
    QList<QWidget *> tiles;

    FlowFixture(QList<QSize> sizes, int width = 100)
    {
        host.resize(400, 400);
        panel = new TDragPanel(&host);
        panel->SetBevelOuter(bvNone);
        panel->resize(width, 200);
        for (QSize s : sizes) {
            auto *w = new QWidget(panel);
            w->resize(s);
            tiles.append(w);
        }
        panel->SetControlXGap(4);
        panel->SetControlYGap(3);
        host.show();
        panel->AlignControls();
    }

    QList<QPoint> Places() const
    {
        QList<QPoint> out;
        for (QWidget *w : tiles)
            out.append(w->pos());
        return out;
    }
};

} // namespace

TEST(DragPanel, FlowWithGapsAndHangingIndent)
{
    FlowFixture f({{30, 20}, {20, 10}, {20, 10}, {20, 10}, {20, 10}});
    // Rows end where the next tile would reach the right edge.
    EXPECT_EQ(f.Places(), (QList<QPoint>{{0, 0}, {34, 0}, {58, 0}, {0, 23}, {24, 23}}));

    f.panel->SetHangingIndent(true);
    // The first tile sets the indent (30 + 4): every later row starts right of it.
    EXPECT_EQ(f.Places(), (QList<QPoint>{{0, 0}, {34, 0}, {58, 0}, {34, 23}, {58, 23}}));

    // Hidden tiles take no place; a hidden first tile sets no indent.
    f.tiles[0]->hide();
    EXPECT_EQ(f.tiles[1]->pos(), QPoint(0, 0));
    EXPECT_EQ(f.tiles[4]->pos(), QPoint(72, 0));
    f.tiles[0]->show();
    f.tiles[2]->hide();
    EXPECT_EQ(f.tiles[3]->pos(), QPoint(58, 0));
    EXPECT_EQ(f.tiles[4]->pos(), QPoint(34, 23));

    // Reordering moves a tile to the front: now it sets the indent.
    f.tiles[2]->show();
    f.panel->SetControlIndex(f.tiles[4], 0);
    EXPECT_EQ(f.tiles[4]->pos(), QPoint(0, 0));
    EXPECT_EQ(f.tiles[0]->pos(), QPoint(24, 0));
}

// A row too narrow for a tile beside its first one (a row's name column) wraps the tiles below it
// from the row's start, within the row; once wide enough the indent comes back.
TEST(DragPanel, TheFirstTileGivesUpTheIndentWhenNoTileFitsBesideIt)
{
    FlowFixture f({{60, 20}, {30, 10}, {30, 10}, {30, 10}}, 80);
    f.panel->SetHangingIndent(true);
    EXPECT_EQ(f.Places(), (QList<QPoint>{{0, 0}, {0, 23}, {34, 23}, {0, 36}}));
    for (QWidget *w : f.tiles)
        EXPECT_LE(w->geometry().right(), f.panel->width() - 1) << "a tile beyond the row's edge";
    f.panel->resize(100, 200);
    EXPECT_EQ(f.Places(), (QList<QPoint>{{0, 0}, {64, 0}, {64, 23}, {64, 36}}));
}

TEST(DragPanel, AutoSizeAndOtherFlowStyles)
{
    FlowFixture f({{30, 20}, {30, 20}, {30, 20}}, 90);
    EXPECT_EQ(f.Places(), (QList<QPoint>{{0, 0}, {34, 0}, {0, 23}}));
    f.panel->SetAutoSize(true);
    EXPECT_EQ(f.panel->height(), 20 + 3 + 20);
    f.panel->SetAutoSize(false);
    f.panel->resize(90, 100);
    f.panel->SetFlowStyle(fsRightLeftTopBottom);
    EXPECT_EQ(f.Places(), (QList<QPoint>{{60, 0}, {26, 0}, {60, 23}}));
    f.panel->SetFlowStyle(fsLeftRightBottomTop);
    EXPECT_EQ(f.Places(), (QList<QPoint>{{0, 80}, {34, 80}, {0, 57}}));
    f.panel->SetFlowStyle(fsTopBottomLeftRight);
    // Columns: 20 + 3 + 20 + 3 + 20 = 66 < 100.
    EXPECT_EQ(f.Places(), (QList<QPoint>{{0, 0}, {0, 23}, {0, 46}}));
    // A resize lays the tiles out again: now the third starts a new column (30 + 4).
    f.panel->resize(90, 50);
    EXPECT_EQ(f.Places(), (QList<QPoint>{{0, 0}, {0, 23}, {34, 0}}));
    // A tile added later joins the flow once shown.
    auto *late = new QWidget(f.panel);
    late->resize(10, 10);
    late->show();
    EXPECT_EQ(late->pos(), QPoint(34, 23));
}

TEST(DragPanel, HeldLayoutRunsOnceAtTheEnd)
{
    FlowFixture f({{30, 20}});
    QSignalSpy layouts(f.panel, &TDragPanel::OnAlignControls);
    {
        TDragPanelAlignHold hold(f.panel);
        f.panel->DisableAlign();  // holds nest
        for (int i = 0; i < 40; ++i) {
            auto *w = new QWidget(f.panel);
            w->resize(20, 10);
            w->show();
            f.tiles.append(w);
        }
        f.tiles[0]->resize(40, 20);
        f.panel->AlignControls();
        EXPECT_TRUE(f.panel->AlignDisabled());
        f.panel->EnableAlign();
        EXPECT_EQ(layouts.count(), 0);
        // Not laid out yet.
        EXPECT_EQ(f.tiles[1]->pos(), QPoint(0, 0));
    }
    EXPECT_FALSE(f.panel->AlignDisabled());
    EXPECT_EQ(layouts.count(), 1);
    // Width 100: 40 + 4, then 20 + 4 twice; the next row.
    EXPECT_EQ(f.tiles[1]->pos(), QPoint(44, 0));
    EXPECT_EQ(f.tiles[2]->pos(), QPoint(68, 0));
    EXPECT_EQ(f.tiles[3]->pos(), QPoint(0, 23));

    // Removing a batch: one layout too; nothing asked, nothing done.
    {
        TDragPanelAlignHold hold(f.panel);
        for (int i = 1; i <= 20; ++i)
            delete f.tiles[i];
        f.tiles.remove(1, 20);
    }
    EXPECT_EQ(layouts.count(), 2);
    EXPECT_EQ(f.tiles[1]->pos(), QPoint(44, 0));
    {
        TDragPanelAlignHold hold(f.panel);
    }
    EXPECT_EQ(layouts.count(), 2);
    // An unmatched EnableAlign does not unbalance later holds.
    f.panel->EnableAlign();
    f.panel->DisableAlign();
    EXPECT_TRUE(f.panel->AlignDisabled());
    f.panel->EnableAlign();
}

TEST(DragPanel, SetTitleElides)
{
    TDragPanel panel;
    QWidget info;
    info.resize(300, 60);
    panel.SetInfoArea(&info);
    auto *title = new QLabel(&info);
    title->setObjectName(QStringLiteral("lTitle"));
    const QFontMetrics fm(title->font());
    title->resize(120, 2 * fm.lineSpacing());
    auto fitsTheLabel = [&](const QString &t) {
        const QRect r = fm.boundingRect(QRect(0, 0, title->width(), 1 << 20), Qt::TextWordWrap, t);
        return r.width() <= title->width() && r.height() <= title->height();
    };
    const QString longWord = QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis");
    QString manyWords;
    for (int i = 0; manyWords.size() < 6000; ++i)
        manyWords += QStringLiteral("word%1 ").arg(i);
    struct Case {
        const char *name;
        QString value;
        QString shownStart;  // what the shown text starts with
    };
    const Case cases[] = {
        {"one long word", longWord, QStringLiteral("Pneumono")},
        {"a long word after a short one", QStringLiteral("An ") + longWord, QStringLiteral("An")},
        {"thousands of characters in words", manyWords, QStringLiteral("word0 word1")},
        {"thousands of characters in one word", QString(5000, QLatin1Char('m')), QStringLiteral("mmm")},
    };
    for (const Case &c : cases) {
        panel.SetTitle(c.value);
        const QString shown = title->text();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("..."))) << c.name << ": " << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.shownStart)) << c.name << ": " << shown.toStdString();
        EXPECT_TRUE(c.value.startsWith(shown.chopped(3))) << c.name;
        EXPECT_TRUE(fitsTheLabel(shown)) << c.name << ": " << shown.toStdString();
        EXPECT_EQ(title->toolTip(), c.value) << c.name;
    }
    // A long path keeps its last part.
    const QString path =
        QStringLiteral("C:\\") + QString(4000, QLatin1Char('d')) + QStringLiteral("\\Knee.qcf");
    panel.SetTitle(path);
    EXPECT_TRUE(title->text().startsWith(QStringLiteral("C:\\d"))) << title->text().toStdString();
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("...\\Knee.qcf"))) << title->text().toStdString();
    EXPECT_LE(fm.horizontalAdvance(title->text()), title->width());
}

TEST(DragPanel, ActiveColours)
{
    TDragPanel panel;
    panel.SetactiveColor(0x00FF00);
    panel.SetinactiveColor(0x0000FF);
    EXPECT_EQ(panel.Color(), 0x0000FFu);
    panel.SetActive(true);
    EXPECT_EQ(panel.Color(), 0x00FF00u);
    panel.SetinactiveColor(0x111111);
    EXPECT_EQ(panel.Color(), 0x00FF00u);
}

namespace {

QWidget *Marker(QWidget *parent, const QString &name, QRect bounds, int tag, TAnchors anchors)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    w->setGeometry(bounds);
    SetControlTag(w, tag);
    SetControlAnchors(w, anchors);
    return w;
}

} // namespace

TEST(DragPanel, DisOverlapKeepsTheNamedMarkerClear)
{
    TDragPanel panel;
    QWidget info;
    info.resize(200, 30);
    panel.SetInfoArea(&info);
    auto *named = Marker(&info, QStringLiteral("group1lCaption"), {100, 5, 80, 20}, 0, akRight | akTop);
    auto *m1 = Marker(&info, QStringLiteral("m1"), {150, 5, 10, 20}, 1, akRight | akTop);
    auto *m2 = Marker(&info, QStringLiteral("m2"), {120, 5, 20, 20}, 2, akRight | akTop);
    auto *leftOne = Marker(&info, QStringLiteral("m3"), {130, 5, 10, 20}, 3, akLeft | akTop);
    auto *ignored = Marker(&info, QStringLiteral("m4"), {130, 5, 10, 20}, -1, akRight | akTop);

    panel.DisOverlap(QStringLiteral("LCAPTION"), akRight, 3, 10);
    // Right limit 200 - 10 = 190: tag 2 ends 3 pixels left of it, tag 1 3 pixels left of that.
    EXPECT_EQ(m2->geometry(), QRect(167, 5, 20, 20));
    EXPECT_EQ(m1->geometry(), QRect(154, 5, 10, 20));
    EXPECT_EQ(named->geometry(), QRect(100, 5, 51, 20));
    EXPECT_EQ(leftOne->pos(), QPoint(130, 5));
    EXPECT_EQ(ignored->pos(), QPoint(130, 5));

    // Left side: markers at the margin are lined up and the named one starts after them.
    QWidget info2;
    info2.resize(200, 30);
    panel.SetInfoArea(&info2);
    auto *named2 = Marker(&info2, QStringLiteral("xTitle"), {0, 5, 100, 20}, 0, akLeft | akTop);
    auto *a = Marker(&info2, QStringLiteral("a"), {4, 5, 12, 20}, 5, akLeft | akTop);
    auto *b = Marker(&info2, QStringLiteral("b"), {4, 5, 8, 20}, 4, akLeft | akTop);
    panel.DisOverlap(QStringLiteral("title"), akLeft, 2, 4);
    EXPECT_EQ(a->pos(), QPoint(4, 5));
    EXPECT_EQ(b->pos(), QPoint(18, 5));
    EXPECT_EQ(named2->geometry(), QRect(28, 5, 72, 20));

    // No such marker: nothing moves.
    panel.DisOverlap(QStringLiteral("nothing"), akLeft, 2, 0);
    EXPECT_EQ(b->pos(), QPoint(18, 5));
}

TEST(DragPanel, SetVisibilityOfIndicators)
{
    TDragPanel panel;
    QWidget info;
    panel.SetInfoArea(&info);
    auto *one = Marker(&info, QStringLiteral("imgVisibleNew"), {0, 0, 5, 5}, 0, akLeft);
    auto *other = Marker(&info, QStringLiteral("imgVisibleOld"), {0, 0, 5, 5}, 0, akLeft);
    panel.SetVisibility(false, QStringLiteral("new"), false);
    EXPECT_TRUE(one->isHidden());
    EXPECT_FALSE(other->isHidden());
    panel.SetVisibility(false, QStringLiteral("New"), true);
    EXPECT_FALSE(one->isHidden());
    EXPECT_FALSE(one->isEnabled());
}

TEST(DragPanel, SetTitle)
{
    TDragPanel panel;
    TQuilPanel info;
    info.SetColor(0x202020);
    info.resize(300, 40);
    panel.SetInfoArea(&info);
    auto *title = new QLabel(&info);
    title->setObjectName(QStringLiteral("lTitle1"));
    title->resize(120, title->fontMetrics().height() + 2);
    auto *back = new TQuilShape(&info);
    back->setObjectName(QStringLiteral("shpBack"));
    back->SetBrush(QColor(0x30, 0x20, 0x10));

    std::vector<TColor> asked;
    const TAdjustColor contrast = [&](TColor c) {
        asked.push_back(c);
        return TColor(0x00FFFF);
    };
    panel.SetTitle(QStringLiteral("Short"), contrast);
    EXPECT_EQ(title->text(), QStringLiteral("Short"));
    EXPECT_EQ(title->toolTip(), QStringLiteral("Short"));
    // A transparent label over a visible back control takes that control's brush colour.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], 0x102030u);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(255, 255, 0));

    back->hide();
    panel.SetTitle(QString(QChar(1)), contrast);
    EXPECT_EQ(title->text(), QStringLiteral("Short"));
    EXPECT_EQ(asked.back(), 0x202020u);

    const QString longText = QStringLiteral("A rather long group title that cannot fit in one short line");
    panel.SetTitle(longText);
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("..."))) << title->text().toStdString();
    EXPECT_TRUE(longText.startsWith(title->text().chopped(3)));
    EXPECT_EQ(title->toolTip(), longText);

    const QString path = QStringLiteral("C:\\Content\\Some deep folder\\Another level\\Knee.qcf");
    panel.SetTitle(path);
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("...\\Knee.qcf"))) << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());

    panel.SetTitle(QString(QChar(2)));
    EXPECT_TRUE(title->text().isEmpty());
    EXPECT_TRUE(title->toolTip().isEmpty());
}

TEST(QuilScrollBox, ReportsScrolling)
{
    TQuilScrollBox box;
    auto *content = new QWidget;
    content->resize(1000, 1000);
    box.setWidget(content);
    box.resize(100, 100);
    box.show();
    QSignalSpy h(&box, &TQuilScrollBox::OnHScroll), v(&box, &TQuilScrollBox::OnVScroll);
    box.verticalScrollBar()->setValue(50);
    ASSERT_EQ(v.count(), 1);
    EXPECT_EQ(v.at(0).at(0).value<QObject *>(), &box);
    EXPECT_EQ(h.count(), 0);
    box.horizontalScrollBar()->setValue(10);
    EXPECT_EQ(h.count(), 1);
}

TEST(QuilPanel, EraseUncoveredLeavesWhatChildrenCover)
{
    TQuilPanel panel;
    panel.SetBevelOuter(bvNone);
    panel.SetColor(clWhite);
    panel.resize(100, 100);
    auto *plain = new QWidget(&panel);
    plain->setGeometry(0, 0, 20, 20);
    auto *image = new TQuilImage(&panel);
    image->setGeometry(40, 40, 60, 60);
    image->SetCenter(true);
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::black);
    image->SetPicture(picture);
    panel.show();
    panel.SetEraseUncovered(true);
    // The panel alone (no children drawn): areas that children cover keep the red below.
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::red);
    panel.render(&img, QPoint(), QRegion(), {});
    EXPECT_EQ(img.pixel(10, 10), qRgb(255, 0, 0));   // under the plain child
    EXPECT_EQ(img.pixel(70, 70), qRgb(255, 0, 0));   // under the image's picture (60..79, 65..74)
    EXPECT_EQ(img.pixel(45, 45), qRgb(255, 255, 255)); // in the image, outside its picture
    EXPECT_EQ(img.pixel(30, 30), qRgb(255, 255, 255));
    panel.SetEraseUncovered(false);
    img.fill(Qt::red);
    panel.render(&img, QPoint(), QRegion(), {});
    EXPECT_EQ(img.pixel(10, 10), qRgb(255, 255, 255));
}
