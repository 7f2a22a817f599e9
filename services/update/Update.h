#pragma once
// The update engine TUpdate: the list of known update specifications with its counters, the
// listeners, and the one worker (TUpdateThread) that runs the checks and downloads.
//
// Threads: every public operation is for the GUI thread, except where noted. The worker
// reports through notifications that reach the listeners on the GUI thread (threads::
// Synchronize: the worker waits until they ran); no notification is delivered after Cease. The
// list and its counters are read under LockList(). The engine owns the worker and its task slot:
// a worker that left its loop is joined before a new one starts, and the destructor is Cease,
// abort and join (the join keeps running the worker's queued notifications).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QHash>
#include <QString>
#include <QStringList>

class TXML;
class TXMLElement;
class TUpdateThread;
class QWidget;

// usNoService (last, after the states of the documents): no update service is set
// ("HTTPRequest" empty), so an online check asks nothing; it ends a check as a server error does.
enum TUpdateState {
    usNotSet, usNoneAvailable, usCheckComplete, usNoNewAvailable, usTerminated, usClose,
    usServerError, usServerErrorRetry, usElevationRequired, usNoService
};

enum TThreadTask {
    ttNoTask, ttTerminate, ttIdle, ttCheckLocalUpdates, ttCheckOnlineUpdates, ttDownloadUpdates,
    ttCheckInitialFiles, ttDownloadInitialFiles
};

enum TUpdatePrompt { upAlways, upIfUpdates, upNever };

// unNoSpace (last, after the notifications of the documents): a download could not be stored (too
// little room on its disk, or a write that failed); its part was removed. The engine tells the
// user itself (once, see TUpdate::Notify); listeners only refresh.
enum TUpdateNotify {
    unNonSpecific, unTaskChange, unListChanged, unCheckedLocal, unCheckedOnline, unUpdatesDownloaded,
    unInitialFilesOK, unInitialFilesCheckedOnline, unInitialFileCheck, unInitialFilesDownloaded,
    unProgress, unStateChanged, unDebug, unException, unNoSpace
};

using TUpdateNotifyMethod = std::function<void(TUpdateNotify notification)>;
using TStringFunction = std::function<QString(const QString &)>;

// Progress of the running download; the worker writes it, any thread reads a consistent copy.
struct TDownloadProgress {
    QString fCurrentFile;            // file name only
    qint64 fCurrentFileSize = 0, fCurrentProgress = 0;
    int fCurrentFileIndex = 0, fCurrentFileCount = 0;
    qint64 fCurrentFilesSize = 0, fCurrentProgressComplete = 0;
};

// One known specification: its description (the entry's text) and its parsed document.
struct TUpdateEntry {
    QString text;
    std::unique_ptr<TXML> doc;
    TXMLElement *root = nullptr;
};

class TUpdate {
public:
    TUpdate();
    ~TUpdate();
    TUpdate(const TUpdate &) = delete;
    TUpdate &operator=(const TUpdate &) = delete;

    // ---- Set by the owner before the first task ----
    // The folder of the update lists and downloads (a disk path).
    QString fDownloadFolder;
    // Folders below which the engine may delete what a specification names (besides the
    // download folder): the base and the common data folder.
    QStringList fAllowedFolders;
    TStringFunction fExpandPath;
    bool fDebug = false;
    // The product data: "HTTPRequest" (the service's query page) and "pn" (the product code).
    QStringList fProductData;
    // The program's version texts: four parts for the local check, three for the query.
    QString fVersionLocal;
    QString fVersionQuery;

    // ---- Results, read on the GUI thread (the worker writes them before it notifies) ----
    std::atomic<TUpdateState> us{usNotSet};
    QString URLPrefix() const;
    QString fDebugString() const;

    // ---- The list ----
    std::unique_lock<std::recursive_mutex> LockList() const { return std::unique_lock(fListLock); }
    // Under LockList().
    const std::vector<TUpdateEntry> &fAvailableUpdates() const { return fList; }
    int auTotalCount = 0;
    int auDownloadedCount = 0;
    int auInstalledCount = 0;
    // Updates not installed yet (takes the lock).
    int NotInstalledCount() const;

    // ---- Operations ----
    void CheckUpdates(bool goOnline, bool UserInitiated);
    void CheckInitial();
    void DownloadUpdates(bool UserInitiated, const QString &mode);
    // No further notifications; the worker is asked to end.
    void Cease();
    bool Ceased() const { return fCeased.load(); }
    void setTask(TThreadTask task, bool UserInitiated);
    TThreadTask getTask() const;
    // Adds (addMe) or removes the listener registered under owner; a null owner with addMe
    // false removes every listener. A listener removed during a delivery is not called again.
    void NotifyRequest(const void *owner, TUpdateNotifyMethod proc, bool addMe);
    // Calls the listeners (GUI thread), unless ceased.
    void Notify(TUpdateNotify notification);

    // ---- Room on the disk ----
    // A file is fetched only while its missing bytes and this much more are free on the disk of
    // its folder, and a running download stops when the room left falls below half of it: what
    // the program downloads never fills a disk.
    static constexpr qint64 kDiskMargin = 32LL * 1024 * 1024;
    // The free bytes on the disk of a folder; unset: the system's answer. Tests set their own.
    std::function<qint64(const QString &folder)> fFreeSpace;

    // ---- Lists not downloaded (under LockList()) ----
    // Why the last download run did not download the list of that file (its FILENAME), in words
    // for the user; empty when it did, or none ran.
    QString HeldBackReason(const QString &listFile) const { return fHeldBack.value(listFile); }

    // ---- Download progress and stopping (any thread) ----
    TDownloadProgress Progress() const;
    // unProgress is sent when the bytes of the current file divided by the scale change; values
    // below 1 become 1.
    void SetProgressScale(qint64 scale);
    qint64 ProgressScale() const { return fProgressScale.load(); }
    // GUI thread: ends a running download (the partial file is kept for a resume) and leaves the
    // worker idle.
    void StopDownload();

    // ---- Installation (GUI thread) ----
    // Starts the updater for the downloaded specifications; aForm is the update dialog (parent of
    // its boxes) or null. Returns whether the updater was started (also kept in fCloseRequested).
    bool InstallUpdates(TUpdatePrompt prompt, bool restart, QWidget *aForm = nullptr);
    std::atomic<bool> fCloseRequested{false};
    // The boxes InstallUpdates shows (text with %1.. for args, caption, button-set code, the
    // dialog or null); returns the modal result. Unset: the program's message box.
    std::function<int(const QString &, const QString &, int, QWidget *, const QStringList &)> fMessage;
    // The updater: "PlendoUpdate" beside the program file, or $PLENDO_TEST_UPDATER in tests.
    static QString UpdaterPath();
    // The failed-start texts (caption "Cannot run update program"): a start that did not
    // happen, and updates that need an administrator's rights.
    static const QString kFailedStartText;
    static const QString kRefusedStartText;
    // Updates not installed because some listed update is not downloaded (caption "Updates held
    // back"; %1: the lists not downloaded and why, one a line), and a download that could not be
    // stored (caption "Update not downloaded"; %1 the update, %2 why, %3 the folder).
    static const QString kHeldBackText;
    static const QString kNoSpaceText;

    // Waits (running queued notifications) until the worker has nothing to do or has left;
    // for tests and orderly stops.
    bool WaitIdle(int timeoutMs) const;

private:
    friend class TUpdateThread;
    void SetURLPrefix(const QString &prefix);
    void SetDebugString(const QString &text);
    void StopWorker();
    int Ask(const QString &text, const QString &caption, int buttons, QWidget *aForm, const QStringList &args);
    // Worker: the progress fields, under their lock.
    template <typename F>
    void EditProgress(F &&edit)
    {
        std::lock_guard lock(fProgressLock);
        edit(fProgress);
    }
    // Set by StopDownload, cleared when the worker takes its next task.
    std::atomic<bool> fAbortDownload{false};
    // The user was told of a download that could not be stored; again only after a run in which
    // every download found its room.
    std::atomic<bool> fSpaceTold{false};
    void TellNoSpace();

    mutable std::recursive_mutex fListLock;
    std::vector<TUpdateEntry> fList;
    QHash<QString, QString> fHeldBack;
    // The online check's records whose list could not be fetched (by the list's file name), with
    // the number of the failure: the next check asks for them after the others. The workers use
    // it one after the other, never two at once.
    QHash<QString, quint64> fFailedRecords;
    quint64 fFailures = 0;

    mutable std::mutex fListenerLock;
    struct TListener {
        const void *owner;
        TUpdateNotifyMethod method;
        quint64 serial;
    };
    std::vector<TListener> fListeners;
    quint64 fListenerSerial = 0;

    mutable std::mutex fTextLock;
    QString fURLPrefix;
    QString fDebugText;
    QStringList fNoSpaceArgs;

    mutable std::mutex fProgressLock;
    TDownloadProgress fProgress;
    std::atomic<qint64> fProgressScale{1};

    std::atomic<bool> fCeased{false};
    std::unique_ptr<TUpdateThread> ut;
};
