#pragma once
// The movie clock: a monotonic nanosecond counter with a movable zero point. Movie positions are
// converted to counter values through the zero point and the playing speed; the video and audio
// threads sleep until absolute counter values, each on its own (no shared timer object that one
// thread could re-arm under the other).
#include <atomic>
#include <cstdint>

class THRTimer {
public:
    THRTimer();

    // Counter ticks per second.
    static constexpr int64_t fFrequency = 1'000'000'000;
    int64_t Frequency() const { return fFrequency; }

    // The counter (CLOCK_MONOTONIC in nanoseconds).
    static int64_t now();
    // Ticks since the zero point.
    int64_t elapsed() const { return now() - fTimeZero.load(); }
    // -1 puts the zero point at now; any other value becomes the zero point. Returns it.
    int64_t resetClock(int64_t newTime);
    int64_t TimeZero() const { return fTimeZero.load(); }
    int64_t CreatedAt() const { return fCreatedAt; }

    // Sleeps for ticks (nothing when not positive).
    void WaitFor(int64_t ticks) const;
    // Sleeps until the counter reaches due (an absolute counter value).
    static void SleepUntil(int64_t due);
    // Sleeps until shortly before due, then spins the rest: wakes within a few microseconds of due.
    static void PresentAt(int64_t due);

private:
    int64_t fCreatedAt;
    std::atomic<int64_t> fTimeZero;
};
