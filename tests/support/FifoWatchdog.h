#pragma once
// A watchdog for reads that must not block on a FIFO: if the read under test still waits after
// the limit, the watchdog opens the FIFO for writing and closes it, which ends the blocked open
// (the read then sees an empty file), and records that it had to.
//
//   FifoWatchdog dog(fifo);
//   ... the read ...
//   EXPECT_FALSE(dog.Rescued());
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QFile>
#include <QString>

class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString &fifo, std::chrono::seconds limit = std::chrono::seconds(30))
        : fPath(QFile::encodeName(fifo)), fThread([this, limit] { Watch(limit); })
    {
    }
    ~FifoWatchdog() { Stop(); }
    FifoWatchdog(const FifoWatchdog &) = delete;
    FifoWatchdog &operator=(const FifoWatchdog &) = delete;

    // Ends the watch; whether the read had to be let go.
    bool Rescued()
    {
        Stop();
        return fRescued.load();
    }

private:
    void Stop()
    {
        {
            std::lock_guard lock(fMutex);
            fStop = true;
        }
        fCond.notify_all();
        if (fThread.joinable())
            fThread.join();
    }
    void Watch(std::chrono::seconds limit)
    {
        std::unique_lock lock(fMutex);
        if (fCond.wait_for(lock, limit, [this] { return fStop; }))
            return;
        fRescued = true;
        // Keeps opening until the reader has come and gone (it may open more than once).
        while (!fStop) {
            lock.unlock();
            const int fd = ::open(fPath.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            lock.lock();
            fCond.wait_for(lock, std::chrono::milliseconds(100), [this] { return fStop; });
        }
    }

    QByteArray fPath;
    std::mutex fMutex;
    std::condition_variable fCond;
    bool fStop = false;
    std::atomic<bool> fRescued{false};
    std::thread fThread;
};
