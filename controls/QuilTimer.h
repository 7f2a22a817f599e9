#pragma once
// The timers and the clock the controls pace themselves by; tests put in their own.
#include <functional>
#include <memory>

#include <QtGlobal>

class QTimer;

// A repeating GUI-thread timer.
class TTickTimer {
public:
    virtual ~TTickTimer() = default;
    // (Re)starts with the given interval in milliseconds.
    virtual void Start(int intervalMs) = 0;
    // Changes the interval of a running timer from the next tick on.
    virtual void SetInterval(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
    virtual int Interval() const = 0;

    std::function<void()> OnTick;
};

// The real one, on a QTimer.
class TQtTickTimer final : public TTickTimer {
public:
    TQtTickTimer();
    ~TQtTickTimer() override;
    void Start(int intervalMs) override;
    void SetInterval(int intervalMs) override;
    void Stop() override;
    bool Active() const override;
    int Interval() const override;

private:
    std::unique_ptr<QTimer> fTimer;
};

// Milliseconds of a monotonic clock.
using TClock = std::function<qint64()>;
qint64 MonotonicMs();
