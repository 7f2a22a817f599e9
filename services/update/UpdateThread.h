#pragma once
// The update engine's worker ("UpdateThread"): a one-slot task queue (a newer task replaces a
// waiting one) and the checks of the update lists against the disk and the update
// service. Owned by TUpdate, which joins it; see Update.h for the threads.
#include <condition_variable>
#include <mutex>

#include <sys/types.h>

#include <QSet>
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
    // How one specification's run ended: its files all verified, some not (the list was skipped,
    // and the run goes on with the others), or the whole run ends (a stop, a new task, an
    // unwritable folder).
    enum class TSpecRun { Complete, Incomplete, EndRun };
    TSpecRun DownloadSpec(TXMLElement *root, TXML *doc, bool initial);
    // The local path of the list's FILE at index (among its FILEs), or empty (logged) when the
    // listed names are refused; *realFolder gets the real place of its folder as it was judged.
    // An update's FILE gets the name of its copy (LOCALFILE).
    QString LocalPath(TXMLElement *root, TXMLElement *file, int index, bool initial, QString *url, QString *realFolder) const;
    // How one fetch ended: Done (what came is checked next; an error answer left nothing), a fault
    // of the server or the connection that another run may not meet (503, TLS, a time-out), a
    // file that could not be stored (too little room, a failed write: the part is removed), or a
    // stop.
    struct TFetch {
        enum TKind { Done, ServerFault, NoSpace, Stopped } kind = Done;
        int status = 0; // the HTTP status of the answer, 0 without one
        QString why;    // for the user, when it is no Done
    };
    // Fetches url into the file of that name in the held folder (resuming a shorter file; a new
    // one gets mode less the umask), writing at most listedSize bytes and stopping before the
    // disk fills.
    TFetch DownloadFile(const QString &url, const serverfiles::TFolder &folder, const QString &name, qint64 listedSize, mode_t mode,
                        const QString &user, const QString &password);
    // The bytes free on the disk of the held folder (TUpdate::fFreeSpace when set).
    qint64 FreeSpace(const serverfiles::TFolder &folder) const;
    // A download of the list with that description could not be stored: the user is told once.
    void NoSpace(const QString &description, const QString &why, const QString &folder);
    // What the run found, for its end: a list skipped for the server's fault, one for the disk.
    bool fRunServerFault = false;
    bool fRunNoSpace = false;
    // The running download must end: a task waits in the slot (ttIdle too), StopDownload was
    // called, or the worker is told to terminate.
    bool DownloadStopping() const;
    void ReportBytes(qint64 tracked);
    void SetStatus(TXMLElement *root, const QString &value);
    qint64 fLastProgressValue = -1;
    void KeepLatestInitial();
    // Removes the copies in the download folder that no list of the folder names any more (their
    // list withdrawn or gone), each with a log line. Only files of the copies' own shape, of one
    // name (no link) and in that folder are ever removed.
    void RemoveUnlistedCopies();
    // Copies named by the lists of the folder that the local check read but did not take (made
    // for another version, or of another kind); valid while fListsRead.
    QSet<QString> fOtherListsCopies;
    bool fListsRead = false;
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
