/*
 * Lets worker threads run calls on the GUI thread, and lets the GUI thread wait without starving
 * those calls. Synchronize queues a call and blocks its worker until the GUI thread runs it,
 * either from the event loop through CheckSynchronize or inside GuiWait, which drains the queue
 * while it waits. GuiWait, the queued callers, and TEvent and TThread waits made on the GUI thread
 * all sleep on the one shared condition, so any change such a waiter checks is followed by
 * WakeGuiWaiters. TThread runs Execute on a named std::thread and records an escaping exception as
 * its fatal message.
 */
#include "Threads.h"

#include <deque>
#include <memory>
#include <stdexcept>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "GeneralLog.h"

namespace threads {

namespace {

// Shared by the waiting worker and the GUI thread. done is written under the queue's lock, and an
// exception travels back in error to be rethrown in the worker.
struct TQueuedCall {
    std::function<void()> call;
    bool done = false;
    std::exception_ptr error;
};

// One lock and one condition serve the queue, the workers waiting for their calls and every
// GuiWait: whoever changes something a waiter reads notifies all of them.
struct TSyncQueue {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<std::shared_ptr<TQueuedCall>> calls;
};

TSyncQueue &Queue()
{
    static TSyncQueue q;
    return q;
}

// Runs one queued call with the lock released; returns false when the queue was empty.
bool RunOne(std::unique_lock<std::mutex> &lock)
{
    TSyncQueue &q = Queue();
    if (q.calls.empty())
        return false;
    std::shared_ptr<TQueuedCall> c = q.calls.front();
    q.calls.pop_front();
    // The lock is dropped while the call runs, because the call may itself queue, wait or wake
    // others, all of which take this same mutex.
    lock.unlock();
    try {
        c->call();
    } catch (...) {
        c->error = std::current_exception();
    }
    lock.lock();
    c->done = true;
    q.cond.notify_all();
    return true;
}

} // namespace

bool IsGuiThread()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    // Before a QCoreApplication exists, the main thread is the one whose thread id equals the
    // process id.
    return syscall(SYS_gettid) == getpid();
}

void Synchronize(const std::function<void()> &call)
{
    Synchronize(call, nullptr, nullptr);
}

void Synchronize(const std::function<void()> &call, const std::function<bool()> &pending,
                 const std::function<void()> &meanwhile)
{
    // On the GUI thread, or with no application and so no event loop, the call runs at once in the
    // caller.
    if (IsGuiThread() || !QCoreApplication::instance()) {
        call();
        return;
    }
    TSyncQueue &q = Queue();
    auto c = std::make_shared<TQueuedCall>();
    c->call = call;
    std::unique_lock lock(q.mutex);
    q.calls.push_back(c);
    // Wakes a GUI thread sleeping in GuiWait, so it runs the call without going back to the event
    // loop.
    q.cond.notify_all();
    lock.unlock();
    // Runs the queue from the event loop when the GUI thread is not inside a GuiWait.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { CheckSynchronize(); }, Qt::QueuedConnection);
    lock.lock();
    for (;;) {
        // The worker wakes when its call is done or when pending() reports work of its own.
        // meanwhile() then runs unlocked and the wait resumes.
        q.cond.wait(lock, [&] { return c->done || (pending && pending()); });
        if (c->done)
            break;
        lock.unlock();
        meanwhile();
        lock.lock();
    }
    lock.unlock();
    // An exception from the call is rethrown here, in the thread that asked for the call.
    if (c->error)
        std::rethrow_exception(c->error);
}

int CheckSynchronize()
{
    // Off the GUI thread this runs nothing and returns 0.
    if (!IsGuiThread())
        return 0;
    std::unique_lock lock(Queue().mutex);
    int n = 0;
    while (RunOne(lock))
        ++n;
    return n;
}

bool GuiWait(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    TSyncQueue &q = Queue();
    const bool gui = IsGuiThread();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(q.mutex);
    for (;;) {
        // Only the GUI thread drains the queue; other threads only wait for done.
        if (gui)
            while (RunOne(lock)) {
            }
        if (done())
            return true;
        // A negative timeout waits with no deadline.
        if (timeout.count() < 0) {
            q.cond.wait(lock);
        } else if (q.cond.wait_until(lock, deadline) == std::cv_status::timeout) {
            // At the deadline the queue is drained once more and done() is asked a last time, so a
            // condition met just in time still counts.
            if (gui)
                while (RunOne(lock)) {
                }
            return done();
        }
    }
}

void WakeGuiWaiters()
{
    TSyncQueue &q = Queue();
    // Taking the lock orders this wake-up after a waiter's check of its condition.
    std::lock_guard lock(q.mutex);
    q.cond.notify_all();
}

// ---------------------------------------------------------------------------------------------

void TEvent::SetEvent()
{
    {
        std::lock_guard lock(fMutex);
        fSet = true;
    }
    // Two kinds of waiter need waking: threads in WaitUntil sleep on fCond, and the GUI thread in
    // GuiWait sleeps on the queue's condition.
    fCond.notify_all();
    WakeGuiWaiters();
}

void TEvent::ResetEvent()
{
    std::lock_guard lock(fMutex);
    fSet = false;
}

bool TEvent::IsSet() const
{
    std::lock_guard lock(fMutex);
    return fSet;
}

void TEvent::WaitFor()
{
    WaitUntil([] { return false; });
}

bool TEvent::WaitFor(std::chrono::milliseconds timeout)
{
    return WaitUntil([] { return false; }, timeout);
}

bool TEvent::WaitUntil(const std::function<bool()> &stop, std::chrono::milliseconds timeout)
{
    if (IsGuiThread()) {
        // On the GUI thread the wait goes through GuiWait so that queued Synchronize calls keep
        // running. The result reports whether the event is set, not whether stop fired.
        GuiWait([&] { return IsSet() || stop(); }, timeout);
        return IsSet();
    }
    std::unique_lock lock(fMutex);
    auto ready = [&] { return fSet || stop(); };
    if (timeout.count() < 0)
        fCond.wait(lock, ready);
    else
        fCond.wait_for(lock, timeout, ready);
    return fSet;
}

void TEvent::Notify()
{
    {
        // An empty critical section orders the caller's change before a waiter's next check.
        std::lock_guard lock(fMutex);
    }
    fCond.notify_all();
    WakeGuiWaiters();
}

// ---------------------------------------------------------------------------------------------

TThread::TThread(const QString &name) : fName(name) {}

TThread::~TThread()
{
    TerminateAndWait();
}

void TThread::Start()
{
    // exchange makes a second Start do nothing.
    if (fStarted.exchange(true))
        return;
    fThread = std::thread([this] { Run(); });
}

void TThread::Terminate()
{
    fTerminated = true;
    TerminatedSet();
}

void TThread::WaitFor()
{
    if (!fStarted.load() || !fThread.joinable())
        return;
    if (fThread.get_id() == std::this_thread::get_id())
        return; // a body cannot wait for itself
    // The GUI thread keeps running queued calls until the body finishes, so a body blocked in
    // Synchronize does not hang the join below.
    if (IsGuiThread())
        GuiWait([this] { return fFinished.load(); });
    fThread.join();
}

QString TThread::FatalMessage() const
{
    std::lock_guard lock(fMessageMutex);
    return fFatalMessage;
}

void TThread::Run()
{
    // Linux keeps at most 15 characters of a thread name.
    pthread_setname_np(pthread_self(), fName.left(15).toUtf8().constData());
    QString message;
    try {
        Execute();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("unknown exception");
    }
    if (!message.isEmpty()) {
        {
            std::lock_guard lock(fMessageMutex);
            fFatalMessage = message;
        }
        WriteLog(fName + QStringLiteral(": ") + message);
    }
    // Set after the message is stored, so a GuiWait woken here already sees FatalMessage.
    fFinished = true;
    WakeGuiWaiters();
}

} // namespace threads
