/*
 * Reads CLOCK_MONOTONIC in nanoseconds, keeps a movable zero point and waits until absolute
 * counter values, sleeping most of a wait and spinning its last millisecond when presenting.
 */
#include "HRTimer.h"

#include <cerrno>
#include <ctime>

namespace {

// The kernel wakes a sleeper up to a few milliseconds late; the last part is spun.
constexpr int64_t SpinTicks = 1'000'000;

// Splits a non-negative count, e.g. 2'500'000'000 into 2 s and 500'000'000 ns.
timespec ToTimespec(int64_t ns)
{
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return ts;
}

} // namespace

THRTimer::THRTimer() : fCreatedAt(now()), fTimeZero(fCreatedAt) {}

int64_t THRTimer::now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t THRTimer::resetClock(int64_t newTime)
{
    fTimeZero = newTime == -1 ? now() : newTime;
    return fTimeZero.load();
}

void THRTimer::WaitFor(int64_t ticks) const
{
    if (ticks > 0)
        SleepUntil(now() + ticks);
}

void THRTimer::SleepUntil(int64_t due)
{
    if (due <= 0)
        return;
    const timespec ts = ToTimespec(due);
    // An absolute due time lets a wake by a signal sleep again without lengthening the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void THRTimer::PresentAt(int64_t due)
{
    // Due 5 ms ahead: sleeps until 1 ms before, then spins.
    if (due - now() > SpinTicks)
        SleepUntil(due - SpinTicks);
    while (now() < due) {
    }
}
