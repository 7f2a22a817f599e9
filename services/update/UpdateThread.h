#pragma once
// The update engine's worker ("UpdateThread"): a one-slot task queue (a newer task replaces a
// waiting one) and the checks of the update lists against the disk and the update
// service. Owned by TUpdate, which joins it; see Update.h for the threads.
#include <condition_variable>
#include <mutex>

#include <sys/types.h>

#include <QString>

#include "HttpClient.h"
#include "Threads.h"
#include "Update.h"

class TXML;
namespace serverfiles {
class TFolder;
}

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
    // The running check must end: Stop was asked for (StopDownload) or the worker is told to
    // terminate.
    bool CheckStopping() const { return Terminated() || u.fAbortDownload.load(); }
    QString RootName(const QString &mode) const;
    http::TResponse SendHTTPRequest(http::TRequest request);
    // ---- The download run (UpdateDownload.cpp) ----
    void DownloadUpdates();
    // How one specification's run ended: its files all verified, some not (the run goes on), or
    // the whole run ends (a stop, a busy server, a file failing its check, an unwritable folder).
    enum class TSpecRun { Complete, Incomplete, EndRun };
    TSpecRun DownloadSpec(TXMLElement *root, TXML *doc, bool initial);
    // The local path of the list's FILE at index (among its FILEs), or empty (logged) when the
    // listed names are refused; *realFolder gets the real place of its folder as it was judged.
    // An update's FILE gets the name of its copy (LOCALFILE).
    QString LocalPath(TXMLElement *root, TXMLElement *file, int index, bool initial, QString *url, QString *realFolder) const;
    // Fetches url into the file of that name in the held folder (resuming a shorter file; a new
    // one gets mode less the umask), writing at most listedSize bytes; false when the server is
    // busy (503) or TLS failed, which ends the run.
    bool DownloadFile(const QString &url, const serverfiles::TFolder &folder, const QString &name, qint64 listedSize, mode_t mode,
                      const QString &user, const QString &password);
    // The running download must end: a task waits in the slot (ttIdle too), StopDownload was
    // called, or the worker is told to terminate.
    bool DownloadStopping() const;
    void ReportBytes(qint64 tracked);
    void SetStatus(TXMLElement *root, const QString &value);
    qint64 fLastProgressValue = -1;
    void KeepLatestInitial();
    // Writes a document of the list: its bytes are made under the list lock (the dialog reads the
    // entries under it), the file is written after the lock is let go. Throws on a failed write.
    void SaveListed(TXML &doc, TXMLElement *root);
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
