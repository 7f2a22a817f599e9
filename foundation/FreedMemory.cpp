/*
 * Runs the allocator's trim on one background thread after a quiet span. The first ReturnSoon
 * starts that thread. Each request sets pending and moves the due time on, and the thread sleeps
 * until a due time passes with no later request. One mutex guards every field. The returner is
 * copied under the lock and called outside it, so callers never wait for a trim. At process end
 * the singleton's destructor sets stop, wakes the thread and joins it.
 */
#include "FreedMemory.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace freedmemory {

namespace {

using TClock = std::chrono::steady_clock;

// The thread starts with the first request and ends with the process.
struct TReturner {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool pending = false, stop = false;
    TClock::time_point due;
    int returns = 0;
    std::function<void()> returner = [] { malloc_trim(0); };

    ~TReturner()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void Run()
    {
        std::unique_lock lock(mutex);
        while (!stop) {
            if (!pending) {
                wake.wait(lock);
                continue;
            }
            // A new request or a spurious wake returns no_timeout; the loop then starts over
            // against the current due time, so the trim runs only after a full quiet span.
            if (wake.wait_until(lock, due) != std::cv_status::timeout || TClock::now() < due)
                continue; // a later request moved the time on, or the wait ended early
            pending = false;
            const std::function<void()> give = returner;
            lock.unlock();
            if (give)
                give();
            lock.lock();
            // Counted even when no returner is set.
            ++returns;
        }
    }
};

TReturner &Instance()
{
    static TReturner r;
    return r;
}

} // namespace

void ReturnSoon(std::chrono::milliseconds after)
{
    TReturner &r = Instance();
    {
        std::lock_guard lock(r.mutex);
        r.pending = true;
        r.due = TClock::now() + after;
        if (!r.thread.joinable())
            r.thread = std::thread([&r] { r.Run(); });
    }
    r.wake.notify_all();
}

int Returns()
{
    TReturner &r = Instance();
    std::lock_guard lock(r.mutex);
    return r.returns;
}

void SetReturner(std::function<void()> returner)
{
    TReturner &r = Instance();
    std::lock_guard lock(r.mutex);
    r.returner = std::move(returner);
}

} // namespace freedmemory
