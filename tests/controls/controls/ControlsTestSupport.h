#pragma once
// Small helpers shared by the control tests.
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "controls/QuilTimer.h"

namespace controlstest {

// A distinct opaque colour per cell index.
inline QColor CellColor(int i) { return QColor(20 + 30 * i, 200 - 20 * i, (70 * i) % 256); }

// A strip of count cells of w x h, each filled with CellColor(index).
inline QImage MakeStrip(int count, int w, int h)
{
    QImage img(count * w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    for (int i = 0; i < count; ++i)
        p.fillRect(i * w, 0, w, h, CellColor(i));
    return img;
}

// The cell whose colour a pixel shows; -1 when none.
inline int CellOf(QRgb pixel, int count)
{
    for (int i = 0; i < count; ++i)
        if (CellColor(i).rgb() == (pixel | 0xFF000000u))
            return i;
    return -1;
}

// A timer that only ticks when told.
class FakeTimer final : public TTickTimer {
public:
    void Start(int ms) override { active = true; interval = ms; starts.push_back(ms); }
    void SetInterval(int ms) override { interval = ms; }
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    int Interval() const override { return interval; }
    void Fire() { if (active && OnTick) OnTick(); }

    bool active = false;
    int interval = 0;
    std::vector<int> starts;
};

} // namespace controlstest

#include <QWidget>

namespace controlstest {

// What a widget paints over a background of the given colour (its own background not drawn).
inline QImage Render(QWidget *w, QColor background)
{
    QImage img(w->size(), QImage::Format_ARGB32);
    img.fill(background);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

} // namespace controlstest
