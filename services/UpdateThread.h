#pragma once
// The update engine's worker ("UpdateThread"): a one-slot task queue (a newer task replaces a
// waiting one) and the checks of the update lists against the disk and the update
// service. Owned by TUpdate, which joins it; see Update.h for the threads.
#include <condition_variable>
#include <mutex>

#include <QString>

#include "HttpClient.h"
#include "Threads.h"
#include "Update.h"

class TXML;

class TUpdateThread : public threads::TThread {
public:
    explicit TUpdateThread(TUpdate &owner);
    ~TUpdateThread() override;

    // GUI thread: puts the task into the slot; false when the worker has left (or is leaving)
    // its loop, so that the caller joins it and starts a new one.
    bool Offer(TThreadTask task, bool userInitiated);
    TThreadTask CurrentTaskNow() const;
    // The worker waits for work with an empty slot.
    bool Idle() const { return fIdle.load(); }

    // The checks (worker thread; public for the tests that drive them one by one).
    void CheckLocalUpdate(const QString &mode);
    void CheckOnlineUpdate(const QString &mode);
    // Adds a parsed specification to the list (taking it over when it ends there); returns
    // whether the document changed and must be written again. Null doc when it was not taken.
    bool AddSpecToList(std::unique_ptr<TXML> &doc, const QString &mode, bool isCurrent);

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    void RunTask(TThreadTask task, bool userInitiated);
    void Notify(TUpdateNotify notification);
    // The worker's own follow-up task; a waiting ttTerminate is never replaced.
    void PutTask(TThreadTask task, bool userInitiated);
    TThreadTask NextTaskNow() const;
    // Another task than ttIdle waits.
    bool TaskWaiting() const;
    bool ServerError() const;
    QString RootName(const QString &mode) const;
    http::TResponse SendHTTPRequest(http::TRequest request);
    void DownloadUpdates();
    void KeepLatestInitial();
    void DeleteSpecFile(const QString &fileName);
    QString ProductData(const QString &name) const;

    TUpdate &u;
    mutable std::mutex fSlotLock;
    std::condition_variable fSlotCond;
    TThreadTask NextTask = ttNoTask;
    bool NextTaskUserInitiated = false;
    TThreadTask CurrentTask = ttNoTask;
    bool CurrenttaskUserInitiated = false;
    bool fLeaving = false;
    std::atomic<bool> fIdle{false};
    std::atomic<TUpdateNotify> SyncUN{unNonSpecific};
    // The status of the last request sent (0 when none was answered).
    int fLastStatus = 0;
};
