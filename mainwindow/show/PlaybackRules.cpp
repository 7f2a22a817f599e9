/*
 * Pure functions behind the playback controls that keep no state between calls. The speed pair
 * maps an index to a rate on an exponential curve and back. The count helpers clamp repeat counts.
 * CircleStep and SteppedFrame turn control movement into frame positions. SwipeAccepted runs its
 * rejection checks in order and accepts only when none applies.
 */
#include "PlaybackRules.h"

#include <algorithm>
#include <cmath>

#include "XML.h"

namespace {

// k = 0.75 / (exp(0.6 * 3.8118) - 1): index 12 gives exactly 1.0.
const double kCurve = 3.8118;
// With this scale, index 20 gives exp(3.8118) - 1 ≈ 44.23, times about 0.0848 ≈ 3.75, plus 0.25 ≈
// 4.0. Index 0 gives 0 + 0.25.
const double kScale = 0.75 / (std::exp(2.28708) - 1.0);

} // namespace

float SpeedToRate(int s)
{
    const float grown = static_cast<float>(std::exp(s / 20.0 * kCurve) - 1.0);
    return static_cast<float>(grown * kScale + 0.25);
}

int RateToSpeed(float r)
{
    // Undoes SpeedToRate step by step: rate 1.0 gives q = 0.75 / kScale ≈ 8.85, log(9.85) ≈ 2.287,
    // divided by kCurve is 0.6, and times 20 is index 12.
    const float q = static_cast<float>((r - 0.25) / kScale);
    const float l = static_cast<float>(std::log(1.0 + q) / kCurve);
    // nearbyint rounds half to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(static_cast<double>(l) * 20.0));
}

uint32_t DisplayNameHash(const QString &text)
{
    uint32_t h = 15345332u;
    for (const QChar c : text)
        h = h * 33u + c.unicode();
    return h;
}

int PlayCount(const QString &text, int fallback)
{
    bool ok = false;
    // Surrounding spaces are dropped first: " 7 " gives 7, "150" gives 99, "-3" gives 0, and "abc"
    // with fallback 5 gives 5.
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::clamp(fallback, 0, 99);
    return static_cast<int>(std::clamp<qlonglong>(v, 0, 99));
}

int PlayCount(const TXMLElement *item, int fallback)
{
    if (!item)
        return std::clamp(fallback, 0, 99);
    return PlayCount(item->GetAttribute(QStringLiteral("COUNT")), fallback);
}

int StepCount(int value, int step, int low, int high)
{
    return std::clamp(value + step, low, std::max(low, high));
}

int ClampFullCircle(int fullCircle, int max)
{
    return std::clamp(fullCircle, 1, std::max(1, max));
}

TCircleStep CircleStep(int last, int p, int min, int max, int fullCircle)
{
    // Example with min 0, max 100, last 95 and p 5: half is 50 and last - p = 90 > 50, so p
    // becomes 105. With fullCircle 20, perFrame is 5 and frames = (95 - 105) / 5 = -2. Moves
    // smaller than perFrame truncate to 0.
    const int half = (max - min) / 2;
    if (last - p < -half)
        p -= max;
    else if (last - p > half)
        p += max;
    TCircleStep step;
    step.unwrapped = p;
    const int perFrame = std::max(1, max / ClampFullCircle(fullCircle, max));
    step.frames = (last - p) / perFrame;
    return step;
}

int SteppedFrame(int position, int delta, int max, bool loop)
{
    int p = position + delta;
    if (loop) {
        if (p < 0)
            p = max;
        else if (p > max)
            p = 0;
    }
    return p;
}

bool SwipeAccepted(const TSwipeContext &c)
{
    if (c.msSinceTrack < 1000 || c.sliderDragged)
        return false;
    const int m = c.areaHeight / 20;
    if (c.tracker.isValid() && c.tracker.adjusted(-m, -m, m, m).contains(c.cursor))
        return false;
    for (const QRect &r : {c.sequenceControl, c.sizeBorder, c.circleControl})
        if (r.isValid() && r.contains(c.cursor))
            return false;
    // A zoom drag must be at least six times wider than tall: a move of (30, 6) fails because 30 <
    // 36. A null move passes this test (0 < 0 is false), so the next check catches it.
    if (c.zoomDrag && std::abs(c.zoomMove.x()) < 6 * std::abs(c.zoomMove.y()))
        return false;
    if (c.zoomDrag && c.zoomMove.isNull())
        return false;
    if (c.controlBar.isValid() && c.circleControl.isValid() && c.controlBar.contains(c.cursor) &&
        c.cursor.y() >= c.circleControl.top())
        return false;
    return true;
}
