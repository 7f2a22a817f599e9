// The thread kit: events, the sync-call queue and the worker base.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include "FreedMemory.h"
#include "Threads.h"

using namespace std::chrono_literals;
using threads::TEvent;
using threads::TThread;

namespace {

// A worker whose body is a lambda; it ends its thread in its own destructor, as the header asks.
class TLambdaThread : public TThread {
public:
    TLambdaThread(const QString &name, std::function<void(TLambdaThread &)> body)
        : TThread(name), fBody(std::move(body))
    {
        Start();
    }
    ~TLambdaThread() override { TerminateAndWait(); }
    TEvent wake;

protected:
    void Execute() override { fBody(*this); }
    void TerminatedSet() override { wake.Notify(); }

private:
    std::function<void(TLambdaThread &)> fBody;
};

} // namespace

TEST(Synchronize, RunsOnTheGuiThreadWhileAJoiningGuiThreadWaits)
{
    // The GUI thread joins a worker that needs three GUI calls to finish: a plain join would hang.
    QThread *gui = QThread::currentThread();
    std::atomic<int> onGui{0};
    int order = 0;
    std::vector<int> seen;
    TLambdaThread t(QStringLiteral("SyncWorker"), [&](TLambdaThread &) {
        for (int i = 0; i < 3; ++i) {
            threads::Synchronize([&, i] {
                if (QThread::currentThread() == gui)
                    ++onGui;
                seen.push_back(i);
                ++order;
            });
            // The worker only goes on once its call has run.
            if (order != i + 1)
                throw std::runtime_error("returned before the call ran");
        }
    });
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(t.FatalMessage(), QString());
    EXPECT_EQ(onGui.load(), 3);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(Synchronize, RaisesTheCallsExceptionInTheWorkerAndRunsInlineOnTheGuiThread)
{
    bool ran = false;
    threads::Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);

    std::atomic<bool> caught{false};
    TLambdaThread t(QStringLiteral("SyncThrow"), [&](TLambdaThread &) {
        try {
            threads::Synchronize([] { throw std::runtime_error("on the GUI thread"); });
        } catch (const std::runtime_error &e) {
            caught = std::string(e.what()) == "on the GUI thread";
        }
    });
    t.WaitFor();
    EXPECT_TRUE(caught.load());
}

TEST(Synchronize, EventLoopRunsQueuedCallsWhenTheGuiThreadIsNotWaiting)
{
    std::atomic<bool> ran{false};
    TLambdaThread t(QStringLiteral("SyncLoop"), [&](TLambdaThread &) { threads::Synchronize([&] { ran = true; }); });
    // Only the event loop runs it here: the posted event drains the queue.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!ran.load() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(ran.load());
    t.WaitFor();
}

TEST(Synchronize, ServesTheWorkersOwnRequestsWhileItsCallWaitsForABusyGuiThread)
{
    // The GUI thread is busy (it runs no queued call) while the worker waits in Synchronize; a
    // request the worker must serve meanwhile is served on the worker, before its call runs.
    std::atomic<bool> request{false}, callRan{false};
    std::atomic<int> served{0};
    std::atomic<bool> servedBeforeCall{false}, servedOnWorker{false};
    QThread *gui = QThread::currentThread();
    TLambdaThread t(QStringLiteral("SyncServe"), [&](TLambdaThread &) {
        threads::Synchronize([&] { callRan = true; }, [&] { return request.load(); },
                             [&] {
                                 ++served;
                                 servedOnWorker = QThread::currentThread() != gui;
                                 servedBeforeCall = !callRan.load();
                                 request = false;
                             });
    });
    request = true;
    threads::WakeGuiWaiters();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (served.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(served.load(), 1);
    EXPECT_TRUE(servedOnWorker.load());
    EXPECT_TRUE(servedBeforeCall.load());
    EXPECT_FALSE(callRan.load());
    // The GUI thread comes back: the call runs and the worker goes on.
    t.WaitFor();
    EXPECT_TRUE(callRan.load());
    EXPECT_EQ(served.load(), 1);
}

TEST(ThreadBase, CatchesEveryExceptionOfTheBodyAndNamesTheThread)
{
    std::string name;
    {
        TLambdaThread t(QStringLiteral("AVeryLongThreadNameIndeed"), [&](TLambdaThread &) {
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            name = buf;
            throw std::runtime_error("body failed");
        });
        t.WaitFor();
        EXPECT_TRUE(t.Finished());
        EXPECT_EQ(t.FatalMessage(), QStringLiteral("body failed"));
    }
    EXPECT_EQ(name, "AVeryLongThread"); // Linux keeps 15 characters

    TLambdaThread t2(QStringLiteral("Odd"), [](TLambdaThread &) { throw 42; });
    t2.WaitFor();
    EXPECT_EQ(t2.FatalMessage(), QStringLiteral("unknown exception"));
}

TEST(ThreadBase, DestructorTerminatesAndJoinsAWaitingBody)
{
    std::atomic<bool> left{false};
    {
        TLambdaThread t(QStringLiteral("Sleeper"), [&](TLambdaThread &self) {
            self.wake.WaitUntil([&] { return self.Terminated(); });
            left = true;
        });
    }
    EXPECT_TRUE(left.load());
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    TEvent e;
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.WaitFor(10ms));
    e.SetEvent();
    EXPECT_TRUE(e.WaitFor(0ms));
    EXPECT_TRUE(e.WaitFor(0ms)); // a wait does not clear it
    e.ResetEvent();
    EXPECT_FALSE(e.WaitFor(0ms));
    TEvent initially(true);
    EXPECT_TRUE(initially.IsSet());
}

TEST(Event, WakesWaitersOnOtherThreadsAndKeepsTheGuiQueueRunning)
{
    // Worker A waits on the event; worker B makes a GUI call before it sets it; the GUI thread
    // waits on a second event that A sets once woken.
    TEvent go, done;
    std::atomic<bool> guiCallRan{false};
    TLambdaThread a(QStringLiteral("WaiterA"), [&](TLambdaThread &) {
        go.WaitFor();
        done.SetEvent();
    });
    TLambdaThread b(QStringLiteral("SetterB"), [&](TLambdaThread &) {
        threads::Synchronize([&] { guiCallRan = true; });
        go.SetEvent();
    });
    EXPECT_TRUE(done.WaitFor(10s));
    EXPECT_TRUE(guiCallRan.load());
}

TEST(Event, WaitUntilEndsOnTheStopConditionWithoutTheEvent)
{
    TEvent e;
    std::atomic<bool> stop{false};
    std::atomic<int> answer{-1};
    TLambdaThread t(QStringLiteral("StopWait"), [&](TLambdaThread &) { answer = e.WaitUntil([&] { return stop.load(); }) ? 1 : 0; });
    stop = true;
    e.Notify();
    t.WaitFor();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_FALSE(e.IsSet());
}

TEST(GuiWait, TimesOutWithTheConditionsLastAnswer)
{
    EXPECT_FALSE(threads::GuiWait([] { return false; }, 20ms));
    std::atomic<bool> flag{false};
    TLambdaThread t(QStringLiteral("Flagger"), [&](TLambdaThread &) {
        flag = true;
        threads::WakeGuiWaiters();
    });
    EXPECT_TRUE(threads::GuiWait([&] { return flag.load(); }, 10s));
}

TEST(FreedMemory, GivenBackOnceAfterTheLastRequestOnAThreadOfItsOwn)
{
    std::atomic<int> calls{0};
    std::atomic<bool> onCaller{false};
    const std::thread::id caller = std::this_thread::get_id();
    freedmemory::SetReturner([&] {
        ++calls;
        onCaller = onCaller || std::this_thread::get_id() == caller;
    });
    const int before = freedmemory::Returns();
    // Requests far off, then one due now: each moves the time on, so one return serves them all.
    for (int i = 0; i < 3; ++i)
        freedmemory::ReturnSoon(std::chrono::hours(1));
    freedmemory::ReturnSoon(0ms);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (freedmemory::Returns() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(freedmemory::Returns(), before + 1);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(onCaller.load());
    freedmemory::SetReturner(nullptr);
}
