#include "Update.h"

#include <algorithm>

#include "GeneralLog.h"
#include "Threads.h"
#include "UpdateThread.h"
#include "WinHelpers.h"
#include "XML.h"

TUpdate::TUpdate()
    : fVersionLocal(ProgramVersionText(QStringLiteral("1111"))), fVersionQuery(ProgramVersionText(QStringLiteral("111")))
{
}

TUpdate::~TUpdate()
{
    StopWorker();
    auto lock = LockList();
    fList.clear();
}

void TUpdate::StopWorker()
{
    Cease();
    if (ut) {
        // A check blocked in a request ends through the abort test that Terminate raises.
        ut->Terminate();
        ut->WaitFor();
        ut.reset();
    }
}

QString TUpdate::URLPrefix() const
{
    std::lock_guard lock(fTextLock);
    return fURLPrefix;
}

QString TUpdate::fDebugString() const
{
    std::lock_guard lock(fTextLock);
    return fDebugText;
}

void TUpdate::SetURLPrefix(const QString &prefix)
{
    std::lock_guard lock(fTextLock);
    fURLPrefix = prefix;
}

void TUpdate::SetDebugString(const QString &text)
{
    std::lock_guard lock(fTextLock);
    fDebugText = text;
}

int TUpdate::NotInstalledCount() const
{
    auto lock = LockList();
    return auTotalCount - auInstalledCount;
}

TDownloadProgress TUpdate::Progress() const
{
    std::lock_guard lock(fProgressLock);
    return fProgress;
}

void TUpdate::SetProgressScale(qint64 scale)
{
    fProgressScale = std::max<qint64>(scale, 1);
}

void TUpdate::StopDownload()
{
    // The flag ends the transfer from libcurl's progress callback on the worker; nothing here
    // touches the worker's transfer itself.
    fAbortDownload = true;
    // Without a worker nothing runs: none is made just to be idle.
    if (ut)
        setTask(ttIdle, false);
}

void TUpdate::CheckUpdates(bool goOnline, bool UserInitiated)
{
    setTask(goOnline ? ttCheckOnlineUpdates : ttCheckLocalUpdates, UserInitiated);
}

void TUpdate::CheckInitial()
{
    setTask(ttCheckInitialFiles, false);
}

void TUpdate::DownloadUpdates(bool, const QString &mode)
{
    setTask(mode == QLatin1String("I") ? ttDownloadInitialFiles : ttDownloadUpdates, false);
}

void TUpdate::Cease()
{
    if (fCeased.exchange(true))
        return;
    setTask(ttTerminate, false);
}

void TUpdate::setTask(TThreadTask task, bool UserInitiated)
{
    // After Cease only the terminate request itself goes through.
    if (fCeased.load() && task != ttTerminate)
        return;
    if (ut && !ut->Offer(task, UserInitiated)) {
        // The worker left its loop: join it before the next one starts.
        ut->WaitFor();
        ut.reset();
    }
    if (!ut && task != ttTerminate) {
        ut = std::make_unique<TUpdateThread>(*this);
        ut->Offer(task, UserInitiated);
        ut->Start();
    }
}

TThreadTask TUpdate::getTask() const
{
    return ut && !ut->Finished() ? ut->CurrentTaskNow() : ttNoTask;
}

bool TUpdate::WaitIdle(int timeoutMs) const
{
    return threads::GuiWait([this] { return !ut || ut->Idle() || ut->Finished(); }, std::chrono::milliseconds(timeoutMs));
}

void TUpdate::NotifyRequest(const void *owner, TUpdateNotifyMethod proc, bool addMe)
{
    std::lock_guard lock(fListenerLock);
    if (addMe) {
        fListeners.push_back({owner, std::move(proc), ++fListenerSerial});
        return;
    }
    std::erase_if(fListeners, [owner](const TListener &l) { return !owner || l.owner == owner; });
}

void TUpdate::Notify(TUpdateNotify notification)
{
    if (fCeased.load())
        return;
    std::vector<TListener> listeners;
    {
        std::lock_guard lock(fListenerLock);
        listeners = fListeners;
    }
    // Called without the lock, so that a listener may register or unregister; one that went
    // meanwhile is skipped.
    for (const TListener &l : listeners) {
        bool still = false;
        {
            std::lock_guard lock(fListenerLock);
            for (const TListener &x : fListeners)
                still = still || x.serial == l.serial;
        }
        if (still && !fCeased.load())
            l.method(notification);
    }
    if (notification == unNoSpace && !fCeased.load())
        TellNoSpace();
    if (us.load() == usClose)
        setTask(ttTerminate, false);
}
