/*
 * Backs the tick-timer interface with an owned QTimer whose timeout calls OnTick when one is set,
 * and reads the monotonic clock in milliseconds.
 */
#include "QuilTimer.h"

#include <ctime>

#include <QTimer>

TQtTickTimer::TQtTickTimer() : fTimer(std::make_unique<QTimer>())
{
    QObject::connect(fTimer.get(), &QTimer::timeout, [this] {
        if (OnTick)
            OnTick();
    });
}

TQtTickTimer::~TQtTickTimer() = default;

void TQtTickTimer::Start(int intervalMs) { fTimer->start(intervalMs); }
void TQtTickTimer::SetInterval(int intervalMs) { fTimer->setInterval(intervalMs); }
void TQtTickTimer::Stop() { fTimer->stop(); }
bool TQtTickTimer::Active() const { return fTimer->isActive(); }
int TQtTickTimer::Interval() const { return fTimer->interval(); }

qint64 MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are truncated: 2 s and 999999 ns give 2000.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
