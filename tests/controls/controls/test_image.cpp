#include <gtest/gtest.h>

#include <QTest>

#include "ControlsTestSupport.h"
#include "controls/QuilImage.h"
#include "controls/QuilPanel.h"

using namespace controlstest;

namespace {

QImage Solid(QSize size, QColor color)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

// A window of 30 x 20 filled with color, to take a picture from.
void PaintWindow(QWidget &window, QColor color)
{
    window.resize(30, 20);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, color);
    window.setPalette(pal);
}

// An image on a white panel whose fade runs on a fake clock and a fake timer.
struct FadeFixture {
    TQuilPanel parent;
    TQuilImage *image;
    FakeTimer *timer;
    qint64 now = 1000;

    FadeFixture()
    {
        parent.SetBevelOuter(bvNone);
        parent.SetColor(clWhite);
        parent.resize(120, 120);
        image = new TQuilImage(&parent);
        image->setGeometry(10, 10, 100, 100);
        image->SetClock([this] { return now; });
        auto t = std::make_unique<FakeTimer>();
        timer = t.get();
        image->SetFadeTimer(std::move(t));
        parent.show();
    }

    void At(qint64 elapsedFromStart, qint64 start = 1000)
    {
        now = start + elapsedFromStart;
        timer->Fire();
    }

    QRgb Centre() { return image->grab().toImage().pixel(50, 50); }
};

} // namespace

TEST(QuilImage, FadeInFollowsTheClock)
{
    FadeFixture f;
    f.image->SetPicture(Solid({100, 100}, Qt::black));
    f.image->FadeIn(1000);
    EXPECT_TRUE(f.image->Fading());
    EXPECT_EQ(f.image->FadeAlpha(), 0);
    EXPECT_EQ(f.timer->Interval(), 1000 / 255);
    struct Step {
        qint64 elapsed;
        int alpha;
    };
    for (const Step s : {Step{0, 0}, Step{250, 63}, Step{500, 127}, Step{999, 254}, Step{1000, 255}}) {
        f.At(s.elapsed);
        EXPECT_EQ(f.image->FadeAlpha(), s.alpha) << s.elapsed;
        EXPECT_TRUE(f.image->Fading());
    }
    f.At(500);
    // Black at strength 127 over the white parent.
    EXPECT_NEAR(qRed(f.Centre()), 128, 2);
    EXPECT_EQ(qRed(f.Centre()), qBlue(f.Centre()));
    // Past the fade time the fade completes: normal drawing, bitmaps freed.
    f.At(1001);
    EXPECT_FALSE(f.image->Fading());
    EXPECT_FALSE(f.timer->Active());
    EXPECT_EQ(f.image->FadeAlpha(), 255);
    EXPECT_TRUE(f.image->FadeBitmap().isNull());
    EXPECT_EQ(f.Centre(), qRgb(0, 0, 0));
}

TEST(QuilImage, FadeOutEndsFullyDrawnAgain)
{
    FadeFixture f;
    f.image->SetPicture(Solid({100, 100}, Qt::black));
    f.image->FadeOut(500);
    EXPECT_EQ(f.image->FadeAlpha(), 255);
    f.At(0);
    EXPECT_EQ(f.Centre(), qRgb(0, 0, 0));
    f.At(500);
    EXPECT_EQ(f.image->FadeAlpha(), 0);
    EXPECT_EQ(f.Centre(), qRgb(255, 255, 255));
    f.At(501);
    EXPECT_FALSE(f.image->Fading());
    EXPECT_EQ(f.Centre(), qRgb(0, 0, 0));
}

TEST(QuilImage, CrossFadeAndHalfWayFadeTo)
{
    FadeFixture f;
    f.image->SetPicture(Solid({100, 100}, Qt::black));
    f.image->FadeTo(Solid({100, 100}, Qt::red), 1000);
    EXPECT_FALSE(f.image->EdafBitmap().isNull());
    EXPECT_EQ(f.image->EdafRect(), QRect(0, 0, 100, 100));
    f.At(500);
    // Red at 127 over white (255, 128, 128), then black at 128 on top: half of that.
    const QRgb mid = f.Centre();
    EXPECT_NEAR(qRed(mid), 127, 2);
    EXPECT_NEAR(qGreen(mid), 64, 2);
    EXPECT_NEAR(qBlue(mid), 64, 2);

    // A new picture while the cross-fade is half-way just fades in.
    f.now = 5000;
    f.image->FadeTo(Solid({100, 100}, Qt::blue), 1000);
    EXPECT_TRUE(f.image->EdafBitmap().isNull());
    EXPECT_TRUE(f.image->EdafRect().isNull());
    EXPECT_EQ(f.image->FadeAlpha(), 0);
    EXPECT_EQ(f.image->FadeBitmap().pixel(5, 5), QColor(Qt::blue).rgb());
    EXPECT_EQ(f.image->Picture().pixel(5, 5), QColor(Qt::blue).rgb());
    f.At(1001, 5000);
    EXPECT_FALSE(f.image->Fading());
    EXPECT_EQ(f.Centre(), QColor(Qt::blue).rgb());
}

TEST(QuilImage, FadeToWithZeroTimeSwitchesAtOnce)
{
    FadeFixture f;
    f.image->SetPicture(Solid({100, 100}, Qt::black));
    f.image->FadeTo(Solid({100, 100}, Qt::red), 0);
    EXPECT_TRUE(f.image->Fading());
    f.At(1);
    EXPECT_TRUE(f.image->Fading());
    f.At(2);
    EXPECT_FALSE(f.image->Fading());
    EXPECT_EQ(f.Centre(), QColor(Qt::red).rgb());
    // From nothing shown, FadeTo is a fade-in.
    FadeFixture g;
    g.image->FadeTo(Solid({10, 10}, Qt::red), 100);
    EXPECT_TRUE(g.image->EdafBitmap().isNull());
    EXPECT_EQ(g.image->FadeAlpha(), 0);
}

TEST(QuilImage, PrepareBitmapFitsAndCentres)
{
    FadeFixture f;
    struct Case {
        QSize source;
        QRect cover;
        QRect expected;
    };
    const Case cases[] = {
        {{200, 50}, {}, {0, 37, 100, 25}},    // wider: fitted to the width, centred vertically
        {{50, 200}, {}, {37, 0, 25, 100}},    // taller: fitted to the height
        {{100, 100}, {}, {0, 0, 100, 100}},
        {{200, 50}, {10, 0, 50, 100}, {10, 37, 50, 25}},  // cut to the cover rectangle
    };
    for (const Case &c : cases) {
        QRect r;
        QImage target;
        f.image->PrepareBitmap(Solid(c.source, Qt::black), r, c.cover, target, -1);
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(target.size(), c.expected.size());
    }
    // Pre-blended over the parent's colour.
    QRect r;
    QImage target;
    f.image->PrepareBitmap(Solid({10, 10}, Qt::black), r, {}, target, 51);
    EXPECT_NEAR(qGreen(target.pixel(50, 50)), 204, 2);
    // No source: nothing changes.
    QImage untouched = Solid({3, 3}, Qt::green);
    f.image->PrepareBitmap(QImage(), r, {}, untouched, -1);
    EXPECT_EQ(untouched.size(), QSize(3, 3));
}

TEST(QuilImage, HidingOrSettingAPictureStopsTheFade)
{
    FadeFixture f;
    f.image->SetPicture(Solid({100, 100}, Qt::black));
    f.image->FadeIn(1000);
    f.image->hide();
    EXPECT_FALSE(f.image->Fading());
    EXPECT_FALSE(f.timer->Active());
    f.image->show();
    f.image->FadeIn(1000);
    f.At(300);
    f.image->SetPicture(Solid({100, 100}, Qt::green));
    EXPECT_FALSE(f.image->Fading());
    EXPECT_EQ(f.Centre(), QColor(Qt::green).rgb());
    // FadeStop keeps the prepared picture until the next fade.
    f.image->FadeIn(1000);
    f.image->FadeStop();
    EXPECT_FALSE(f.image->FadeBitmap().isNull());
    f.image->FadeComplete();
    EXPECT_TRUE(f.image->FadeBitmap().isNull());
}

TEST(QuilImage, DestroyedWhileFadingOnTheRealTimer)
{
    QWidget parent;
    parent.resize(50, 50);
    auto *image = new TQuilImage(&parent);
    image->resize(50, 50);
    image->SetPicture(Solid({50, 50}, Qt::black));
    parent.show();
    image->FadeIn(40);
    QTest::qWait(15);
    delete image;
    // The fade's timer went with the image: nothing touches it afterwards.
    QTest::qWait(60);

    auto *second = new TQuilImage(&parent);
    second->resize(50, 50);
    second->SetPicture(Solid({50, 50}, Qt::black));
    second->show();
    second->FadeIn(30);
    EXPECT_TRUE(second->Fading());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !second->Fading(); }, 5000));
    EXPECT_EQ(second->FadeAlpha(), 255);
}

TEST(QuilImage, PictureFromAnotherWindow)
{
    QWidget source;
    PaintWindow(source, QColor(10, 200, 30));
    FadeFixture f;
    f.image->FadeIn(1000);
    f.image->PictureFromHwnd(&source);
    EXPECT_FALSE(f.image->Fading());
    ASSERT_EQ(f.image->Picture().size(), QSize(30, 20));
    EXPECT_EQ(f.image->Picture().pixel(15, 10), qRgb(10, 200, 30));
}

TEST(QuilImage, CrossFadeAfterAStoppedFadeStartsAtFullStrength)
{
    FadeFixture f;
    f.image->SetPicture(Solid({100, 100}, Qt::black));
    f.image->FadeIn(1000);
    f.At(400);
    ASSERT_EQ(f.image->FadeAlpha(), 102);
    f.image->FadeStop();
    EXPECT_EQ(f.image->FadeAlpha(), 255);
    EXPECT_EQ(f.Centre(), qRgb(0, 0, 0));
    // The outgoing picture is the one shown, at full strength, not at the stopped strength.
    f.now = 3000;
    f.image->FadeTo(Solid({100, 100}, Qt::red), 1000);
    EXPECT_EQ(f.image->EdafBitmap().pixel(50, 50), qRgb(0, 0, 0));
    f.At(0, 3000);
    EXPECT_EQ(f.Centre(), qRgb(0, 0, 0));
}

TEST(QuilImage, FadingToNoPictureFadesToTheBackground)
{
    FadeFixture f;
    // A red picture prepared by a fade that was stopped, then replaced by green.
    f.image->SetPicture(Solid({100, 100}, Qt::black));
    f.image->FadeTo(Solid({100, 100}, Qt::red), 1000);
    f.At(300);
    f.image->FadeStop();
    f.image->SetPicture(Solid({100, 100}, Qt::green));
    f.now = 5000;
    f.image->FadeTo(QImage(), 1000);
    for (const qint64 e : {0, 500, 1000}) {
        f.At(e, 5000);
        const QRgb c = f.Centre();
        // Green fading over white: red and blue rise together, and no red picture shows.
        EXPECT_EQ(qGreen(c), 255) << e;
        EXPECT_EQ(qRed(c), qBlue(c)) << e;
        EXPECT_NEAR(qRed(c), 255 * e / 1000, 2) << e;
    }
    f.At(1001, 5000);
    EXPECT_FALSE(f.image->Fading());
    EXPECT_EQ(f.Centre(), qRgb(255, 255, 255));

    // A fade-in of no picture shows the background too, even after a stopped fade of another.
    f.image->SetPicture(Solid({100, 100}, Qt::blue));
    f.now = 7000;
    f.image->FadeIn(1000);
    f.At(300, 7000);
    f.image->FadeStop();
    f.image->SetPicture(QImage());
    f.now = 9000;
    f.image->FadeIn(1000);
    f.At(500, 9000);
    EXPECT_EQ(f.Centre(), qRgb(255, 255, 255));
}

namespace {

// A window on a screen of device pixel ratio 2.
class DoubleDensity : public QWidget {
protected:
    int metric(PaintDeviceMetric m) const override
    {
        if (m == PdmDevicePixelRatio)
            return 2;
        if (m == PdmDevicePixelRatioScaled)
            return int(2 * QPaintDevice::devicePixelRatioFScale());
        return QWidget::metric(m);
    }
};

} // namespace

TEST(QuilImage, PictureFromAWindowAtDevicePixelRatioTwo)
{
    DoubleDensity source;
    PaintWindow(source, QColor(10, 200, 30));
    ASSERT_EQ(source.grab().devicePixelRatio(), 2);
    FadeFixture f;
    f.image->PictureFromHwnd(&source);
    // The window's own size, drawn at that size.
    EXPECT_EQ(f.image->Picture().size(), QSize(30, 20));
    EXPECT_EQ(f.image->DestRect(), QRect(0, 0, 30, 20));
    const QImage shown = f.image->grab().toImage();
    EXPECT_EQ(shown.pixel(29, 19), qRgb(10, 200, 30));
    EXPECT_NE(shown.pixel(31, 21), qRgb(10, 200, 30));
}
