// controls_demo [--page NAME] [--shot FILE.png]
// Shows the program's own controls in their states, one gallery page at a time (all pages in tabs
// without --page). With --shot the page is saved as a picture and the program ends.
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/QuilControls.h"

namespace {

// A fade frozen where the gallery wants it: the clock stands still and the timer ticks on demand.
class ManualTimer final : public TTickTimer {
public:
    // Start only records that the timer is running and its interval; it schedules nothing, so a
    // tick happens only when Tick is called by hand.
    void Start(int ms) override { active = true; interval = ms; }
    void SetInterval(int ms) override { interval = ms; }
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    int Interval() const override { return interval; }
    // Fires the inherited OnTick handler once, and only while started and with a handler set;
    // after Stop, Tick does nothing.
    void Tick() { if (active && OnTick) OnTick(); }
    bool active = false;
    int interval = 0;
};

// Makes a small caption label owned by parent, centred horizontally and top-aligned, its font
// scaled to 85% of the default (10 pt becomes 8.5 pt).
QLabel *Caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    return l;
}

// A strip of round buttons: per cell a base colour, with a glyph for the toggle state.
QImage ButtonStrip(const QList<QColor> &cells, const QList<QString> &glyphs, int size = 40)
{
    // One square cell per colour, side by side: 4 cells at 40 px give a 160×40 image. The
    // transparent fill leaves everything outside the circles clear.
    QImage strip(size * int(cells.size()), size, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < cells.size(); ++i) {
        // Each circle is inset 2 px on every side of its cell: at size 40, cell 1 is the rectangle
        // at (42, 2) sized 36×36.
        const QRectF r(i * size + 2, 2, size - 4, size - 4);
        // Vertical gradient across the circle, lighter at the top and darker at the bottom, with a
        // rim darker still.
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, cells[i].lighter(140));
        g.setColorAt(1, cells[i].darker(130));
        p.setBrush(g);
        p.setPen(QPen(cells[i].darker(200), 1.5));
        p.drawEllipse(r);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        // The glyph is a third of the cell: 40 px cells get 13 px text.
        f.setPixelSize(size / 3);
        p.setFont(f);
        // Glyphs repeat by index: with two glyphs, even cells get the first and odd cells the
        // second; with one, every cell uses it.
        p.drawText(r, Qt::AlignCenter, glyphs[i % glyphs.size()]);
    }
    return strip;
}

// Four 18 px cells (a 72×18 image) in the same order as the four-cell button strip: base, lighter,
// darker, grey, with a single shared glyph.
QImage ThumbStrip()
{
    const QColor base(70, 110, 170);
    return ButtonStrip({base, base.lighter(130), base.darker(140), QColor(150, 150, 150)}, {""}, 18);
}

// A picture for the fading image: a gradient with a few shapes.
QImage Picture(QSize size, QColor a, QColor b, const QString &text)
{
    // The gradient fills every pixel of the RGB32 image, so nothing of its uninitialised content
    // shows.
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 255, 255, 120));
    p.setPen(Qt::NoPen);
    // A translucent circle centred at 30% of the width and 40% of the height, radius a quarter of
    // the height: for 320×200 that is centre (96, 80), radius 50.
    p.drawEllipse(QPointF(size.width() * 0.3, size.height() * 0.4), size.height() * 0.25,
                  size.height() * 0.25);
    p.setPen(Qt::white);
    QFont f = p.font();
    // Text a fifth of the picture's height: 40 px for a 200 px high picture.
    f.setPixelSize(size.height() / 5);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, text);
    return img;
}

// Delivers a synthetic enter event at (5, 5) with its window and global positions filled in, sent
// synchronously so the widget sees the mouse arrive without a real pointer.
void SendEnter(QWidget *w)
{
    QEnterEvent e(QPointF(5, 5), w->mapTo(w->window(), QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(w, &e);
}

void SendPress(QWidget *w)
{
    // Presses at the widget's centre, (20, 20) for a 40×40 button; no release follows.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapTo(w->window(), at), w->mapToGlobal(at),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// ---- pages ----

QWidget *ButtonsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    const QColor blue(60, 120, 200), green(60, 160, 90);
    // Four cells for one state: normal, hovered, pressed and disabled colours, all carrying the
    // play glyph.
    const QImage four = ButtonStrip({blue, blue.lighter(135), blue.darker(150), QColor(160, 160, 160)},
                                    {QStringLiteral("\u25B6")});
    // Two toggle states (play / pause): normal, hovered and pressed of each, then disabled.
    const QImage seven = ButtonStrip({blue, green, blue.lighter(135), green.lighter(135),
                                      blue.darker(150), green.darker(150), QColor(160, 160, 160)},
                                     {QStringLiteral("\u25B6"), QStringLiteral("II")});
    // A single orange cell with "+", used by the buttons that derive their hover and press looks.
    const QImage plain = ButtonStrip({QColor(200, 120, 40)}, {QStringLiteral("+")});

    // One gallery cell: its caption, a set-up run while the button is built, and an optional step
    // run later from the event loop.
    struct Cell {
        QString text;
        std::function<void(TQuilImageButton *)> setUp;
        std::function<void(TQuilImageButton *)> afterShow;
    };
    // fourCell and sevenCell capture the strips by reference; every setUp runs in the loop below
    // before this function returns, so the references are still alive.
    auto fourCell = [&](TQuilImageButton *b) {
        b->SetButtonOver(qiboImage);
        b->SetButtonPressed(qibcImage);
        b->SetImageCount(4);
        b->SetPictures(four);
    };
    auto sevenCell = [&](TQuilImageButton *b) {
        b->SetButtonOver(qiboImage);
        b->SetButtonPressed(qibcImage);
        b->SetImageCount(7);
        b->SetPictures(seven);
        // Only the seven-cell buttons get SetAutoState.
        b->SetAutoState(true);
    };
    // Three rows, one per strip kind: four cells, seven cells with two toggle states, and a single
    // cell.
    const QList<QList<Cell>> rows{
        {
            {QStringLiteral("4 cells\nnormal"), fourCell, {}},
            {QStringLiteral("hovered"), fourCell, SendEnter},
            {QStringLiteral("pressed"), fourCell, [](TQuilImageButton *b) { SendEnter(b); SendPress(b); }},
            {QStringLiteral("disabled"), [&](TQuilImageButton *b) { fourCell(b); b->setEnabled(false); }, {}},
            {QStringLiteral("Down"), [&](TQuilImageButton *b) { fourCell(b); b->SetDown(true); }, {}},
        },
        {
            {QStringLiteral("7 cells\nstate 0"), sevenCell, {}},
            {QStringLiteral("state 1"), [&](TQuilImageButton *b) { sevenCell(b); b->SetButtonState(qibsDown); }, {}},
            {QStringLiteral("state 1\nhovered"), [&](TQuilImageButton *b) { sevenCell(b); b->SetButtonState(qibsDown); }, SendEnter},
            {QStringLiteral("state 1\npressed"), [&](TQuilImageButton *b) { sevenCell(b); b->SetButtonState(qibsDown); },
             [](TQuilImageButton *b) { SendEnter(b); SendPress(b); }},
            {QStringLiteral("disabled"), [&](TQuilImageButton *b) { sevenCell(b); b->setEnabled(false); }, {}},
        },
        {
            {QStringLiteral("1 cell\nnormal"), [&](TQuilImageButton *b) { b->SetPictures(plain); }, {}},
            {QStringLiteral("auto bright\nhovered"), [&](TQuilImageButton *b) { b->SetButtonOver(qiboAuto); b->SetPictures(plain); }, SendEnter},
            {QStringLiteral("shift\npressed"), [&](TQuilImageButton *b) { b->SetButtonPressed(qibcShift); b->SetPictures(plain); },
             [](TQuilImageButton *b) { SendEnter(b); SendPress(b); }},
            {QStringLiteral("repeat 160 ms"), [&](TQuilImageButton *b) { b->SetPictures(plain); b->SetRepeatRate(160); }, {}},
        },
    };
    // The afterShow steps, kept with their buttons so they can run once the page exists in a shown
    // window.
    std::vector<std::pair<TQuilImageButton *, std::function<void(TQuilImageButton *)>>> later;
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            auto *holder = new QWidget(page);
            auto *v = new QVBoxLayout(holder);
            auto *b = new TQuilImageButton(holder);
            // Configure the button before it goes into the layout.
            rows[r][c].setUp(b);
            v->addWidget(b, 0, Qt::AlignHCenter);
            v->addWidget(Caption(rows[r][c].text, holder));
            grid->addWidget(holder, r, c);
            // Only cells with an afterShow step are queued; the rest stay as set up.
            if (rows[r][c].afterShow)
                later.emplace_back(b, rows[r][c].afterShow);
        }
    // A zero-delay call with the page as context runs from the event loop after main shows the
    // window, and is dropped if the page is destroyed first; later is copied in because the local
    // vector ends with this function.
    QTimer::singleShot(0, page, [later] {
        for (const auto &[b, f] : later)
            f(b);
    });
    return page;
}

QWidget *TrackerPage()
{
    auto *page = new QWidget;
    // Everything on this page is placed with absolute geometry, so the minimum size keeps it all
    // visible.
    page->setMinimumSize(620, 380);
    // One horizontal track at height y: 8×10 end panels at x 20 and 326, a 300×6 lowered panel
    // from x 27 between them, and a 1×4 progress panel at x 27, all handed to a tracker drawn from
    // ThumbStrip.
    auto track = [&](int y, int position, const QString &text, int border, QPoint offset) {
        auto *L = new TQuilPanel(page);
        L->SetBevelOuter(bvNone);
        L->SetColor(0x806040);
        L->setGeometry(20, y, 8, 10);
        auto *M = new TQuilPanel(page);
        M->SetBevelOuter(bvLowered);
        M->SetColor(0x504030);
        M->setGeometry(27, y + 2, 300, 6);
        auto *H = new TQuilPanel(page);
        H->SetBevelOuter(bvNone);
        H->SetColor(0x806040);
        H->setGeometry(326, y, 8, 10);
        auto *progress = new TQuilPanel(page);
        progress->SetBevelOuter(bvNone);
        progress->SetColor(0x30B0F0);
        progress->setGeometry(27, y + 3, 1, 4);
        auto *t = new TQuilTracker(page);
        t->SetImageCount(4);
        t->SetButtonOver(qiboImage);
        t->SetButtonPressed(qibcImage);
        t->SetPictures(ThumbStrip());
        t->SetTrackBorder(border);
        t->SetxOffset(offset.x());
        t->SetyOffset(offset.y());
        t->SetBaseControlL(L);
        t->SetBaseControlH(H);
        t->SetBaseControlM(M);
        t->SetProgressControl(progress);
        // The position is set last, after every part has been attached.
        t->SetPosition(position);
        auto *c = Caption(text, page);
        // The caption sits right of the track at x 350, 4 px above its top.
        c->setGeometry(350, y - 4, 260, 20);
        c->setAlignment(Qt::AlignLeft);
    };
    // Four tracks 40 px apart, from y 30 to 150, differing in position and, for the third, offset.
    track(30, 0, QStringLiteral("horizontal, position 0"), 0, {0, 0});
    track(70, 30, QStringLiteral("position 30"), 0, {0, 0});
    track(110, 75, QStringLiteral("position 75, offset (-2, 1)"), 0, {-2, 1});
    track(150, 100, QStringLiteral("position 100"), 0, {0, 0});

    // Three round trackers 130 px apart; the positions array is indexed by the loop counter.
    for (int i = 0; i < 3; ++i) {
        const int positions[] = {0, 25, 60};
        auto *ring = new TQuilShape(page);
        ring->SetShape(qstCircle);
        ring->SetPen(QPen(QColor(90, 90, 90), 2));
        ring->SetBrush(QColor(230, 230, 235));
        // Rings at x 20, 150 and 280, each 110×110 at y 200, with their captions at y 315 just
        // below.
        ring->setGeometry(20 + i * 130, 200, 110, 110);
        auto *t = new TQuilTracker(page);
        t->SetImageCount(4);
        t->SetPictures(ThumbStrip());
        t->SetTrackType(ttCircle);
        // A negative border, paired with the x offset of -1 and y offset of 2 below.
        t->SetTrackBorder(-7);
        t->SetxOffset(-1);
        t->SetyOffset(2);
        t->SetBaseControlL(ring);
        t->SetPosition(positions[i]);
        auto *c = Caption(QStringLiteral("circle, position %1").arg(positions[i]), page);
        c->setGeometry(20 + i * 130, 315, 110, 20);
    }
    // A single 10×140 lowered panel at (450, 200) is the only base control of the vertical
    // tracker.
    auto *vL = new TQuilPanel(page);
    vL->SetBevelOuter(bvLowered);
    vL->SetColor(0x504030);
    vL->setGeometry(450, 200, 10, 140);
    auto *vt = new TQuilTracker(page);
    vt->SetImageCount(4);
    vt->SetPictures(ThumbStrip());
    vt->SetTrackType(ttVertical);
    vt->SetBaseControlL(vL);
    vt->SetPosition(40);
    auto *c = Caption(QStringLiteral("vertical, 40"), page);
    c->setGeometry(470, 260, 120, 20);
    c->setAlignment(Qt::AlignLeft);
    return page;
}

// Twelve 25 px stripes with hues 30° apart (0 to 330) cover 300 px, the width PanelsPage gives it,
// with centred text over them.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int i = 0; i < 12; ++i)
            p.fillRect(i * 25, 0, 25, height(), QColor::fromHsv(i * 30, 180, 230));
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("what lies behind"));
    }
};

QWidget *PanelsPage()
{
    auto *page = new QWidget;
    page->setMinimumSize(640, 420);
    auto panel = [&](QRect g, TGradientType type, TColor from, TColor to, TBevelCut bevel,
                     const QString &text) {
        auto *p = new TQuilPanel(page);
        p->setGeometry(g);
        p->SetGradientType(type);
        p->SetColor(from);
        p->SetColorEnd(to);
        p->SetBevelOuter(bevel);
        p->SetCaption(text);
        return p;
    };
    // Three 180×90 panels 200 px apart in the top row: vertical gradient, horizontal gradient and
    // a plain one.
    panel({20, 20, 180, 90}, gtVertical, 0xF0E0D0, 0x804020, bvRaised, QStringLiteral("vertical"));
    panel({220, 20, 180, 90}, gtHorizontal, 0x2020C0, 0xC0F0F0, bvLowered, QStringLiteral("horizontal"));
    panel({420, 20, 180, 90}, gtNone, clBtnFace, 0, bvRaised, QStringLiteral("plain"));
    // The helper returns the panel so this one can also get a brush pattern.
    auto *hatched = panel({420, 120, 180, 50}, gtNone, 0x808000, 0, bvNone, QStringLiteral("brush style"));
    hatched->SetBrushStyle(Qt::DiagCrossPattern);

    // The backdrop is 300×120 at (20, 130); the glass panel inside it covers x 150 to 280, its
    // right half.
    auto *behind = new Backdrop;
    behind->setParent(page);
    behind->setGeometry(20, 130, 300, 120);
    auto *glass = new TQuilPanel(behind);
    // The glass stays hidden until the queued call below, so it first appears after the window has
    // been shown.
    glass->hide();
    glass->SetBevelOuter(bvNone);
    glass->setGeometry(150, 20, 130, 80);
    // Transparency is taken from the backdrop, with the screen value given below and repeated in
    // the label's text.
    glass->SetTransparencyParent(behind);
    glass->SetTransparencyScreen(0x80000000);
    auto *onGlass = new QLabel(QStringLiteral("screen $80000000"), glass);
    onGlass->setStyleSheet(QStringLiteral("color: white"));
    onGlass->move(8, 30);
    QTimer::singleShot(0, glass, [glass] { glass->show(); });
    auto *c = Caption(QStringLiteral("transparency snapshot (right half) over a backdrop"), page);
    c->setGeometry(20, 252, 320, 20);
    c->setAlignment(Qt::AlignLeft);

    const QString text = QStringLiteral("Lines pulled together, broken after punctuation, "
                                        "spaces or where the width ends.");
    // Three word-wrapped labels 205 px apart with the same text, so only the VCompress value (0,
    // 2, 5) differs between them.
    for (int i = 0; i < 3; ++i) {
        const int compress[] = {0, 2, 5};
        auto *l = new TQuilLabel(text, page);
        // An opaque, filled background shows each label's 190×90 box.
        l->SetTransparent(false);
        l->SetColor(0xE8F0F8);
        l->SetWordWrap(true);
        l->SetVCompress(compress[i]);
        l->setGeometry(20 + i * 205, 290, 190, 90);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *cap = Caption(QStringLiteral("VCompress %1").arg(compress[i]), page);
        cap->setGeometry(20 + i * 205, 385, 190, 20);
    }
    return page;
}

QWidget *ShapesPage()
{
    auto *page = new QWidget;
    page->setMinimumSize(620, 330);
    // Nine shape kinds, each shown with the same pen and brush.
    const QList<std::pair<TQuilShapeType, QString>> shapes{
        {qstCircle, QStringLiteral("circle")},          {qstRectangle, QStringLiteral("rectangle")},
        {qstSquare, QStringLiteral("square")},          {qstRoundRectangle, QStringLiteral("round rect")},
        {qstRoundSquare, QStringLiteral("round square")}, {qstNWTriangle, QStringLiteral("NW triangle")},
        {qstSWTriangle, QStringLiteral("SW triangle")}, {qstNETriangle, QStringLiteral("NE triangle")},
        {qstSETriangle, QStringLiteral("SE triangle")},
    };
    for (int i = 0; i < shapes.size(); ++i) {
        auto *s = new TQuilShape(page);
        s->SetShape(shapes[i].first);
        s->SetPen(QPen(QColor(40, 60, 120), 2));
        s->SetBrush(QColor(180, 200, 240));
        // Five per row: column i % 5 at 120 px steps, row i / 5 at 90 px steps; i = 7 lands at
        // (260, 110). Each caption sits 62 px below its shape's top.
        s->setGeometry(20 + (i % 5) * 120, 20 + (i / 5) * 90, 100, 60);
        auto *c = Caption(shapes[i].second, page);
        c->setGeometry(20 + (i % 5) * 120, 82 + (i / 5) * 90, 100, 18);
    }
    // The anti-aliased frame as the about box draws it, over a gradient it reads back.
    auto *back = new TQuilPanel(page);
    back->SetBevelOuter(bvNone);
    back->SetGradientType(gtVertical);
    back->SetColor(0xFFF0E0);
    back->SetColorEnd(0x903010);
    back->setGeometry(20, 200, 260, 120);
    // The anti-aliased frame is a child of the gradient panel and takes its background colour from
    // it.
    auto *aa = new TQuilAAShape(back);
    aa->setGeometry(20, 15, 100, 90);
    aa->SetShape(qstRoundRectangle);
    aa->SetRadius(20);
    aa->SetPen(QPen(QColor(255, 255, 255), 2));
    aa->SetBrush(Qt::NoBrush);
    // Maps a point of the frame to the panel by adding the frame's position: frame (0, 0) reads
    // the panel at (20, 15).
    aa->SetGetBackgroundColor([back, aa](int x, int y) { return back->ColorAtPos(aa->pos() + QPoint(x, y)); });
    // The same round rectangle, radius and pen as a plain shape at x 140, for side-by-side
    // comparison.
    auto *plainFrame = new TQuilShape(back);
    plainFrame->setGeometry(140, 15, 100, 90);
    plainFrame->SetShape(qstRoundRectangle);
    plainFrame->SetRadius(20);
    plainFrame->SetPen(QPen(QColor(255, 255, 255), 2));
    plainFrame->SetBrush(Qt::NoBrush);
    auto *c = Caption(QStringLiteral("anti-aliased frame (left) and plain round rectangle (right)"), page);
    c->setGeometry(20, 322, 400, 18);
    c->setAlignment(Qt::AlignLeft);
    // The corner enlarged, to show the coverage ramp.
    auto *zoom = new QLabel(page);
    zoom->setGeometry(300, 200, 300, 120);
    // From the event loop, once both frames can be painted: each one's top-left 24×24 corner is
    // scaled 5× to 120×120 and drawn at x 0 and x 130 of a white 250×120 image, with a 10 px gap.
    QTimer::singleShot(0, zoom, [aa, plainFrame, zoom] {
        const QImage a = aa->grab(QRect(0, 0, 24, 24)).toImage().scaled(120, 120);
        const QImage b = plainFrame->grab(QRect(0, 0, 24, 24)).toImage().scaled(120, 120);
        QImage both(250, 120, QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter p(&both);
        p.drawImage(0, 0, a);
        p.drawImage(130, 0, b);
        p.end();
        zoom->setPixmap(QPixmap::fromImage(both));
    });
    return page;
}

QWidget *DragPanelPage()
{
    auto *page = new QWidget;
    page->setMinimumSize(620, 400);
    auto *v = new QVBoxLayout(page);
    // Two rows, each an info strip and a drag panel: the first without hanging indent and
    // inactive, the second with both.
    for (int indent = 0; indent < 2; ++indent) {
        auto *info = new TQuilPanel(page);
        info->SetBevelOuter(bvNone);
        info->SetColor(0x604020);
        info->setFixedHeight(26);
        // The title label's object name is the one DisOverlap is given below.
        auto *title = new QLabel(info);
        title->setObjectName(QStringLiteral("lTitle"));
        title->setGeometry(6, 4, 330, 18);
        // Three 14 px circles only 5 px apart (x 300, 305, 310), so they overlap; tags 1 to 3,
        // anchored to the right and top.
        for (int m = 0; m < 3; ++m) {
            auto *marker = new TQuilShape(info);
            marker->setObjectName(QStringLiteral("marker%1").arg(m));
            marker->SetShape(qstCircle);
            marker->SetBrush(QColor::fromHsv(m * 100, 200, 240));
            marker->setGeometry(300 + m * 5, 6, 14, 14);
            SetControlTag(marker, m + 1);
            SetControlAnchors(marker, akRight | akTop);
        }
        v->addWidget(info);
        auto *group = new TDragPanel(page);
        group->SetBevelOuter(bvNone);
        group->SetinactiveColor(0xF4ECE4);
        group->SetactiveColor(0xD8F0FF);
        group->SetActive(indent == 1);
        group->SetControlXGap(6);
        group->SetControlYGap(6);
        group->SetHangingIndent(indent == 1);
        group->SetInfoArea(info);
        group->setFixedWidth(600);
        // Eleven tiles; the first is larger (120×90) than the others (90×60).
        for (int i = 0; i < 11; ++i) {
            auto *tile = new TQuilPanel(group);
            tile->SetGradientType(gtVertical);
            tile->SetColor(i == 0 ? 0x4080F0 : 0xE0C090);
            tile->SetColorEnd(i == 0 ? 0x2040A0 : 0x906030);
            tile->SetCaption(i == 0 ? QStringLiteral("first") : QString::number(i));
            tile->resize(i == 0 ? 120 : 90, i == 0 ? 90 : 60);
        }
        // Auto-size and alignment come after all tiles exist.
        group->SetAutoSize(true);
        group->AlignControls();
        v->addWidget(group);
        // The colour callback ignores its argument and always returns white.
        group->SetTitle(indent ? QStringLiteral("Hanging indent on: later rows start right of the first tile")
                               : QStringLiteral("C:\\Content\\Knee\\Ligaments\\Hanging indent off.qcf"),
                        [](TColor) { return clWhite; });
        // Queued to the event loop so it runs once the window is shown and laid out; the name
        // matches the title label's object name set above.
        QTimer::singleShot(0, group, [group] { group->DisOverlap(QStringLiteral("lTitle"), akRight, 3, 6); });
    }
    v->addStretch();
    return page;
}

QWidget *ImagePage()
{
    auto *page = new QWidget;
    page->setMinimumSize(640, 330);
    const QImage a = Picture({320, 200}, QColor(30, 90, 160), QColor(120, 200, 230), QStringLiteral("A"));
    const QImage b = Picture({320, 200}, QColor(170, 60, 30), QColor(240, 200, 80), QStringLiteral("B"));
    const QImage wide = Picture({600, 120}, QColor(40, 120, 60), QColor(200, 230, 120), QStringLiteral("wide"));
    struct Shot {
        QString text;
        // With a 1000 ms fade, per mille equals milliseconds into the fade.
        int fraction;  // per mille of the fade shown; -1 = no fade
        bool crossFade;
        QImage first;
    };
    const QList<Shot> shots{
        {QStringLiteral("picture"), -1, false, a},
        {QStringLiteral("fade in 25%"), 250, false, a},
        {QStringLiteral("fade in 75%"), 750, false, a},
        {QStringLiteral("cross-fade A to B 50%"), 500, true, a},
        {QStringLiteral("cross-fade A to B 80%"), 800, true, a},
        {QStringLiteral("wide picture fitted"), -1, false, wide},
    };
    for (int i = 0; i < shots.size(); ++i) {
        auto *holder = new TQuilPanel(page);
        holder->SetBevelOuter(bvNone);
        holder->SetColor(0x303030);
        // Three columns 205 px apart and two rows 150 px apart, each caption just below its 125 px
        // high holder.
        holder->setGeometry(20 + (i % 3) * 205, 20 + (i / 3) * 150, 190, 125);
        auto *img = new TQuilImage(holder);
        img->setGeometry(0, 0, 190, 125);
        img->SetProportional(true);
        img->SetStretch(true);
        img->SetCenter(true);
        // The clock is shared with the lambda, so it lives as long as the image keeps the
        // callback; it starts at 0.
        auto clock = std::make_shared<qint64>(0);
        img->SetClock([clock] { return *clock; });
        auto timer = std::make_unique<ManualTimer>();
        // A raw pointer to the timer is kept so it can be ticked after ownership moves into the
        // image.
        ManualTimer *t = timer.get();
        img->SetFadeTimer(std::move(timer));
        img->SetPicture(shots[i].first);
        // Shots with -1 skip the fade and show the picture as set.
        if (shots[i].fraction >= 0) {
            if (shots[i].crossFade)
                img->FadeTo(b, 1000);
            else
                img->FadeIn(1000);
            *clock = shots[i].fraction;
            t->Tick();
        }
        auto *c = Caption(shots[i].text, page);
        c->setGeometry(20 + (i % 3) * 205, 147 + (i / 3) * 150, 190, 18);
    }
    return page;
}

const std::map<QString, std::function<QWidget *()>> &Pages()
{
    // Built once; std::map orders by name, so tabs and the help text run buttons, dragpanel,
    // image, panels, shapes, tracker.
    static const std::map<QString, std::function<QWidget *()>> pages{
        {QStringLiteral("buttons"), ButtonsPage},   {QStringLiteral("tracker"), TrackerPage},
        {QStringLiteral("panels"), PanelsPage},     {QStringLiteral("shapes"), ShapesPage},
        {QStringLiteral("dragpanel"), DragPanelPage}, {QStringLiteral("image"), ImagePage},
    };
    return pages;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Gallery of the program's own controls"));
    parser.addHelpOption();
    // The help text lists the page names, read from the same map that --page is checked against.
    parser.addOption({QStringLiteral("page"), QStringLiteral("Page to show (%1).")
                                                  .arg(QStringList([] {
                                                           QStringList names;
                                                           for (const auto &[n, f] : Pages())
                                                               names << n;
                                                           return names;
                                                       }())
                                                           .join(QStringLiteral(", "))),
                      QStringLiteral("name")});
    parser.addOption({QStringLiteral("shot"), QStringLiteral("Save the page as a PNG and quit."),
                      QStringLiteral("file")});
    // Handles --help and stops on unknown options before any window is made.
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Controls gallery"));
    auto *layout = new QVBoxLayout(&window);
    const QString pageName = parser.value(QStringLiteral("page"));
    // Without --page every page is built and put in its own tab.
    if (pageName.isEmpty()) {
        auto *tabs = new QTabWidget(&window);
        for (const auto &[name, make] : Pages())
            tabs->addTab(make(), name);
        layout->addWidget(tabs);
    } else {
        const auto it = Pages().find(pageName);
        // An unknown page name is reported and ends the program with 1 before any window is shown.
        if (it == Pages().end()) {
            std::fprintf(stderr, "Unknown page: %s\n", qPrintable(pageName));
            return 1;
        }
        layout->addWidget(it->second());
    }
    window.show();

    const QString shot = parser.value(QStringLiteral("shot"));
    // Without --shot the gallery stays open until the user closes it.
    if (shot.isEmpty())
        return app.exec();
    // Captured by reference in the timer below: stays 0 unless saving the picture fails, which
    // sets 2.
    int result = 0;
    // Let the pages finish their queued set-up and paint before the picture is taken.
    QTimer::singleShot(300, &window, [&] {
        // Creates the picture's folder first, so a path into a new folder still saves.
        QDir().mkpath(QFileInfo(shot).absolutePath());
        if (!window.grab().save(shot, "PNG")) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(shot));
            result = 2;
        }
        app.quit();
    });
    // Returns once the queued call has quit the loop, then the recorded result becomes the exit
    // code.
    app.exec();
    return result;
}
