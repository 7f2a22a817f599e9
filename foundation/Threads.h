#pragma once
// The thread kit shared by every worker (player threads, thumbnail worker, search, updates).
//
// Three pieces:
// - TEvent: a manual-reset event. Set wakes every waiter and stays set until Reset. Waits are
//   condition-variable waits on the flag, so a Set between a waiter's check and its sleep is never
//   lost.
// - The sync-call queue (Synchronize, CheckSynchronize, GuiWait, WakeGuiWaiters): a worker hands a
//   call to the GUI thread and blocks until the GUI thread has run it. The GUI thread runs queued
//   calls from its event loop, and every wait of the GUI thread for a worker must be a GuiWait (or
//   one of the waits below, which use it), which keeps running queued calls while it waits.
//   Otherwise a worker blocked in Synchronize and a GUI thread waiting for that worker would wait
//   for each other for ever (the reason Qt's BlockingQueuedConnection is never used for this).
// - TThread: a named worker thread whose body (Execute) runs inside a catch-all, so no exception
//   ever leaves it; the message of an exception that ended the body is kept and logged.
//
// "The GUI thread" is the thread of the QCoreApplication instance. Without an application object
// there is no GUI thread to hand calls to, and Synchronize runs the call at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <QString>

namespace threads {

// True on the thread of the application object (also when there is none and this is the main
// thread of the process).
bool IsGuiThread();

// Runs call on the GUI thread and returns when it has run. On the GUI thread itself it runs at
// once. An exception thrown by call is raised again in the calling thread.
void Synchronize(const std::function<void()> &call);

// The same for a worker that has requests of its own to serve while its call waits for a busy GUI
// thread (a video thread told to follow its window's new size): whenever pending() answers true,
// meanwhile() runs on the calling thread, and the wait goes on. pending() is called with the
// queue's lock held, so it must be quick and must not call anything of this kit; whoever makes it
// true calls WakeGuiWaiters(), and meanwhile() must make it false again. On the GUI thread the
// call runs at once, as above.
void Synchronize(const std::function<void()> &call, const std::function<bool()> &pending,
                 const std::function<void()> &meanwhile);

// GUI thread only: runs every call queued so far; returns how many ran. Normally the event loop
// does this; tests and loops that do not return to the event loop may call it.
int CheckSynchronize();

// Waits until done() answers true, running queued calls meanwhile when called on the GUI thread.
// done() is checked at the start, after each queued call and after every WakeGuiWaiters(); it is
// called while the queue's lock is held, so it must be quick and must not itself call anything of
// this kit. A negative timeout waits without limit. Returns done()'s last answer.
bool GuiWait(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

// Tells waiting GuiWait calls to check their condition again. Call it after changing what a
// condition reads, without holding a lock that the condition takes.
void WakeGuiWaiters();

// A manual-reset event.
class TEvent {
public:
    explicit TEvent(bool initiallySet = false) : fSet(initiallySet) {}
    TEvent(const TEvent &) = delete;
    TEvent &operator=(const TEvent &) = delete;

    void SetEvent();
    void ResetEvent();
    bool IsSet() const;

    // Waits until the event is set; on the GUI thread queued calls run meanwhile.
    void WaitFor();
    // The same with a time-out; true when the event was set.
    bool WaitFor(std::chrono::milliseconds timeout);
    // Waits until the event is set or stop() answers true (checked whenever the event is set or
    // Notify is called); true when the event was set. For waits that must also end on a
    // condition kept elsewhere, such as a terminate flag.
    bool WaitUntil(const std::function<bool()> &stop,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // Wakes waiters so that they check their stop condition; the event stays as it is.
    void Notify();

private:
    mutable std::mutex fMutex;
    std::condition_variable fCond;
    bool fSet;
};

// A worker thread. Derived classes implement Execute and start the thread with Start, normally as
// the last step of their own constructor. The owner ends it with TerminateAndWait before anything
// the body reads is freed; a derived class whose body reads its own members calls TerminateAndWait
// in its destructor (the base destructor runs too late for that, but joins as a last resort).
class TThread {
public:
    explicit TThread(const QString &name);
    virtual ~TThread();
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    // Starts the body once; later calls do nothing.
    void Start();
    // Asks the body to end; it checks Terminated() at its own pace.
    void Terminate();
    bool Terminated() const { return fTerminated.load(); }
    // Waits until the body has ended and joins the thread. On the GUI thread queued calls run
    // meanwhile, so a body blocked in Synchronize can finish. Safe to call more than once.
    void WaitFor();
    void TerminateAndWait()
    {
        Terminate();
        WaitFor();
    }
    bool Finished() const { return fFinished.load(); }
    QString Name() const { return fName; }
    // The message of the exception that ended the body; empty when it ended normally.
    QString FatalMessage() const;

protected:
    virtual void Execute() = 0;
    // Called by Terminate after the flag is set: wake whatever the body sleeps on.
    virtual void TerminatedSet() {}

private:
    void Run();

    QString fName;
    std::thread fThread;
    std::atomic<bool> fStarted{false};
    std::atomic<bool> fTerminated{false};
    std::atomic<bool> fFinished{false};
    mutable std::mutex fMessageMutex;
    QString fFatalMessage;
};

} // namespace threads
