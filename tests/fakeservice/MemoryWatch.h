#pragma once
// How much a test process grows while something runs (a server floods it): the resident size is
// sampled every 2 ms on a thread of its own, and the kernel's own peak (VmHWM, reset at the start)
// is taken on top, so a peak between samples counts too. Over() turns true, and wakes the GUI
// thread's waits, once the growth passes the limit, so that a test can stop what floods it instead
// of running out of memory.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <QByteArray>
#include <QFile>

#include "Threads.h"

// A field of /proc/self/status in kB (VmRSS, VmHWM); -1 when it is not there.
inline qint64 StatusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

class TMemoryWatch {
public:
    explicit TMemoryWatch(qint64 limitKb) : fLimitKb(limitKb), fStartKb(StatusKb("VmRSS"))
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        fPeakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        fPeakKb = fStartKb;
        fThread = std::thread([this] {
            while (!fStop.load()) {
                const qint64 now = StatusKb("VmRSS");
                fPeakKb = std::max(fPeakKb.load(), now);
                if (now - fStartKb > fLimitKb && !fOver.exchange(true))
                    threads::WakeGuiWaiters();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~TMemoryWatch()
    {
        fStop = true;
        fThread.join();
    }
    TMemoryWatch(const TMemoryWatch &) = delete;
    TMemoryWatch &operator=(const TMemoryWatch &) = delete;

    bool Over() const { return fOver.load(); }
    qint64 GrowthKb() const
    {
        const qint64 peak = fPeakReset ? std::max(fPeakKb.load(), StatusKb("VmHWM")) : fPeakKb.load();
        return peak - fStartKb;
    }

private:
    const qint64 fLimitKb;
    const qint64 fStartKb;
    bool fPeakReset = false;
    std::atomic<qint64> fPeakKb{0};
    std::atomic<bool> fOver{false};
    std::atomic<bool> fStop{false};
    std::thread fThread;
};
