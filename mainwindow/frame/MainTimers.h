#pragma once
// The main form's timers, with their intervals and whether they run from the start. The areas
// bind the handlers they own by the handler's name; an unbound handler is reported once per timer
// and does nothing. All run on the GUI thread.
//
// Owner: the main form; the timers are the form's children.
#include <functional>
#include <map>
#include <set>

#include <QList>
#include <QObject>
#include <QString>

class QTimer;

class TMainTimers {
public:
    // tCheckUpdate: the first check after the start, then daily, and every minute while playing.
    static constexpr int kCheckUpdateFirstMs = 2000;
    static constexpr int kCheckUpdateDailyMs = 86400000;
    static constexpr int kCheckUpdatePlayingMs = 60000;

    explicit TMainTimers(QObject *form);

    QTimer *tAutoPlay = nullptr;
    QTimer *tSequenceTracker = nullptr;
    QTimer *tCheckUpdate = nullptr;
    QTimer *tDragDelay = nullptr;
    QTimer *tPostDrag = nullptr;
    QTimer *tSearchDelay = nullptr;
    QTimer *tFeatureSetName = nullptr;
    QTimer *tAlbumChange = nullptr;

    // Every timer, in table order.
    const QList<QTimer *> &Timers() const { return fTimers; }
    // The timer's handler name ("tAutoPlayTimer").
    static QString HandlerName(const QTimer *timer);

    // Binds (an empty handler unbinds) the handler of a timer by its name ("tAutoPlay").
    bool Bind(const QString &timer, std::function<void()> handler);
    // Called with the handler's name the first time an unbound timer fires.
    std::function<void(const QString &name)> Unbound;

    // The drag delay in milliseconds (the option "DragDelay").
    void SetDragDelay(int ms);

private:
    void Fired(QTimer *timer);

    // The receiver of the timers' signals: they stop reaching this object when it goes.
    QObject fReceiver;
    QList<QTimer *> fTimers;
    std::map<QTimer *, std::function<void()>> fHandlers;
    std::set<QTimer *> fReported;
};
