#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ControlsTestSupport.h"
#include "controls/QuilImageButton.h"
#include "controls/QuilTracker.h"

using namespace controlstest;

namespace {

int ShownCell(TQuilImageButton &b, int count)
{
    const QImage img = b.grab().toImage();
    return CellOf(img.pixel(img.width() / 2, img.height() / 2), count);
}

// A mouse move with no button held, as the pointer sends on mere hover.
void Hover(QWidget *w, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(w, &move);
}

void Send(QWidget *w, QEvent::Type type)
{
    QEvent e(type);
    QCoreApplication::sendEvent(w, &e);
}

// The ways a held press loses its mouse: Qt delivers no release to a disabled or hidden widget,
// nor after the window or the grab went elsewhere.
struct PressLoss {
    const char *name;
    std::function<void(QWidget *)> lose;
    std::function<void(QWidget *)> restore;
};

const std::vector<PressLoss> &PressLosses()
{
    static const std::vector<PressLoss> losses{
        {"disabled", [](QWidget *w) { w->setEnabled(false); }, [](QWidget *w) { w->setEnabled(true); }},
        {"hidden", [](QWidget *w) { w->hide(); }, [](QWidget *w) { w->show(); }},
        {"window deactivated", [](QWidget *w) { Send(w, QEvent::WindowDeactivate); }, {}},
        {"mouse grab lost", [](QWidget *w) { Send(w, QEvent::UngrabMouse); }, {}},
        {"move without the button", [](QWidget *w) { Hover(w, QPoint(5, 5)); }, {}},
    };
    return losses;
}

// A shown 10 x 10 button repeating every 160 ms on a fake timer; cells > 1 gives it hover and
// pressed looks.
struct RepeatButton {
    QWidget form;
    TQuilImageButton *b = new TQuilImageButton(&form);
    FakeTimer *t = nullptr;

    explicit RepeatButton(int cells = 1)
    {
        if (cells > 1) {
            b->SetButtonOver(qiboImage);
            b->SetButtonPressed(qibcImage);
            b->SetImageCount(cells);
        }
        b->SetPictures(MakeStrip(cells, 10, 10));
        b->SetRepeatRate(160);
        auto timer = std::make_unique<FakeTimer>();
        t = timer.get();
        b->SetRepeatTimer(std::move(timer));
        form.show();
    }
};

} // namespace

TEST(ImageButton, SevenCellToggleShowsEachLook)
{
    QWidget form;
    form.resize(200, 100);
    auto *b = new TQuilImageButton(&form);
    b->SetButtonOver(qiboImage);
    b->SetButtonPressed(qibcImage);
    b->SetImageCount(7);
    b->SetPictures(MakeStrip(7, 20, 16));
    b->SetAutoState(true);
    form.show();
    EXPECT_EQ(b->size(), QSize(20, 16));
    EXPECT_EQ(b->BaseImageCount(), 2);
    EXPECT_EQ(ShownCell(*b, 7), 0);

    QSignalSpy clicks(b, &TQuilImageButton::OnClick);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(b->ButtonState(), qibsDown);
    EXPECT_EQ(clicks.count(), 1);
    // Still over it after the click: hovered look of state 1.
    EXPECT_EQ(ShownCell(*b, 7), 3);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(ShownCell(*b, 7), 5);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(b->ButtonState(), qibsNormal);
    EXPECT_EQ(clicks.count(), 2);
    // Released outside: no click, no state change.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(b->ButtonState(), qibsNormal);
    EXPECT_EQ(clicks.count(), 2);

    b->setEnabled(false);
    EXPECT_EQ(ShownCell(*b, 7), 6);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 2);
}

TEST(ImageButton, CellChoiceTable)
{
    struct Case {
        int count;
        TQuilImageButtonOver over;
        TQuilImageButtonPressed pressed;
        TQuilImageButtonState state;
        bool enabled, mouseOver, mouseDown;
        TQuilCellChoice expected;
    };
    const Case cases[] = {
        // Down on a 4-cell button shows the hovered look.
        {4, qiboImage, qibcImage, qibsDown, true, false, false, {1, 0, false}},
        {4, qiboImage, qibcImage, qibsNormal, true, true, false, {1, 0, false}},
        {4, qiboImage, qibcImage, qibsNormal, true, true, true, {2, 0, false}},
        {4, qiboImage, qibcImage, qibsNormal, false, true, true, {3, 0, false}},
        // Down without being over the button changes nothing.
        {4, qiboImage, qibcImage, qibsNormal, true, false, true, {0, 0, false}},
        // qibcDown shows the next state's cell, wrapping from the last base state.
        {3, qiboNone, qibcDown, qibsNormal, true, true, true, {1, 0, false}},
        {3, qiboNone, qibcDown, qibsDown, true, true, true, {0, 0, false}},
        {3, qiboNone, qibcDownShift, qibsNormal, true, true, true, {1, 0, true}},
        {2, qiboNone, qibcShift, qibsNormal, true, true, true, {0, 0, true}},
        // States beyond the base count reuse the last base cell, drawn shifted.
        {3, qiboNone, qibcNone, qibsQuad, true, false, false, {2, 1, false}},
        // A single cell is every look.
        {1, qiboImage, qibcImage, qibsDown, true, true, true, {0, 1, false}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(TQuilImageButton::ChooseCell(c.count, c.over, c.pressed, c.state, c.enabled,
                                               c.mouseOver, c.mouseDown),
                  c.expected)
            << "case " << i;
    }
}

TEST(ImageButton, ShiftAndBrightenChangeThePixels)
{
    QWidget form;
    form.resize(100, 100);
    auto *b = new TQuilImageButton(&form);
    b->SetButtonPressed(qibcShift);
    b->SetButtonOver(qiboAuto);
    b->SetImageCount(2);
    QImage strip(20, 8, QImage::Format_ARGB32);
    strip.fill(QColor(100, 250, 5));
    b->SetPictures(strip);
    form.show();
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(3, 3));
    const QImage shown = b->Shown();
    ASSERT_EQ(shown.size(), QSize(10, 8));
    // Moved one left and one down: the top row and the right column are empty.
    EXPECT_EQ(qAlpha(shown.pixel(4, 0)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(9, 4)), 0);
    // Brightened while over: red and green +20 (at most 255), blue -10 (0 below 11).
    EXPECT_EQ(shown.pixel(4, 4), qRgba(120, 255, 0, 255));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(3, 3));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(b, &leave);
    EXPECT_FALSE(b->MouseIsOver());
    EXPECT_EQ(b->Shown().pixel(0, 0), qRgba(100, 250, 5, 255));
}

TEST(ImageButton, AutoRepeatClicks)
{
    // Ticks while held -> clicks while held, clicks on release.
    struct Case {
        int ticks, whileHeld, onRelease;
    };
    for (const Case c : {Case{0, 0, 1}, Case{1, 0, 1}, Case{2, 1, 0}, Case{4, 3, 0}}) {
        RepeatButton r;
        TQuilImageButton *b = r.b;
        FakeTimer *t = r.t;
        QSignalSpy clicks(b, &TQuilImageButton::OnClick);
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(t->starts, std::vector<int>{300});
        for (int i = 0; i < c.ticks; ++i)
            t->Fire();
        EXPECT_EQ(t->Interval(), c.ticks > 0 ? 160 : 300);
        EXPECT_EQ(clicks.count(), c.whileHeld) << c.ticks;
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(clicks.count(), c.whileHeld + c.onRelease) << c.ticks;
        EXPECT_FALSE(t->Active());
    }
}

TEST(ImageButton, RepeatPausesWhileThePointerIsOutside)
{
    RepeatButton r;
    TQuilImageButton *b = r.b;
    FakeTimer *t = r.t;
    QSignalSpy clicks(b, &TQuilImageButton::OnClick);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    t->Fire();
    QTest::mouseMove(b, QPoint(40, 40));
    t->Fire();
    t->Fire();
    EXPECT_EQ(b->RepeatCount(), 1);
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(clicks.count(), 0);
}

TEST(ImageButton, HeldRepeatEndsWhenThePressLosesItsMouse)
{
    for (const PressLoss &loss : PressLosses()) {
        RepeatButton r(4);
        TQuilImageButton *b = r.b;
        FakeTimer *t = r.t;
        QSignalSpy clicks(b, &TQuilImageButton::OnClick);
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
        t->Fire();
        t->Fire();
        ASSERT_EQ(clicks.count(), 1) << loss.name;
        loss.lose(b);
        // The release goes elsewhere; the repeat must not go on clicking.
        QTest::mouseRelease(&r.form, Qt::LeftButton, {}, QPoint(100, 100));
        for (int i = 0; i < 10; ++i)
            t->Fire();
        EXPECT_EQ(clicks.count(), 1) << loss.name;
        EXPECT_FALSE(t->Active()) << loss.name;
        EXPECT_FALSE(b->MouseIsDown()) << loss.name;
        if (loss.restore)
            loss.restore(b);
        // The pressed look went with the press.
        EXPECT_NE(b->CurrentImage(), 2) << loss.name;
        // A new press works as before.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(clicks.count(), 2) << loss.name;
    }
}

TEST(ImageButton, FollowsItsAction)
{
    QWidget form;
    auto *b = new TQuilImageButton(&form);
    b->SetPictures(MakeStrip(4, 10, 10));
    b->SetImageCount(4);
    QAction action;
    action.setCheckable(true);
    int runs = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++runs; });
    b->SetAction(&action);
    form.show();
    action.setChecked(true);
    EXPECT_TRUE(b->Checked());
    action.setChecked(false);
    EXPECT_FALSE(b->Down());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(b->Checked());
    action.setEnabled(false);
    EXPECT_FALSE(b->isEnabled());
}

// ---- tracker ----

namespace {

struct TrackFixture {
    QWidget form;
    QWidget *L;
    QWidget *progress;
    TQuilTracker *tracker;

    explicit TrackFixture(QSize lowEnd, TTrackType type)
    {
        form.resize(500, 400);
        L = new QWidget(&form);
        L->setGeometry(QRect(QPoint(10, 40), lowEnd));
        progress = new QWidget(&form);
        progress->setGeometry(0, 45, 5, 3);
        tracker = new TQuilTracker(&form);
        tracker->SetImageCount(4);
        tracker->SetPictures(MakeStrip(4, 20, 10));
        tracker->SetTrackType(type);
        tracker->SetBaseControlL(L);
        tracker->SetProgressControl(progress);
        form.show();
    }

    // Moves the pointer (dragging, if a drag is on) to a point given in L's coordinates.
    void MoveTo(QPoint inL) { QTest::mouseMove(tracker, tracker->mapFromGlobal(L->mapToGlobal(inL))); }
};

} // namespace

TEST(Tracker, PlacesTheThumbForEachTrackType)
{
    struct Case {
        TTrackType type;
        QSize lowEnd;
        int position;
        QPoint expected;  // thumb top-left in the form
    };
    const Case cases[] = {
        // Track length 220 - 20 = 200: position 50 gives (99 + 50 * 200) div 100 = 100.
        {ttHorizontal, {220, 10}, 50, {110, 40}},
        {ttHorizontal, {220, 10}, 0, {10, 40}},
        {ttHorizontal, {220, 10}, 100, {210, 40}},
        {ttHorizontal, {220, 30}, 1, {12, 50}},  // (99 + 200) div 100 = 2; centred in height
        // Vertical: track 110 - 10 = 100, y = 30 * 100 div 100.
        {ttVertical, {40, 110}, 30, {20, 70}},
        // Circle 120 x 120 with a 20 x 10 thumb: r = min(100, 110) = 100.
        {ttCircle, {120, 120}, 0, {10 + 100, 40 + 55}},
        {ttCircle, {120, 120}, 25, {10 + 50, 40 + 5}},
        {ttCircle, {120, 120}, 50, {10 + 0, 40 + 55}},
    };
    for (const Case &c : cases) {
        TrackFixture f(c.lowEnd, c.type);
        f.tracker->SetPosition(c.position);
        EXPECT_EQ(f.tracker->pos(), c.expected) << c.type << " " << c.position;
        EXPECT_EQ(f.tracker->size(), QSize(20, 10));
    }
}

TEST(Tracker, HighEndOffsetsExtensionAndProgress)
{
    // Low end 10 wide at x 10, high end 10 wide ending at x 230: span 220, track 220 - 20 = 200.
    TrackFixture f({10, 10}, ttHorizontal);
    auto *H = new QWidget(&f.form);
    H->setGeometry(220, 40, 10, 10);
    H->show();
    f.tracker->SetBaseControlH(H);
    f.tracker->SetPosition(50);
    EXPECT_EQ(f.tracker->pos(), QPoint(10 + 100, 40));
    f.tracker->SetxOffset(-2);
    f.tracker->SetyOffset(1);
    f.tracker->SetxExtension(2);
    // T = 202: (99 + 10100) div 100 = 101, plus the offset.
    EXPECT_EQ(f.tracker->pos(), QPoint(10 + 101 - 2, 41));
    // The progress bar keeps its top and height and spans from L's right edge - 1 to the
    // thumb's centre.
    EXPECT_EQ(f.progress->geometry(), QRect(19, 45, 109 - 19 + 10, 3));
    // Requested bounds are ignored while a low end is bound.
    f.tracker->move(0, 0);
    EXPECT_EQ(f.tracker->pos(), QPoint(109, 41));
    // Moving the track moves the thumb.
    H->move(320, 40);
    EXPECT_EQ(f.tracker->pos(), QPoint(10 + (99 + 50 * 302) / 100 - 2, 41));
}

TEST(Tracker, PositionSetByCode)
{
    TrackFixture f({220, 10}, ttHorizontal);
    QSignalSpy changes(f.tracker, &TQuilTracker::OnTrackChange);
    f.tracker->SetPosition(150);
    EXPECT_EQ(f.tracker->Position(), 100);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<QObject *>(), TQuilTracker::SetByCode);
    f.tracker->SetPosition(100);
    EXPECT_EQ(changes.count(), 1);
    f.tracker->SetPosition(0);
    f.tracker->SetPosition(0);
    EXPECT_EQ(changes.count(), 3);
    f.tracker->SetPosition(-5);
    EXPECT_EQ(f.tracker->Position(), 0);
}

TEST(Tracker, MinEqualMaxStaysAtTheStart)
{
    TrackFixture f({220, 10}, ttHorizontal);
    f.tracker->SetMin(5);
    f.tracker->SetMax(5);
    f.tracker->SetPosition(5);
    EXPECT_EQ(f.tracker->pos(), QPoint(10, 40));
}

TEST(Tracker, DraggingSetsThePosition)
{
    TrackFixture f({220, 10}, ttHorizontal);
    QSignalSpy changes(f.tracker, &TQuilTracker::OnTrackChange);
    QSignalSpy ends(f.tracker, &TQuilTracker::OnEndDrag);
    // Grab the thumb 5 pixels in and move it to x = 110 (relative to L, 100 + the capture offset).
    QTest::mousePress(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(f.tracker->IsTracking());
    f.MoveTo(QPoint(105, 5));
    // ((105 - 5 - 0) * 100 + 199) div 200 = 50
    EXPECT_EQ(f.tracker->Position(), 50);
    EXPECT_EQ(f.tracker->pos(), QPoint(110, 40));
    f.MoveTo(QPoint(900, 5));
    EXPECT_EQ(f.tracker->Position(), 100);
    f.MoveTo(QPoint(-50, 5));
    EXPECT_EQ(f.tracker->Position(), 0);
    QTest::mouseRelease(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(f.tracker->IsTracking());
    EXPECT_EQ(ends.count(), 1);
    for (const auto &args : changes)
        EXPECT_EQ(args.at(0).value<QObject *>(), f.tracker);
    EXPECT_EQ(changes.count(), 5);  // press, three moves, release
}

TEST(Tracker, PressOnTheTrackStartsADrag)
{
    TrackFixture f({220, 10}, ttHorizontal);
    QTest::mousePress(f.L, Qt::LeftButton, {}, QPoint(150, 5));
    ASSERT_TRUE(f.tracker->IsTracking());
    // Right of the thumb: captured at three quarters of its width (15).
    QTest::mouseMove(f.L, QPoint(115, 5));
    EXPECT_EQ(f.tracker->Position(), 50);
    QTest::mouseRelease(f.L, Qt::LeftButton, {}, QPoint(115, 5));
    EXPECT_FALSE(f.tracker->IsTracking());
    f.tracker->SetBaseControlL(nullptr);
    QTest::mousePress(f.L, Qt::LeftButton, {}, QPoint(150, 5));
    EXPECT_FALSE(f.tracker->IsTracking());
}

TEST(Tracker, ThumbWiderThanTheTrackGivesMin)
{
    // Track 15 wide, thumb 20: the track length is negative.
    TrackFixture f({15, 10}, ttHorizontal);
    f.tracker->SetMin(3);
    f.tracker->SetPosition(50);
    ASSERT_LT(f.tracker->TrackLength(), 1);
    QTest::mousePress(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(f.tracker, QPoint(12, 5));
    EXPECT_EQ(f.tracker->Position(), 3);
    // Exactly as wide: the track length is 0.
    f.L->resize(20, 10);
    EXPECT_EQ(f.tracker->TrackLength(), 0);
    QTest::mouseMove(f.tracker, QPoint(30, 5));
    EXPECT_EQ(f.tracker->Position(), 3);
    QTest::mouseRelease(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST(Tracker, CircleDragFollowsTheAngle)
{
    TrackFixture f({120, 120}, ttCircle);
    struct Case {
        QPoint inL;
        int position;
    };
    QTest::mousePress(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
    for (const Case c : {Case{{110, 60}, 0}, Case{{60, 10}, 25}, Case{{10, 60}, 50},
                         Case{{60, 110}, 75}, Case{{110, 61}, 99}}) {
        f.MoveTo(c.inL);
        EXPECT_EQ(f.tracker->Position(), c.position) << c.inL.x() << "," << c.inL.y();
    }
    QTest::mouseRelease(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST(Tracker, TrackFromAMinAboveZero)
{
    TrackFixture f({220, 10}, ttHorizontal);
    f.tracker->SetMin(100);
    f.tracker->SetMax(200);
    f.tracker->SetPosition(100);
    EXPECT_EQ(f.tracker->pos(), QPoint(10 + 0, 40));
    f.tracker->SetPosition(150);
    EXPECT_EQ(f.tracker->pos(), QPoint(10 + 100, 40));
}

TEST(Tracker, VerticalDrag)
{
    // Track 110 - 10 = 100 high.
    TrackFixture f({40, 110}, ttVertical);
    QTest::mousePress(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
    f.MoveTo(QPoint(20, 55));
    // ((55 - 5) * 100 + 99) div 100 = 50
    EXPECT_EQ(f.tracker->Position(), 50);
    EXPECT_EQ(f.tracker->pos(), QPoint(20, 90));
    QTest::mouseRelease(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST(Tracker, DragEndsWhenTheTrackerLosesTheMouse)
{
    std::vector<PressLoss> losses = PressLosses();
    losses.push_back({"low end freed", {}, {}});
    for (const PressLoss &loss : losses) {
        TrackFixture f({220, 10}, ttHorizontal);
        const bool freeLowEnd = !loss.lose;
        QSignalSpy changes(f.tracker, &TQuilTracker::OnTrackChange);
        QSignalSpy ends(f.tracker, &TQuilTracker::OnEndDrag);
        QTest::mousePress(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
        f.MoveTo(QPoint(105, 5));
        ASSERT_TRUE(f.tracker->IsTracking()) << loss.name;
        ASSERT_EQ(f.tracker->Position(), 50) << loss.name;
        if (freeLowEnd) {
            delete f.L;
            f.L = nullptr;
        } else {
            loss.lose(f.tracker);
        }
        EXPECT_FALSE(f.tracker->IsTracking()) << loss.name;
        EXPECT_EQ(ends.count(), 1) << loss.name;
        ASSERT_FALSE(changes.isEmpty());
        EXPECT_EQ(changes.last().at(0).value<QObject *>(), f.tracker) << loss.name;
        QTest::mouseRelease(&f.form, Qt::LeftButton, {}, QPoint(400, 300));
        if (loss.restore)
            loss.restore(f.tracker);
        // Mere hover over the track or the thumb moves nothing and reports nothing.
        const qsizetype reports = changes.count();
        for (int x = 0; x < 220; x += 20) {
            if (f.L)
                Hover(f.L, QPoint(x, 5));
            Hover(f.tracker, QPoint(x % 20, 5));
        }
        EXPECT_EQ(changes.count(), reports) << loss.name;
        EXPECT_EQ(f.tracker->Position(), 50) << loss.name;
        EXPECT_FALSE(f.tracker->MouseIsDown()) << loss.name;
        EXPECT_EQ(ends.count(), 1) << loss.name;
    }
}

TEST(Tracker, WideRangesAndAThumbPastTheTrack)
{
    // Track length 200 from x 10; the thumb is drawn within the track whatever Min, Max and
    // Position are, and no product overflows.
    struct Case {
        int min, max, position;
        int maxAfter;  // Max set after the position (or the same)
        int x;
    };
    const Case cases[] = {
        {-2000000000, 2000000000, 0, 2000000000, 10 + 100},
        {-2000000000, 2000000000, 2000000000, 2000000000, 10 + 200},
        {-2000000000, 2000000000, -2000000000, 2000000000, 10},
        {0, 100, 100, 50, 10 + 200},    // Max lowered below the position: the track's end
        {0, 100, 80, -20, 10},           // below Min too: Max = Min puts it at the start
        {20, 100, 50, 100, 10 + 75},
    };
    for (const Case &c : cases) {
        TrackFixture f({220, 10}, ttHorizontal);
        f.tracker->SetMin(c.min);
        f.tracker->SetMax(c.max);
        f.tracker->SetPosition(c.position);
        f.tracker->SetMax(c.maxAfter);
        EXPECT_EQ(f.tracker->pos(), QPoint(c.x, 40)) << c.min << ".." << c.max << " at " << c.position
                                                     << " Max then " << c.maxAfter;
    }
    // Dragging over the whole int range.
    TrackFixture f({220, 10}, ttHorizontal);
    f.tracker->SetMin(-2000000000);
    f.tracker->SetMax(2000000000);
    QTest::mousePress(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
    f.MoveTo(QPoint(105, 5));
    EXPECT_EQ(f.tracker->Position(), 0);
    f.MoveTo(QPoint(900, 5));
    EXPECT_EQ(f.tracker->Position(), 2000000000);
    QTest::mouseRelease(f.tracker, Qt::LeftButton, {}, QPoint(5, 5));
    // On a circle, just below a full turn.
    TrackFixture g({120, 120}, ttCircle);
    g.tracker->SetMin(-2000000000);
    g.tracker->SetMax(2000000000);
    QTest::mousePress(g.tracker, Qt::LeftButton, {}, QPoint(5, 5));
    g.MoveTo(QPoint(110, 61));
    EXPECT_GT(g.tracker->Position(), 1900000000);
    QTest::mouseRelease(g.tracker, Qt::LeftButton, {}, QPoint(5, 5));
}
