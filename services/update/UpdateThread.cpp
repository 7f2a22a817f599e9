#include "UpdateThread.h"

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringTokenizer>

#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "ServerFiles.h"
#include "UpdateForm.h"
#include "UpdateSpec.h"
#include "XML.h"

using namespace updatespec;

namespace {

// What one online check takes from the service: a reply's records beyond the first of them are
// not taken, and the new lists of one check stop at a count, at the reply cap in bytes and at the
// elements one list may hold, together; the lists that could not be fetched stop at a count of
// their own (and at twice the reply time limit spent on them). A service lists some dozen
// updates; what it lists beyond these bounds waits for the next check.
constexpr int kMaxQueryRecords = 10000;
constexpr int kMaxNewLists = 64;
constexpr int kMaxFailedLists = 64;

// The length in characters of the text a reply becomes, counted on its UTF-8 bytes: a reply of
// megabytes is not turned into text just for its length.
qsizetype TextLength(const QByteArray &utf8)
{
    qsizetype n = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        // A lead byte or a single one; a character of four bytes takes two.
        n += (b & 0xC0) != 0x80 ? 1 : 0;
        n += b >= 0xF0 ? 1 : 0;
    }
    return n;
}

bool InRange(int status)
{
    return status >= 200 && status <= 250;
}

bool Installed(TXMLElement *root)
{
    TXMLElement *status = root->FirstElement(QStringLiteral("STATUS"));
    return status && status->GetAttribute(QStringLiteral("INSTALLED")) == QLatin1String("Y");
}

bool Downloaded(TXMLElement *root)
{
    TXMLElement *status = root->FirstElement(QStringLiteral("STATUS"));
    return status && status->GetAttribute(QStringLiteral("DOWNLOADED")) == QLatin1String("Y");
}

QString Description(TXMLElement *root)
{
    TXMLElement *d = root->FirstElement(QStringLiteral("DESCRIPTION"));
    return d ? d->Value() : QString();
}

// A query item as the service reads it: one with a blank, a control character, a double quote
// or "&" goes in double quotes, inner ones doubled.
QString QuoteItem(const QString &item)
{
    bool quote = false;
    for (const QChar c : item)
        quote = quote || c == u' ' || c == u'"' || c == u'&' || c.unicode() < 0x20 || c.unicode() == 0x7F;
    return quote ? u'"' + QString(item).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"' : item;
}

QString LastPart(const QString &url)
{
    const qsizetype cut = std::max({url.lastIndexOf(u'/'), url.lastIndexOf(u'\\'), url.lastIndexOf(u':')});
    return url.mid(cut + 1);
}

// The program's path macros in a value from a specification, then an absolute path.
QString ExpandAbsolute(const QString &value, const TStringFunction &expand)
{
    QString v = QString(value).replace(u'/', u'\\');
    if (v.isEmpty())
        return v;
    v = expand(v);
    const QString disk = QString(v).replace(u'\\', u'/');
    return QFileInfo(disk).isAbsolute() ? v : QFileInfo(disk).absoluteFilePath();
}

} // namespace

TUpdateThread::TUpdateThread(TUpdate &owner) : threads::TThread(QStringLiteral("UpdateThread")), u(owner) {}

TUpdateThread::~TUpdateThread()
{
    TerminateAndWait();
}

bool TUpdateThread::Offer(TThreadTask task, bool userInitiated)
{
    {
        std::lock_guard lock(fSlotLock);
        if (fLeaving)
            return false;
        NextTask = task;
        NextTaskUserInitiated = userInitiated;
        fIdle = false;
    }
    fSlotCond.notify_all();
    return true;
}

TThreadTask TUpdateThread::CurrentTaskNow() const
{
    std::lock_guard lock(fSlotLock);
    return CurrentTask;
}

TThreadTask TUpdateThread::NextTaskNow() const
{
    std::lock_guard lock(fSlotLock);
    return NextTask;
}

bool TUpdateThread::TaskWaiting() const
{
    const TThreadTask next = NextTaskNow();
    return next != ttNoTask && next != ttIdle;
}

void TUpdateThread::PutTask(TThreadTask task, bool userInitiated)
{
    std::lock_guard lock(fSlotLock);
    if (NextTask == ttTerminate)
        return;
    NextTask = task;
    NextTaskUserInitiated = userInitiated;
}

void TUpdateThread::TerminatedSet()
{
    {
        std::lock_guard lock(fSlotLock);
    }
    fSlotCond.notify_all();
}

bool TUpdateThread::ServerError() const
{
    const TUpdateState s = u.us.load();
    return s == usServerError || s == usServerErrorRetry || s == usNoService;
}

void TUpdateThread::Notify(TUpdateNotify notification)
{
    if (u.Ceased())
        return;
    SyncUN = notification;
    try {
        threads::Synchronize([this, notification] { u.Notify(notification); });
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("UpdateNotify exception: ") + QString::fromUtf8(e.what()));
    }
}

void TUpdateThread::Execute()
{
    for (;;) {
        TThreadTask task;
        bool userInitiated;
        {
            std::unique_lock lock(fSlotLock);
            if (Terminated())
                break;
            if (NextTask == ttNoTask) {
                if (CurrentTask != ttNoTask) {
                    CurrentTask = ttNoTask;
                    CurrenttaskUserInitiated = false;
                    lock.unlock();
                    Notify(unTaskChange);
                    continue;
                }
                fIdle = true;
                lock.unlock();
                threads::WakeGuiWaiters();
                lock.lock();
                // Every new task and the terminate notify: no time-out, so a program at rest sleeps.
                fSlotCond.wait(lock, [this] { return NextTask != ttNoTask || Terminated(); });
                continue;
            }
            task = CurrentTask = NextTask;
            userInitiated = CurrenttaskUserInitiated = NextTaskUserInitiated;
            NextTask = ttNoTask;
            NextTaskUserInitiated = false;
            // A stop asked for before this task took the slot has ended the download it meant.
            u.fAbortDownload = false;
        }
        Notify(unTaskChange);
        if (task == ttTerminate) {
            std::lock_guard lock(fSlotLock);
            // A task queued while the listeners heard of the end wins over it.
            if (NextTask != ttNoTask && NextTask != ttTerminate && !u.Ceased())
                continue;
            break;
        }
        RunTask(task, userInitiated);
    }
    // From here on nothing waits for the GUI thread: the owner may join at once.
    {
        std::lock_guard lock(fSlotLock);
        u.us = usTerminated;
        fLeaving = true;
    }
    threads::WakeGuiWaiters();
}

void TUpdateThread::RunTask(TThreadTask task, bool userInitiated)
{
    switch (task) {
    case ttCheckLocalUpdates:
        try {
            CheckLocalUpdate(QStringLiteral("U"));
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("CheckLocalUpdate exception: ") + QString::fromUtf8(e.what()));
        }
        if (NextTaskNow() != ttTerminate)
            Notify(unCheckedLocal);
        break;
    case ttCheckOnlineUpdates: {
        try {
            CheckLocalUpdate(QStringLiteral("U"));
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("CheckLocalUpdate exception: ") + QString::fromUtf8(e.what()));
        }
        try {
            CheckOnlineUpdate(QStringLiteral("U"));
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("CheckOnlineUpdate exception: ") + QString::fromUtf8(e.what()));
            PutTask(ttIdle, false);
        }
        const TThreadTask next = NextTaskNow();
        if (next != ttTerminate && next != ttIdle && !ServerError() && !Terminated())
            Notify(unCheckedOnline);
        break;
    }
    case ttDownloadUpdates: {
        const TUpdateState s = u.us.load();
        if (s == usNoneAvailable || s == usNoNewAvailable) {
            PutTask(ttIdle, false);
        } else if (s == usCheckComplete) {
            DownloadUpdates();
            try {
                CheckLocalUpdate(QStringLiteral("U"));
            } catch (const std::exception &e) {
                WriteLog(QStringLiteral("CheckLocalUpdate exception: ") + QString::fromUtf8(e.what()));
            }
            if (NextTaskNow() == ttNoTask && !ServerError() && u.us.load() != usElevationRequired)
                Notify(unUpdatesDownloaded);
        } else {
            // No completed check yet: check first; the download is asked for again afterwards.
            PutTask(ttCheckOnlineUpdates, userInitiated);
        }
        break;
    }
    case ttCheckInitialFiles:
        try {
            Notify(unProgress);
            if (CheckInitialIfComplete(u.fDownloadFolder, u.fExpandPath)) {
                Notify(unInitialFilesOK);
            } else {
                CheckOnlineUpdate(QStringLiteral("I"));
                if (CheckInitialIfComplete(u.fDownloadFolder, u.fExpandPath)) {
                    Notify(unInitialFilesOK);
                    PutTask(ttTerminate, false);
                }
            }
            const TThreadTask next = NextTaskNow();
            if (next != ttTerminate && next != ttIdle && !ServerError())
                Notify(unInitialFilesCheckedOnline);
        } catch (const std::exception &e) {
            PutTask(ttIdle, false);
            u.SetDebugString(QString::fromUtf8(e.what()));
            Notify(unException);
        }
        break;
    case ttDownloadInitialFiles:
        try {
            DownloadUpdates();
            if (NextTaskNow() == ttNoTask && !ServerError())
                Notify(unInitialFilesDownloaded);
        } catch (const std::exception &e) {
            u.SetDebugString(QString::fromUtf8(e.what()));
            Notify(unException);
        }
        PutTask(ttTerminate, false);
        break;
    default:
        break;
    }
}

QString TUpdateThread::ProductData(const QString &name) const
{
    for (const QString &line : u.fProductData) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

QString TUpdateThread::RootName(const QString &mode) const
{
    const TThreadTask task = CurrentTaskNow();
    const bool initial = mode == QLatin1String("I") || task == ttCheckInitialFiles || task == ttDownloadInitialFiles;
    return initial ? kInstallRoot : kUpdateRoot;
}

void TUpdateThread::DeleteSpecFile(const QString &fileName)
{
    const QString inside = InsideFolders(fileName, {u.fDownloadFolder});
    if (inside.isEmpty()) {
        WriteLog(QStringLiteral("Update: not deleted (outside the download folder): ") + fileName);
        return;
    }
    QFile::remove(inside);
}

// ---- The list -------------------------------------------------------------------------------

bool TUpdateThread::AddSpecToList(std::unique_ptr<TXML> &doc, const QString &mode, bool isCurrent)
{
    TXMLElement *root = SpecRoot(*doc, RootName(mode));
    if (!root)
        return false;
    bool changed = false;
    const QString date = root->GetAttribute(QStringLiteral("DATE"));
    const QString description = Description(root);
    // The document is not in the list yet: what it alone decides (deletions, whether its files are
    // in place, which may mean hashing large files) runs without the list's lock, which the
    // dialog takes to draw.
    {
        // Files to remove at once: only below the folders the program's downloads may touch.
        QStringList allowed = u.fAllowedFolders;
        allowed.append(u.fDownloadFolder);
        for (TXMLElement *del = root->FirstElement(QStringLiteral("DELETE-IMMEDIATELY")); del;) {
            TXMLElement *next = root->NextElement(del);
            const QString raw = del->GetAttribute(QStringLiteral("DESTINATION"));
            if (!raw.isEmpty()) {
                const QString expanded = u.fExpandPath ? ExpandAbsolute(raw, u.fExpandPath) : raw;
                const QString inside = raw.split(QRegularExpression(QStringLiteral("[/\\\\]"))).contains(QLatin1String(".."))
                                           ? QString()
                                           : InsideFolders(expanded, allowed);
                if (inside.isEmpty())
                    WriteLog(QStringLiteral("Update: DELETE-IMMEDIATELY refused (outside the program's folders): ") + http::LogText(raw));
                else if (QFileInfo(inside).isFile())
                    QFile::remove(inside);
            }
            root->DeleteElement(del);
            changed = true;
            del = next;
        }

        if (!Installed(root)) {
            bool installed = true;
            for (TXMLElement *file = root->FirstElement(QStringLiteral("FILE")); file && installed; file = root->NextElement(file)) {
                const QFileInfo info(ResolveDiskPath(file->GetAttribute(QStringLiteral("DESTINATION"))));
                if (!info.isFile()) {
                    installed = false;
                    break;
                }
                bool same = info.size() == file->GetAttribute(QStringLiteral("FILESIZE")).toLongLong();
                if (same) {
                    // A stop ends the hash (the check is abandoned then). A destination in the
                    // updates folder is read as every file there is (no link, no special file).
                    const auto stop = [this] { return Terminated(); };
                    const QString md5 = InsideFolders(info.filePath(), {u.fDownloadFolder}).isEmpty() ? FileMD5(info.filePath(), stop)
                                                                                                       : StoredFileMD5(info.filePath(), stop);
                    same = !md5.isEmpty() && md5.compare(file->GetAttribute(QStringLiteral("MD5")), Qt::CaseInsensitive) == 0;
                }
                if (!same && mode == QLatin1String("U"))
                    same = info.lastModified() >= FileDate(file->GetAttribute(QStringLiteral("DATE")));
                installed = same;
            }
            if (installed) {
                SpecStatus(root)->SetAttribute(QStringLiteral("INSTALLED"), QStringLiteral("Y"));
                changed = true;
            }
        }
    }
    {
        auto lock = u.LockList();
        auto &list = u.fList;
        int index = 0;
        while (index < int(list.size()) && list[size_t(index)].root->GetAttribute(QStringLiteral("DATE")) <= date)
            ++index;

        if (!Installed(root)) {
            const QString key = DescriptionKey(description);
            for (int i = index - 1; i >= 0; --i) {
                TUpdateEntry &older = list[size_t(i)];
                if (DescriptionKey(older.text).compare(key, Qt::CaseInsensitive) != 0 || Installed(older.root))
                    continue;
                --u.auTotalCount;
                if (Downloaded(older.root))
                    --u.auDownloadedCount;
                list.erase(list.begin() + i);
                --index;
            }
        }

        TUpdateEntry entry;
        entry.text = description;
        entry.root = root;
        entry.doc = std::move(doc);
        list.insert(list.begin() + index, std::move(entry));
        ++u.auTotalCount;
        if (Installed(root)) {
            ++u.auInstalledCount;
            ++u.auDownloadedCount;
        } else if (Downloaded(root)) {
            ++u.auDownloadedCount;
        }
        root->SetAttribute(QStringLiteral("ISCURRENT"), isCurrent ? QStringLiteral("Y") : QStringLiteral("Unknown"));

        // One file named by several specifications is fetched once for all of them. Looked up by
        // destination (the last of this list's FILEs of one destination counts): two lists of
        // tens of thousands of files must not cost their product.
        QHash<QString, TXMLElement *> byDestination;
        for (TXMLElement *file = root->FirstElement(QStringLiteral("FILE")); file; file = root->NextElement(file))
            byDestination.insert(file->GetAttribute(QStringLiteral("DESTINATION")), file);
        for (int i = 0; i < index && !byDestination.isEmpty(); ++i) {
            TXMLElement *other = list[size_t(i)].root;
            for (TXMLElement *f = other->FirstElement(QStringLiteral("FILE")); f; f = other->NextElement(f))
                if (TXMLElement *file = byDestination.value(f->GetAttribute(QStringLiteral("DESTINATION"))))
                    f->Attributes() = file->Attributes();
        }
    }
    Notify(unListChanged);
    return changed;
}

void TUpdateThread::CheckLocalUpdate(const QString &mode)
{
    {
        auto lock = u.LockList();
        u.fList.clear();
        u.auTotalCount = u.auDownloadedCount = u.auInstalledCount = 0;
    }
    Notify(unListChanged);
    const QString version = u.fVersionLocal;
    QDir dir(u.fDownloadFolder);
    const QStringList names = dir.entryList({QStringLiteral("*.upd")}, QDir::Files, QDir::Unsorted);
    fOtherListsCopies.clear();
    fListsRead = false;
    for (const QString &name : names) {
        if (Terminated())
            return;
        // A link is no list of the engine's, whatever it leads to; and what a file that is not a
        // list holds stays out of the log.
        QString why;
        std::unique_ptr<TXML> doc = LoadSpecFile(dir.filePath(name), &why);
        if (!doc) {
            WriteLog(QStringLiteral("CheckLocalUpdate: skipped (") + why + QStringLiteral("): ") + http::LogText(name));
            continue;
        }
        TXMLElement *root = SpecRoot(*doc, RootName(mode));
        if (!root) {
            // A list of the other kind keeps what it names.
            for (TXMLElement *other : doc->Elements()) {
                other->SetAttribute(QStringLiteral("FILENAME"), dir.filePath(name));
                for (const QString &copy : CopyNames(other))
                    fOtherListsCopies.insert(copy);
            }
            continue;
        }
        root->SetAttribute(QStringLiteral("FILENAME"), dir.filePath(name));
        const QString specVersion = root->GetAttribute(QStringLiteral("VERSION")).section(u' ', 0, 0, QString::SectionSkipEmpty);
        if (CompareVersionText(version, specVersion, 1) > 0) {
            for (const QString &copy : CopyNames(root))
                fOtherListsCopies.insert(copy);
            continue;
        }
        TXML *kept = doc.get();
        if (AddSpecToList(doc, mode, false)) {
            try {
                SaveListed(*kept, root);
            } catch (const std::exception &e) {
                WriteLog(QStringLiteral("CheckLocalUpdate: not saved: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    fListsRead = true;
    RemoveUnlistedCopies();
}

void TUpdateThread::RemoveUnlistedCopies()
{
    // Only after a local check that read the whole folder: a list it did not get to still names
    // its copies. The initial content's tasks hold other lists.
    const TThreadTask task = CurrentTaskNow();
    if (!fListsRead || Terminated() || task == ttCheckInitialFiles || task == ttDownloadInitialFiles)
        return;
    QSet<QString> named = fOtherListsCopies;
    {
        auto lock = u.LockList();
        for (const TUpdateEntry &e : u.fList)
            for (const QString &copy : CopyNames(e.root))
                named.insert(copy);
    }
    serverfiles::TFolder dir;
    if (dir.Open(u.fDownloadFolder, RealFolder(u.fDownloadFolder)) != serverfiles::TFolder::TOpen::Held)
        return;
    const QStringList entries = QDir(u.fDownloadFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : entries) {
        if (!CopyNameShape(name) || named.contains(name))
            continue;
        if (dir.RemoveOwnFile(name))
            WriteLog(QStringLiteral("Update: removed a downloaded file that no update list names any more: ") + http::LogText(name));
    }
}

// ---- The online check -----------------------------------------------------------------------

http::TResponse TUpdateThread::SendHTTPRequest(http::TRequest request)
{
    // Stop in the dialog ends a running check as it ends a download.
    request.abort = [this] { return CheckStopping(); };
    http::TResponse r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = http::Perform(request);
        if (r.answered) {
            if (LoggingOn())
                WriteLog(QString::asprintf("HTTP Response %d (%s) (%d)", r.status, qPrintable(http::LogText(r.statusText)),
                                           int(TextLength(r.body))));
            break;
        }
        WriteLog(QStringLiteral("HTTP failure: ") + http::LogText(r.error) + QStringLiteral(" (") + http::LogAddress(request.url) + u')');
        // Only a request that did not get through is sent again: a refusal, a redirect loop, a
        // reply past its cap or a certificate that failed would only come back the same.
        if (!r.sendFailed || CheckStopping())
            break;
    }
    if (r.credentialsWithheld)
        WriteLog(QStringLiteral("HTTP: a user name and password go only over https; not sent to ") + http::LogAddress(request.url));
    fLastStatus = r.answered ? r.status : 0;
    return r;
}

void TUpdateThread::CheckOnlineUpdate(const QString &mode)
{
    const QString base = ProductData(QStringLiteral("HTTPRequest")).trimmed();
    const QStringList query{QStringLiteral("vr=") + u.fVersionQuery, QStringLiteral("pn=") + ProductData(QStringLiteral("pn")),
                            QStringLiteral("fn=") + mode};
    fLastStatus = 0;
    const bool initial = mode == QLatin1String("I");
    const auto finish = [&] {
        if (Terminated())
            return;
        if (u.fAbortDownload.load()) {
            // Stopped by the user: no server fault, and the state stays as it was.
            WriteLog(QStringLiteral("CheckOnlineUpdate: stopped"));
            Notify(unStateChanged);
            return;
        }
        if (InRange(fLastStatus)) {
            if (u.us.load() == usNotSet)
                u.us = usCheckComplete;
        } else {
            u.us = CurrenttaskUserInitiated ? usServerError : usServerErrorRetry;
        }
        Notify(unStateChanged);
        if (initial)
            KeepLatestInitial();
    };

    if (base.isEmpty()) {
        // Nothing to ask: no request goes out, and the check ends as failed.
        WriteLog(QStringLiteral("CheckOnlineUpdate: no update service is set (HTTPRequest); nothing is asked"));
        if (!Terminated()) {
            u.us = usNoService;
            Notify(unStateChanged);
        }
        return;
    }
    // Probe: is the service there at all?
    http::TRequest probe;
    probe.url = base + QStringLiteral("?probe=Y");
    SendHTTPRequest(probe);
    if (!InRange(fLastStatus))
        return finish();
    if (TaskWaiting()) {
        WriteLog(QStringLiteral("CheckOnlineUpdate failed: [") + QString::number(fLastStatus) + QStringLiteral("] ") + http::LogAddress(base));
        return finish();
    }

    QStringList items;
    for (const QString &item : query)
        items.append(QuoteItem(item));
    http::TRequest ask;
    ask.url = base + u'?' + items.join(u'&');
    if (LoggingOn())
        WriteLog(QStringLiteral("CheckOnlineUpdate> ") + http::LogAddress(ask.url));
    if (u.fDebug) {
        u.SetDebugString(http::LogAddress(ask.url));
        Notify(unDebug);
    }
    const http::TResponse answer = SendHTTPRequest(ask);
    if (TaskWaiting() || !InRange(fLastStatus))
        return finish();

    QString text = QString::fromUtf8(answer.body);
    text.replace(QRegularExpression(QStringLiteral("<BR/?>"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("\n"));
    // Its first line and size only: a reply may be long, and its line breaks are not the log's.
    if (LoggingOn())
        WriteLog(QStringLiteral("CheckOnlineUpdate< ") + http::LogReply(answer.body));
    // Line by line, keeping only the records (four fields or more) and the first line: a reply
    // of many short lines must not become as many strings. A line of one field is never fetched.
    QStringList lines;
    QString firstLine;
    bool anyLine = false;
    bool recordsCut = false;
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u'<') || line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype fields = line.count(u'!') + 1;
        if (fields == 2 || fields == 3)
            continue;
        if (!anyLine)
            firstLine = line.toString();
        anyLine = true;
        if (fields >= 4 && lines.size() == kMaxQueryRecords) {
            WriteLog(QStringLiteral("CheckOnlineUpdate: the reply holds more than %1 records; the rest are not taken").arg(kMaxQueryRecords));
            recordsCut = true;
            break;
        }
        if (fields >= 4)
            lines.append(line.toString());
    }

    u.us = usNotSet;
    if (!anyLine)
        u.us = usNoneAvailable;
    else if (firstLine == QLatin1String("0"))
        u.us = usServerError;
    if (u.us.load() != usNotSet)
        return finish();

    // Pass 1: what the list knows already becomes current and is not fetched again.
    int knownLists = 0;
    for (auto it = lines.begin(); it != lines.end() && !CheckStopping();) {
        const QStringList fields = it->split(u'!');
        bool known = false;
        {
            auto lock = u.LockList();
            for (TUpdateEntry &e : u.fList) {
                if (e.root->GetAttribute(QStringLiteral("DATE")) == fields[2]) {
                    e.root->SetAttribute(QStringLiteral("ISCURRENT"), QStringLiteral("Y"));
                    known = true;
                    break;
                }
            }
        }
        if (known)
            ++knownLists;
        it = known ? lines.erase(it) : it + 1;
    }

    // Pass 2: new specifications, within the bounds of one check. Records whose list could not be
    // fetched at an earlier check come after the others (the one that failed longest ago first):
    // lists that keep failing never stand for long before those that would come.
    const QDir folder(u.fDownloadFolder);
    if (!u.fFailedRecords.isEmpty()) {
        QList<QPair<quint64, QString>> order;
        QSet<QString> listed;
        for (const QString &line : std::as_const(lines)) {
            const QStringList fields = line.split(u'!');
            const QString name = SpecFileName(fields[0], fields[1], fields[2], initial);
            listed.insert(name);
            order.append({u.fFailedRecords.value(name, 0), line});
        }
        std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        lines.clear();
        for (const auto &[failedAt, line] : std::as_const(order))
            lines.append(line);
        // What the service no longer lists is forgotten.
        if (!recordsCut)
            u.fFailedRecords.removeIf([&listed](const auto &it) { return !listed.contains(it.key()); });
    }
    int takenLists = 0;
    // Lists that could not be fetched: each is skipped. They have bounds of their own (a count,
    // and the time their requests took), so that a service of many slow or failing lists cannot
    // hold the check for long, and they take nothing from the lists that came.
    int failedLists = 0;
    int failedStatus = 0;
    qint64 failedMs = 0;
    qint64 takenBytes = 0;
    qsizetype takenElements = 0;
    bool listsWaiting = false;
    const auto waitForNextCheck = [&] {
        listsWaiting = true;
        WriteLog(QStringLiteral("CheckOnlineUpdate: %1 new update lists (%2 bytes, %3 elements) taken; the other records wait for the next check")
                     .arg(takenLists)
                     .arg(takenBytes)
                     .arg(takenElements));
    };
    for (const QString &line : std::as_const(lines)) {
        if (TaskWaiting() || CheckStopping())
            break;
        if (takenLists >= kMaxNewLists || failedLists >= kMaxFailedLists || failedMs >= 2 * http::ReplyTimeLimitMs() || takenBytes >= http::kReplyCap
            || takenElements >= kMaxListElements) {
            waitForNextCheck();
            break;
        }
        const QStringList fields = line.split(u'!');
        if (fields.size() < 4)
            continue;
        const QString name = SpecFileName(fields[0], fields[1], fields[2], initial);
        if (name.isEmpty()) {
            WriteLog(QStringLiteral("CheckOnlineUpdate: record refused (unsafe name): ") + http::LogText(line));
            continue;
        }
        const QString path = folder.filePath(name);
        // A record's address counts from the reply's, as a link from its page; what a reply that
        // came over TLS names is fetched over TLS only.
        const QString url = http::ResolveUrl(answer.effectiveUrl, fields[3]);
        if (http::SchemeOf(answer.effectiveUrl) == QLatin1String("https") && http::SchemeOf(url) != QLatin1String("https")) {
            WriteLog(QStringLiteral("CheckOnlineUpdate: record refused (not https, named by a reply over https): ") + http::LogAddress(url));
            continue;
        }
        if (LoggingOn())
            WriteLog(QStringLiteral("CheckOnlineUpdate: Get xml> ") + http::LogAddress(url));
        const auto credentials = Credentials(fields[0], fields[1], fields[2]);
        http::TRequest get;
        get.url = url;
        get.headers.append(qMakePair(QByteArray("Accept"), QByteArray("*/*")));
        get.user = credentials.first;
        get.password = credentials.second;
        // The lists of one check together stay within the cap.
        get.maxBody = http::kReplyCap - takenBytes;
        const int statusBefore = fLastStatus;
        QElapsedTimer took;
        took.start();
        const http::TResponse spec = SendHTTPRequest(get);
        if (spec.tooLarge && takenBytes > 0) {
            // Past what is left of this check's allowance: the check ends as the lists before it.
            fLastStatus = statusBefore;
            waitForNextCheck();
            break;
        }
        if (TaskWaiting() || CheckStopping())
            break;
        if (!InRange(fLastStatus)) {
            // One list that cannot be had does not keep the others from the user: it is logged and
            // skipped.
            WriteLog(QStringLiteral("CheckOnlineUpdate: list not fetched, skipped [%1]: ").arg(fLastStatus) + http::LogAddress(url));
            ++failedLists;
            failedMs += took.elapsed();
            failedStatus = fLastStatus;
            fLastStatus = statusBefore;
            u.fFailedRecords.insert(name, ++u.fFailures);
            continue;
        }
        u.fFailedRecords.remove(name);
        const qsizetype elements = ListElementCount(spec.body);
        if (elements > kMaxListElements) {
            WriteLog(QStringLiteral("CheckOnlineUpdate: list refused (more than %1 elements): ").arg(kMaxListElements) + http::LogAddress(url));
            takenBytes += spec.body.size();
            continue;
        }
        if (takenElements + elements > kMaxListElements) {
            waitForNextCheck();
            break;
        }
        ++takenLists;
        takenBytes += spec.body.size();
        takenElements += elements;
        const QString finalUrl = spec.effectiveUrl;
        const QString prefix = finalUrl.left(std::max(finalUrl.lastIndexOf(u'/'), finalUrl.lastIndexOf(u'\\')) + 1);
        u.SetURLPrefix(prefix);

        // A link under the list's name is replaced, never written through.
        if (QString why; !serverfiles::WriteWhole(path, spec.body, &why)) {
            WriteLog(QStringLiteral("CheckOnlineUpdate: not saved: ") + why);
            continue;
        }
        QString error;
        // Parsed from the bytes in hand: they were counted above and are what was written.
        std::unique_ptr<TXML> doc = LoadSpecBytes(spec.body, &error);
        TXMLElement *root = doc ? SpecRoot(*doc, RootName(mode)) : nullptr;
        if (!root) {
            WriteLog(QStringLiteral("CheckOnlineUpdate: not a specification: ") + http::LogAddress(url) + u' ' + http::LogText(error));
            QFile::remove(path);
            continue;
        }
        // Relative FILE addresses count from the list's own, as a browser takes a link; a list that
        // came over TLS names no file to be fetched in the clear (its MD5s would vouch for
        // whatever came), so such a list is not taken at all.
        const bool listOverTls = http::SchemeOf(finalUrl) == QLatin1String("https");
        QString plainFile;
        for (TXMLElement *f = root->FirstElement(QStringLiteral("FILE")); f; f = root->NextElement(f)) {
            const QString fileUrl = http::ResolveUrl(finalUrl, f->GetAttribute(QStringLiteral("URL")));
            if (listOverTls && http::SchemeOf(fileUrl) == QLatin1String("http") && plainFile.isEmpty())
                plainFile = fileUrl;
        }
        if (!plainFile.isEmpty()) {
            WriteLog(QStringLiteral("CheckOnlineUpdate: list refused (it came over https and names a file over http): ") +
                     http::LogAddress(url) + u' ' + http::LogAddress(plainFile));
            QFile::remove(path);
            continue;
        }
        root->SetAttribute(QStringLiteral("FILENAME"), path);
        SpecStatus(root);
        if (u.fExpandPath) {
            for (TXMLElement *d = root->FirstElement(QStringLiteral("DELETE")); d; d = root->NextElement(d))
                d->SetAttribute(QStringLiteral("DESTINATION"), ExpandAbsolute(d->GetAttribute(QStringLiteral("DESTINATION")), u.fExpandPath));
            for (TXMLElement *f = root->FirstElement(QStringLiteral("FILE")); f; f = root->NextElement(f)) {
                QString destination = ExpandAbsolute(f->GetAttribute(QStringLiteral("DESTINATION")), u.fExpandPath);
                if (!destination.isEmpty() && QFileInfo(ResolveDiskPath(destination)).isDir())
                    destination += QDir::separator() + LastPart(f->GetAttribute(QStringLiteral("URL")));
                f->SetAttribute(QStringLiteral("DESTINATION"), destination);
            }
            for (TXMLElement *c = root->FirstElement(QStringLiteral("COMMAND")); c; c = root->NextElement(c))
                if (!c->Value().isEmpty())
                    c->SetValue(u.fExpandPath(c->Value()));
        }
        for (TXMLElement *f = root->FirstElement(QStringLiteral("FILE")); f; f = root->NextElement(f))
            if (const QString listed = f->GetAttribute(QStringLiteral("URL")); !listed.isEmpty())
                f->SetAttribute(QStringLiteral("URL"), http::ResolveUrl(finalUrl, listed));
        try {
            TXML *kept = doc.get();
            SaveSpecFile(*kept, root);
            if (AddSpecToList(doc, mode, true))
                SaveListed(*kept, root);
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("CheckOnlineUpdate: not saved: ") + QString::fromUtf8(e.what()));
        }
    }

    // The lists that came are kept and the check completes with them, so that they are downloaded;
    // a list that did not come was logged and is asked for again at the next regular check. Only
    // when every list of the reply failed does the check end as the server's failure (retried
    // hourly when automatic).
    if (failedLists > 0 && takenLists == 0 && knownLists == 0 && !CheckStopping())
        fLastStatus = failedStatus;

    // Pass 3: what the service no longer lists goes, unless it is installed. A reply whose records
    // were not all taken does not say what it no longer lists.
    bool removed = false;
    if (!recordsCut) {
        auto lock = u.LockList();
        auto &list = u.fList;
        for (size_t i = 0; i < list.size() && !Terminated();) {
            TXMLElement *root = list[i].root;
            if (root->GetAttribute(QStringLiteral("ISCURRENT")) == QLatin1String("Y") || Installed(root)) {
                ++i;
                continue;
            }
            DeleteSpecFile(root->GetAttribute(QStringLiteral("FILENAME")));
            u.fHeldBack.remove(root->GetAttribute(QStringLiteral("FILENAME")));
            --u.auTotalCount;
            if (Downloaded(root))
                --u.auDownloadedCount;
            list.erase(list.begin() + qsizetype(i));
            removed = true;
        }
        // Not when lists wait for the next check: they may be new.
        if (u.auInstalledCount == u.auTotalCount && !listsWaiting)
            u.us = usNoNewAvailable;
    }
    if (removed) {
        Notify(unListChanged);
        // The withdrawn lists' copies go with them (an update's; the initial content has none).
        if (!initial)
            RemoveUnlistedCopies();
    }
    finish();
}

void TUpdateThread::SaveListed(TXML &doc, TXMLElement *root)
{
    QString fileName;
    QByteArray bytes;
    {
        auto lock = u.LockList();
        bytes = SpecFileBytes(doc, root, &fileName);
    }
    WriteSpecFile(fileName, bytes);
}

void TUpdateThread::KeepLatestInitial()
{
    bool removed = false;
    {
        auto lock = u.LockList();
        auto &list = u.fList;
        // The latest DATE stays; of equal dates the one added last.
        std::stable_sort(list.begin(), list.end(), [](const TUpdateEntry &a, const TUpdateEntry &b) {
            return a.root->GetAttribute(QStringLiteral("DATE")) < b.root->GetAttribute(QStringLiteral("DATE"));
        });
        while (list.size() > 1) {
            TXMLElement *root = list.front().root;
            DeleteSpecFile(root->GetAttribute(QStringLiteral("FILENAME")));
            --u.auTotalCount;
            if (Installed(root))
                --u.auInstalledCount;
            if (Installed(root) || Downloaded(root))
                --u.auDownloadedCount;
            list.erase(list.begin());
            removed = true;
        }
    }
    if (removed)
        Notify(unListChanged);
}
