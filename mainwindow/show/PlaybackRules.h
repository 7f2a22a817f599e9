#pragma once
// The arithmetic of showing and playing, apart from any widget so that it can be checked on its
// own: the speed curve, the display-name hash, the repeat counts, the circular controller's
// steps, and whether a swipe is taken.
#include <cstdint>

#include <QPoint>
#include <QRect>
#include <QString>

class TXMLElement;

// The rate of the speed index s (0..20): index 0 is 0.25, 12 is 1.0 and 20 is 4.0, on a curve
// computed in single precision.
float SpeedToRate(int s);
// The speed index of a rate, rounded half to even.
int RateToSpeed(float r);

// h := h * 33 + c over the UTF-16 code units, from 15345332, modulo 2^32.
uint32_t DisplayNameHash(const QString &text);

// The repeat count an item is played with: its "COUNT" as an integer (fallback when absent or not
// a number), held to 0..99, the range of the count buttons. A value from a presentation file can
// be anything; the stored text is left as it is.
int PlayCount(const TXMLElement *item, int fallback);
int PlayCount(const QString &text, int fallback);
// The count a count button makes: value + step held to low..high.
int StepCount(int value, int step, int low, int high);

// "FullCircle" (frames per turn of the circular controller) held to 1..max, so that a turn never
// divides by zero.
int ClampFullCircle(int fullCircle, int max);
// The circular controller: the frames one step from last to p moves (the position unwrapped
// across the 0/Max seam first). last is updated when the step moves.
struct TCircleStep {
    int frames = 0;
    int unwrapped = 0;
};
TCircleStep CircleStep(int last, int p, int min, int max, int fullCircle);

// The next position of the frame slider after a step of delta: with loop, below 0 wraps to max
// and above max to 0; the slider itself clamps to its range.
int SteppedFrame(int position, int delta, int max, bool loop);

// What decides whether a swipe is taken, all in the form's coordinates.
struct TSwipeContext {
    qint64 msSinceTrack = 1 << 30;   // since the last slider change
    bool sliderDragged = false;      // any of the three sliders
    QPoint cursor;
    QRect tracker;                   // bpTracker
    int areaHeight = 0;              // the main area's height (the tracker's margin is 1/20 of it)
    QRect sequenceControl;           // bpSequenceControl
    QRect sizeBorder;                // the bottom size border
    QRect circleControl;             // iCircleControl
    QRect controlBar;                // bpControl
    bool zoomDrag = false;
    QPoint zoomMove;                 // the zoom drag's movement so far
};
bool SwipeAccepted(const TSwipeContext &c);
