// bench_fade_frame [frames]: milliseconds to compose and draw one cross-fade frame of the fading
// image, and to prepare the two pictures when a fade starts, at a few control sizes.
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "controls/QuilImage.h"

namespace {

// A timer that never fires on its own: Start and Stop only flip active, and Tick calls OnTick when
// the loop below asks, so every fade frame is driven by the bench, not by the event loop.
class StillTimer final : public TTickTimer {
public:
    void Start(int) override { active = true; }
    void SetInterval(int) override {}
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    int Interval() const override { return 0; }
    void Tick() { if (OnTick) OnTick(); }
    bool active = false;
};

QImage Picture(QSize size, QColor a, QColor b)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    return img;
}

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least 1, so the per-frame division at the end never divides by zero.
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    std::printf("%-10s %14s %14s\n", "size", "start ms", "frame ms");
    for (const QSize size : {QSize(640, 360), QSize(1280, 720), QSize(1920, 1080)}) {
        QWidget parent;
        parent.resize(size);
        auto *image = new TQuilImage(&parent);
        image->resize(size);
        // The image reads time through SetClock from this variable. The loop sets it to i * 1000
        // before each tick against a fade of frames * 1000, so the last of 60 frames sees 59000 of
        // 60000.
        qint64 now = 0;
        image->SetClock([&] { return now; });
        auto timer = std::make_unique<StillTimer>();
        // Kept as a raw pointer because the next line moves ownership into the image, which
        // outlives the loop.
        StillTimer *t = timer.get();
        image->SetFadeTimer(std::move(timer));
        const QImage a = Picture(QSize(1920, 1080), Qt::blue, Qt::cyan);
        const QImage b = Picture(QSize(1600, 1200), Qt::red, Qt::yellow);
        image->SetPicture(a);
        QImage target(size, QImage::Format_RGB32);

        // This span times only FadeTo, where the two pictures are prepared for the fade; the
        // frames are timed apart.
        const auto s0 = std::chrono::steady_clock::now();
        image->FadeTo(b, 1000 * frames);
        const auto s1 = std::chrono::steady_clock::now();
        const auto f0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            now = i * 1000;
            t->Tick();
            // Draws the whole control into target. The printed frame figure is this loop's total
            // divided by frames.
            image->render(&target);
        }
        const auto f1 = std::chrono::steady_clock::now();
        std::printf("%4dx%-5d %14.2f %14.2f\n", size.width(), size.height(), Ms(s1 - s0),
                    Ms(f1 - f0) / frames);
    }
    return 0;
}
