/*
 * Builds the form's timers from one table, each a child of the form, and routes every timeout
 * through a private receiver to Fired. Fired calls the handler that Bind stored for that timer
 * under its name. A timer with no handler reports its handler name to Unbound only the first time
 * it fires, then fires silently.
 */
#include "MainTimers.h"

#include <QTimer>

TMainTimers::TMainTimers(QObject *form)
{
    const auto timer = [this, form](QTimer *&t, const char *name, int interval, bool enabled) {
        t = new QTimer(form);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        // Because the connection's context is fReceiver, these lambdas stop being called once this
        // object goes, even though the form still owns the timers.
        QObject::connect(t, &QTimer::timeout, &fReceiver, [this, t] { Fired(t); });
        fTimers.append(t);
        if (enabled)
            t->start();
    };
    timer(tAutoPlay, "tAutoPlay", 100, false);
    timer(tSequenceTracker, "tSequenceTracker", 100, true);
    timer(tCheckUpdate, "tCheckUpdate", kCheckUpdateFirstMs, false);
    // Set from the options once they are read.
    timer(tDragDelay, "tDragDelay", 0, false);
    timer(tPostDrag, "tPostDrag", 1500, false);
    timer(tSearchDelay, "tSearchDelay", 1000, false);
    timer(tFeatureSetName, "tFeatureSetName", 400, false);
    timer(tAlbumChange, "tAlbumChange", 1000, false);
}

QString TMainTimers::HandlerName(const QTimer *timer)
{
    return timer ? timer->objectName() + QStringLiteral("Timer") : QString();
}

bool TMainTimers::Bind(const QString &timer, std::function<void()> handler)
{
    for (QTimer *t : fTimers) {
        if (t->objectName() == timer) {
            if (handler)
                fHandlers[t] = std::move(handler);
            else
                fHandlers.erase(t);
            return true;
        }
    }
    return false;
}

void TMainTimers::SetDragDelay(int ms)
{
    // A negative delay is clamped to 0.
    tDragDelay->setInterval(ms > 0 ? ms : 0);
}

void TMainTimers::Fired(QTimer *timer)
{
    const auto it = fHandlers.find(timer);
    if (it == fHandlers.end()) {
        if (fReported.insert(timer).second && Unbound)
            Unbound(HandlerName(timer));
        return;
    }
    // The handler is copied before the call so that a handler which rebinds or unbinds its own
    // timer through Bind does not destroy the function while it runs.
    const std::function<void()> handler = it->second;
    handler();
}
