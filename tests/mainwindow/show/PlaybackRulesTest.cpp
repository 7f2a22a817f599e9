// The arithmetic of showing and playing: the speed curve, the name hash, repeat counts, the
// circular controller and the swipe decision.
#include <gtest/gtest.h>

#include "PlaybackRules.h"
#include "XML.h"

// The table pins SpeedToRate at sample slider positions: index 0 gives a quarter rate, 12 gives
// the normal rate 1.0 and 20 gives four times. The rows in between are not evenly spaced, so each
// row is checked against a tolerance of 1e-4 rather than for exact equality.
TEST(PlaybackRules, SpeedCurveByIndex)
{
    const struct {
        int index;
        float rate;
    } table[] = {{0, 0.25f}, {4, 0.3469f}, {8, 0.5547f}, {10, 0.7354f}, {12, 1.0f}, {13, 1.1753f},
                 {14, 1.3873f}, {16, 1.9544f}, {18, 2.7846f}, {20, 4.0f}};
    for (const auto &row : table)
        EXPECT_NEAR(SpeedToRate(row.index), row.rate, 1e-4) << "index " << row.index;
    // RateToSpeed is the inverse, so normal speed maps back to slider position 12.
    EXPECT_EQ(RateToSpeed(1.0f), 12);
    // Round trip over the whole slider.
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ(RateToSpeed(SpeedToRate(i)), i) << i;
    // Both ends of the 0..20 range must map back exactly, with no rounding one step inward.
    EXPECT_EQ(RateToSpeed(0.25f), 0);
    EXPECT_EQ(RateToSpeed(4.0f), 20);
}

// The expected hashes are fixed values. The cases cover an empty string, a plain ASCII name and a
// single non-ASCII character, so any change to how characters feed the hash breaks one of them.
TEST(PlaybackRules, DisplayNameHash)
{
    EXPECT_EQ(DisplayNameHash(QString()), 15345332u);
    EXPECT_EQ(DisplayNameHash(QStringLiteral("Demo")), 577595033u);
    EXPECT_EQ(DisplayNameHash(QStringLiteral("\u00C4")), 506396152u);
}

// Each row gives text, fallback and expected count. Empty or non-numeric text gives the fallback.
// A negative value becomes 0. Any value above 99, including one beyond the 32-bit range, becomes
// 99. Surrounding spaces are accepted, so " 7 " reads as 7.
TEST(PlaybackRules, PlayCountHeldToTheButtonsRange)
{
    const struct {
        const char *text;
        int fallback;
        int count;
    } table[] = {{"3", 1, 3}, {"0", 1, 0}, {"", 1, 1}, {"", 5, 5}, {"x", 5, 5}, {"-5", 1, 0},
                 {"1000000000", 1, 99}, {"99999999999999", 5, 99}, {" 7 ", 1, 7}, {"99", 1, 99}, {"100", 1, 99}};
    for (const auto &row : table)
        EXPECT_EQ(PlayCount(QString::fromLatin1(row.text), row.fallback), row.count) << row.text;
    // The element overload reads the COUNT attribute and clamps it the same way, here giving 0 for
    // -5.
    TXMLElement item(QStringLiteral("MOVIE"));
    item.SetAttribute(QStringLiteral("COUNT"), QStringLiteral("-5"));
    EXPECT_EQ(PlayCount(&item, 1), 0);
    // The check after it shows that the clamped value is not written back to the element.
    EXPECT_EQ(item.GetAttribute(QStringLiteral("COUNT")), QStringLiteral("-5")) << "the stored value stays";
    // A null element gives the fallback instead of failing.
    EXPECT_EQ(PlayCount(nullptr, 5), 5);
}

// StepCount(value, delta, min, max) adds the delta, but a step that would pass min or max leaves
// the value where it is.
TEST(PlaybackRules, CountButtonsStopAtTheirLimits)
{
    EXPECT_EQ(StepCount(0, -1, 0, 99), 0);
    EXPECT_EQ(StepCount(99, 1, 0, 99), 99);
    EXPECT_EQ(StepCount(5, 1, 0, 99), 6);
    EXPECT_EQ(StepCount(5, -1, 0, 99), 4);
}

// CircleStep returns frames as the shortest signed distance from the first position to the second,
// divided by positions per frame. For example, 10 to 7 is 3 back and gives +3 frames.
TEST(PlaybackRules, CircularControllerSteps)
{
    // FullCircle 60 on 0..100: one frame per position (100 div 60 = 1).
    EXPECT_EQ(CircleStep(10, 7, 0, 100, 60).frames, 3);
    // Across the seam: from 98 to 2 is four positions forward, not 96 back.
    EXPECT_EQ(CircleStep(98, 2, 0, 100, 60).frames, -4);
    // The same seam crossing in the other direction gives the opposite sign.
    EXPECT_EQ(CircleStep(2, 98, 0, 100, 60).frames, 4);
    // FullCircle 12: 8 positions a frame.
    EXPECT_EQ(CircleStep(0, 90, 0, 100, 12).frames, 1);
    // 100 div 12 is 8 positions a frame; a move of 7 positions truncates to 0 frames, while 0 to
    // 90 across the seam is 10 positions and gives 1.
    EXPECT_EQ(CircleStep(20, 13, 0, 100, 12).frames, 0);
    // Out-of-range settings are held to 1..Max: no division by zero, no zero divisor.
    EXPECT_EQ(ClampFullCircle(0, 100), 1);
    EXPECT_EQ(ClampFullCircle(200, 100), 100);
    EXPECT_EQ(ClampFullCircle(-3, 100), 1);
    // A setting of 0 is raised to 1 frame a turn, so a frame needs 100 positions and a 10-position
    // move gives none.
    EXPECT_EQ(CircleStep(50, 40, 0, 100, 0).frames, 0) << "one turn is one frame: 100 positions a frame";
    // A setting of 200 is lowered to 100, one position a frame, so 50 to 40 gives 10.
    EXPECT_EQ(CircleStep(50, 40, 0, 100, 200).frames, 10) << "held to 100 frames a turn";
}

// SteppedFrame(frame, step, last, loop) wraps past either end only when loop is true. Without
// loop, it returns the raw out-of-range value, such as -1 or 25.
TEST(PlaybackRules, FrameStepsWrapOnlyWithLoop)
{
    EXPECT_EQ(SteppedFrame(0, -1, 24, true), 24);
    EXPECT_EQ(SteppedFrame(0, -1, 24, false), -1) << "the slider clamps it to 0";
    EXPECT_EQ(SteppedFrame(24, 1, 24, true), 0);
    EXPECT_EQ(SteppedFrame(24, 1, 24, false), 25);
    // Inside the range the step is plain addition, with or without loop.
    EXPECT_EQ(SteppedFrame(5, 3, 24, true), 8);
}

// The base context is accepted. Each row changes one thing and states whether the swipe is then
// taken.
TEST(PlaybackRules, SwipeDecision)
{
    // tracker covers x 800..999 and y 600..639. Its margin is areaHeight 600 div 20 = 30, so y 575
    // is inside the margin while x 700 is outside it. The control bar is rejected only below the
    // circle's top at y 300. Of the zoom moves, (50,10) is refused and (70,10) accepted. The
    // slider threshold sits exactly between 999 and 1000 ms.
    TSwipeContext base;
    base.cursor = QPoint(300, 300);
    base.tracker = QRect(800, 600, 200, 40);
    base.areaHeight = 600;
    base.sequenceControl = QRect(800, 500, 200, 40);
    base.circleControl = QRect(820, 300, 100, 100);
    base.controlBar = QRect(800, 0, 200, 700);
    struct Row {
        const char *what;
        std::function<void(TSwipeContext &)> change;
        bool accepted;
    };
    const Row rows[] = {
        {"plain", [](TSwipeContext &) {}, true},
        {"within a second of a slider move", [](TSwipeContext &c) { c.msSinceTrack = 999; }, false},
        {"a second after", [](TSwipeContext &c) { c.msSinceTrack = 1000; }, true},
        {"a slider dragged", [](TSwipeContext &c) { c.sliderDragged = true; }, false},
        {"inside bpTracker", [](TSwipeContext &c) { c.cursor = QPoint(900, 620); }, false},
        {"in bpTracker's margin (height div 20)", [](TSwipeContext &c) { c.cursor = QPoint(900, 575); }, false},
        {"beyond the margin", [](TSwipeContext &c) { c.cursor = QPoint(700, 620); }, true},
        {"in the presentation slider", [](TSwipeContext &c) { c.cursor = QPoint(810, 510); }, false},
        {"in the control bar below the circle's top", [](TSwipeContext &c) { c.cursor = QPoint(990, 450); }, false},
        {"in the control bar above it", [](TSwipeContext &c) { c.cursor = QPoint(990, 100); }, true},
        {"a zoom drag mostly vertical", [](TSwipeContext &c) { c.zoomDrag = true; c.zoomMove = QPoint(50, 10); }, false},
        {"a zoom drag without movement", [](TSwipeContext &c) { c.zoomDrag = true; }, false},
        {"a zoom drag wide enough", [](TSwipeContext &c) { c.zoomDrag = true; c.zoomMove = QPoint(70, 10); }, true},
    };
    // Each row starts from a fresh copy of base, so the changes never add up across rows.
    for (const Row &row : rows) {
        TSwipeContext c = base;
        row.change(c);
        EXPECT_EQ(SwipeAccepted(c), row.accepted) << row.what;
    }
}
