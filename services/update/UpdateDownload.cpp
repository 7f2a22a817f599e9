// The update worker's download run: every listed specification's files are fetched (resuming a
// shorter file), verified against their listed size and MD5, and the update list is marked
// downloaded when all of its files verified. An update's file lands in the download folder under
// a name of its own (LocalFileName: one per list and file), so that two lists naming files of one
// last name, or one list naming two, never share a copy or resume each other's part. A file that
// is not exactly the one listed is never kept as downloaded; nothing beyond the listed size is
// written, and a link under a download's name is never written through. The initial content is
// downloaded beside its place and put there only whole.
//
// One list's failing file (a busy server, a time-out, a file that fails its check) skips that
// list, and the run goes on with the others; the list is asked for again by a later run. A
// download asks for room on its disk first (its missing bytes and a margin) and stops before the
// disk fills; one that cannot be stored loses its part, and the user hears of it once.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>

#include "Folders.h"
#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "ServerFiles.h"
#include "SystemHelpers.h"
#include "UpdateSpec.h"
#include "UpdateThread.h"
#include "XML.h"

using namespace updatespec;

namespace {

const QByteArray kUserAgent = "Mozilla/3.0 Compatible (Plendo)";

bool IsMd5Text(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text)
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            return false;
    return true;
}

// The file of that name in the held folder is exactly the one listed (stop ends the hash, and the
// answer is then false).
bool Matches(const serverfiles::TFolder &folder, const QString &name, qint64 size, const QString &md5, const std::function<bool()> &stop)
{
    const int fd = folder.OpenForReading(name);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (file.size() != size)
        return false;
    const QString digest = FileMD5(file, stop);
    return !digest.isEmpty() && digest.compare(md5, Qt::CaseInsensitive) == 0;
}

// An update list's name ("*.upd") in the download folder.
bool ListName(const QString &path, const QString &downloadFolder)
{
    const QFileInfo info(path);
    if (!info.fileName().endsWith(QLatin1String(".upd"), Qt::CaseInsensitive))
        return false;
    const QString folder = QDir::cleanPath(info.absolutePath());
    const QString lists = QDir::cleanPath(QFileInfo(downloadFolder).absoluteFilePath());
    const QString real = QFileInfo(folder).canonicalFilePath();
    return folder == lists || (!real.isEmpty() && real == QFileInfo(lists).canonicalFilePath());
}

// The name of the initial content's file while it is being downloaded: beside it, hidden, never
// mistaken for content (a name too long for the suffix gets a digest in its place).
QString PartName(const QString &name)
{
    const QString part = u'.' + name + QStringLiteral(".part");
    if (part.toUtf8().size() <= 255)
        return part;
    return u'.' + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(32)) + QStringLiteral(".part");
}

bool IsHttpUrl(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

bool TUpdateThread::DownloadStopping() const
{
    return u.fAbortDownload.load() || Terminated() || NextTaskNow() != ttNoTask;
}

void TUpdateThread::SetStatus(TXMLElement *root, const QString &value)
{
    {
        auto lock = u.LockList();
        TXMLElement *status = SpecStatus(root);
        if (value.isEmpty())
            status->clearAttribute(QStringLiteral("DOWNLOADED"));
        else
            status->SetAttribute(QStringLiteral("DOWNLOADED"), value);
    }
    Notify(unProgress);
}

void TUpdateThread::ReportBytes(qint64 tracked)
{
    const qint64 value = tracked / u.ProgressScale();
    if (value == fLastProgressValue)
        return;
    fLastProgressValue = value;
    u.EditProgress([tracked](TDownloadProgress &p) { p.fCurrentProgress = tracked; });
    Notify(unProgress);
}

void TUpdateThread::DownloadUpdates()
{
    const bool initial = CurrentTaskNow() == ttDownloadInitialFiles;
    const QString rootName = initial ? kInstallRoot : kUpdateRoot;
    fRunServerFault = fRunNoSpace = false;
    size_t count = 0;
    {
        auto lock = u.LockList();
        count = u.fList.size();
    }
    for (size_t i = 0; i < count && !DownloadStopping(); ++i) {
        TXMLElement *root = nullptr;
        TXML *doc = nullptr;
        {
            // Only this worker changes the list's entries, so the element stays while it runs.
            auto lock = u.LockList();
            if (i >= u.fList.size())
                break;
            root = u.fList[i].root;
            doc = u.fList[i].doc.get();
            if (root->Name().compare(rootName, Qt::CaseInsensitive) != 0)
                continue;
            TXMLElement *status = SpecStatus(root);
            if (status->hasAttribute(QStringLiteral("INSTALLED")) || status->hasAttribute(QStringLiteral("DOWNLOADED")))
                continue;
        }
        if (DownloadSpec(root, doc, initial) == TSpecRun::EndRun)
            break;
    }
    if (DownloadStopping())
        return;
    // A list skipped for the server's fault is asked for again soon (hourly when automatic); the
    // others of this run are downloaded meanwhile.
    if (fRunServerFault) {
        u.us = usServerErrorRetry;
        Notify(unStateChanged);
    }
    if (!fRunNoSpace)
        u.fSpaceTold = false;
}

qint64 TUpdateThread::FreeSpace(const serverfiles::TFolder &folder) const
{
    return u.fFreeSpace ? u.fFreeSpace(folder.Path()) : folder.FreeBytes();
}

void TUpdateThread::NoSpace(const QString &description, const QString &why, const QString &folder)
{
    fRunNoSpace = true;
    WriteLog(QStringLiteral("Update: not stored, the part was removed: ") + http::LogText(why) + QStringLiteral(" (") + http::LogText(folder) + u')');
    if (u.fSpaceTold.exchange(true))
        return;
    {
        std::lock_guard lock(u.fTextLock);
        u.fNoSpaceArgs = {http::LogText(description, 80), why, QDir::toNativeSeparators(folder)};
    }
    Notify(unNoSpace);
}

TUpdateThread::TSpecRun TUpdateThread::DownloadSpec(TXMLElement *root, TXML *doc, bool initial)
{
    SetStatus(root, QStringLiteral("in progress"));
    QList<TXMLElement *> files;
    QString product, version, date, description, listFile;
    qint64 total = 0;
    {
        auto lock = u.LockList();
        for (TXMLElement *f = root->FirstElement(QStringLiteral("FILE")); f; f = root->NextElement(f)) {
            files.append(f);
            total += f->GetAttribute(QStringLiteral("FILESIZE")).toLongLong();
        }
        product = root->GetAttribute(QStringLiteral("PRODUCT"));
        version = root->GetAttribute(QStringLiteral("VERSION"));
        date = root->GetAttribute(QStringLiteral("DATE"));
        listFile = root->GetAttribute(QStringLiteral("FILENAME"));
        if (TXMLElement *d = root->FirstElement(QStringLiteral("DESCRIPTION")))
            description = d->Value();
    }
    u.EditProgress([&](TDownloadProgress &p) {
        p = TDownloadProgress();
        p.fCurrentFileCount = int(files.size());
        p.fCurrentFilesSize = total;
    });
    const auto credentials = Credentials(product, version, date);
    // The update lists' folder keeps what lands in it to its user; the initial content lands in
    // the base and common data folders, which several users may share.
    const QString updates = RealFolder(u.fDownloadFolder);
    const auto modeFor = [&updates](const QString &realFolder) -> mode_t {
        const bool inUpdates = !updates.isEmpty() && (realFolder == updates || realFolder.startsWith(updates + u'/'));
        return inUpdates ? 0600 : 0666;
    };

    // Decided per specification: a file that failed here leaves later specifications alone.
    bool allOK = true;
    // Why this list is not downloaded, for the user (the first reason found).
    QString heldBack;
    const auto holdBack = [&heldBack](const QString &why) {
        if (heldBack.isEmpty())
            heldBack = why;
    };
    TSpecRun result = TSpecRun::Complete;
    for (qsizetype index = 0; index < files.size(); ++index) {
        TXMLElement *file = files[index];
        if (DownloadStopping()) {
            result = TSpecRun::EndRun;
            break;
        }
        bool fileOK = false;
        QString url;
        QString listedMd5;
        qint64 size = 0;
        QString realFolder;
        const QString local = LocalPath(root, file, int(index), initial, &url, &realFolder);
        {
            auto lock = u.LockList();
            listedMd5 = file->GetAttribute(QStringLiteral("MD5"));
            size = file->GetAttribute(QStringLiteral("FILESIZE")).toLongLong();
        }
        // The name the user knows: an update's copy carries a digest before it.
        const QString shown = initial ? QFileInfo(local).fileName() : UrlFileName(url);
        const QString fileText = http::LogText(shown.isEmpty() ? UrlFileName(url) : shown, 80);
        u.EditProgress([&](TDownloadProgress &p) {
            ++p.fCurrentFileIndex;
            p.fCurrentFile = shown;
            p.fCurrentFileSize = size;
            p.fCurrentProgress = 0;
        });
        Notify(unProgress);
        const auto markFile = [&](bool downloaded) {
            auto lock = u.LockList();
            if (downloaded)
                file->SetAttribute(QStringLiteral("DOWNLOADED"), QStringLiteral("Y"));
            else
                file->clearAttribute(QStringLiteral("DOWNLOADED"));
        };
        // A file not taken: not downloaded, the list not complete, its share of the progress done.
        const auto refuse = [&](const QString &why) {
            markFile(false);
            allOK = false;
            holdBack(why);
            u.EditProgress([size](TDownloadProgress &p) { p.fCurrentProgressComplete += size; });
        };
        // A file that failed for the server, the connection or the disk: the list is skipped (its
        // other files wait with it, the caller leaves the loop) and the run goes on with the next
        // list.
        const auto skip = [&](const QString &why) {
            WriteLog(QStringLiteral("Update: list skipped, tried again later: ") + http::LogText(why) + u' ' + http::LogAddress(url));
            refuse(why);
        };
        if (!local.isEmpty() && !IsMd5Text(listedMd5))
            WriteLog(QStringLiteral("Update: FILE refused (no valid MD5): ") + http::LogAddress(url));
        if (local.isEmpty() || !IsMd5Text(listedMd5)) {
            // Never fetched: what cannot be verified, or would land elsewhere, is not taken.
            refuse(QStringLiteral("its file %1 cannot be taken as listed").arg(fileText));
            continue;
        }

        // The file's folder is held from its first use on, once it proved to be the one LocalPath
        // judged (a missing one once it is made): what lies below it is reached through it, so a
        // folder swapped for a link meanwhile leads nowhere else.
        const QString folder = QFileInfo(local).absolutePath();
        const QString name = QFileInfo(local).fileName();
        // An update's copy is checked again at installation, so it is written under its own name;
        // the initial content goes to its real place only whole (a part beside it meanwhile).
        const QString part = initial ? PartName(name) : name;
        serverfiles::TFolder dir;
        if (QString why; dir.Open(folder, realFolder, &why) == serverfiles::TFolder::TOpen::Refused) {
            WriteLog(QStringLiteral("Update: FILE refused (its folder is not the one checked): ") + http::LogText(why));
            refuse(QStringLiteral("its file %1 cannot be taken as listed").arg(fileText));
            continue;
        }
        const auto notPlain = [&dir](const QString &n) {
            const serverfiles::TEntry entry = dir.EntryAt(n);
            return entry == serverfiles::TEntry::Link || entry == serverfiles::TEntry::Other;
        };
        if (notPlain(name) || (part != name && notPlain(part))) {
            // Whatever it leads to is not the program's to fill, check or append to.
            WriteLog(QStringLiteral("Update: FILE refused (a link or no plain file under its name): ") + http::LogText(local));
            refuse(QStringLiteral("its file %1 cannot be taken as listed").arg(fileText));
            continue;
        }
        // A stop cuts a check short: the file stays as it is for the next run.
        const auto matches = [&](const QString &n, bool *stopped) {
            const bool same = Matches(dir, n, size, listedMd5, [this] { return DownloadStopping(); });
            *stopped = DownloadStopping();
            return same && !*stopped;
        };
        bool stopped = false;
        if (dir.EntryAt(name) == serverfiles::TEntry::File) {
            SetStatus(root, QStringLiteral("Checking"));
            if (matches(name, &stopped)) {
                markFile(true);
                fileOK = true;
                if (part != name && dir.EntryAt(part) == serverfiles::TEntry::File)
                    dir.Remove(part);
            } else if (stopped) {
                result = TSpecRun::EndRun;
                break;
            } else {
                markFile(false);
                // A shorter copy is resumed; anything else starts again. The initial content's
                // file stays until the whole new one replaces it.
                if (part == name && dir.Size(name) >= size)
                    dir.Remove(name);
            }
        }

        if (!fileOK) {
            SetStatus(root, QStringLiteral("in progress"));
            if (DownloadStopping()) {
                result = TSpecRun::EndRun;
                break;
            }
            const bool made = initial ? QDir().mkpath(folder) : folders::MakePrivateFolder(folder);
            if (!made || IsAccessDenied(folder, true)) {
                WriteLog(QStringLiteral("Update: cannot write to ") + http::LogText(folder));
                u.us = usElevationRequired;
                Notify(unStateChanged);
                result = TSpecRun::EndRun;
                break;
            }
            if (QString why; !dir.Held() && dir.Open(folder, realFolder, &why) != serverfiles::TFolder::TOpen::Held) {
                WriteLog(QStringLiteral("Update: FILE refused (its folder is not the one checked): ") + http::LogText(why));
                refuse(QStringLiteral("its file %1 cannot be taken as listed").arg(fileText));
                continue;
            }
            if (part != name && dir.EntryAt(part) == serverfiles::TEntry::File && dir.Size(part) >= size) {
                // A part as long as the file: it was whole once, unless it is wrong.
                if (dir.Size(part) == size && matches(part, &stopped) && dir.Commit(part, name)) {
                    markFile(true);
                    fileOK = true;
                } else if (!stopped) {
                    dir.Remove(part);
                }
                if (stopped) {
                    result = TSpecRun::EndRun;
                    break;
                }
            }
        }
        if (!fileOK) {
            // What lay here before this run's transfer: a short part is kept only while runs add to it.
            const qint64 partBefore = dir.EntryAt(part) == serverfiles::TEntry::File ? std::max<qint64>(dir.Size(part), 0) : 0;
            // Room for what is still to come and the margin, before a byte is asked for.
            const qint64 free = FreeSpace(dir);
            const qint64 wanted = std::max<qint64>(size - partBefore, 0) + TUpdate::kDiskMargin;
            if (free >= 0 && free < wanted) {
                dir.Remove(part);
                NoSpace(description,
                        QStringLiteral("its file %1 needs %2 and %3 more to spare, and %4 are free")
                            .arg(fileText, QLocale().formattedDataSize(size - partBefore), QLocale().formattedDataSize(TUpdate::kDiskMargin),
                                 QLocale().formattedDataSize(free)),
                        folder);
                skip(QStringLiteral("there is not enough free disk space for its file %1").arg(fileText));
                break;
            }
            const TFetch fetch = DownloadFile(url, dir, part, size, modeFor(realFolder), credentials.first, credentials.second);
            if (fetch.kind == TFetch::Stopped || DownloadStopping()) {
                // Cut short by a stop or a new task: the partial file stays for a resume.
                result = TSpecRun::EndRun;
                break;
            }
            if (fetch.kind == TFetch::NoSpace) {
                dir.Remove(part);
                NoSpace(description, fetch.why, folder);
                skip(QStringLiteral("its file %1 could not be stored: %2").arg(fileText, fetch.why));
                break;
            }
            if (fetch.kind == TFetch::ServerFault) {
                fRunServerFault = true;
                skip(QStringLiteral("its file %1: %2").arg(fileText, fetch.why));
                break;
            }
            SetStatus(root, QStringLiteral("Checking"));
            const qint64 have = dir.EntryAt(part) == serverfiles::TEntry::File ? dir.Size(part) : -1;
            if (have < 0) {
                // An error answer (a 404 above all) left nothing: this file is not taken; the
                // list's other files still are fetched.
                refuse(fetch.status > 0 ? QStringLiteral("its file %1 could not be downloaded (HTTP %2)").arg(fileText).arg(fetch.status)
                                        : QStringLiteral("its file %1 could not be downloaded").arg(fileText));
                continue;
            }
            if (have < size) {
                if (have <= partBefore) {
                    // Nothing added (the server has no more than this, or refused the range): the
                    // file will not get longer here, so the part goes and this list is not taken;
                    // the others go on.
                    WriteLog(QStringLiteral("Update: the server sent no more than %1 of %2 bytes; the part was removed and the list not taken: ")
                                 .arg(have)
                                 .arg(size) +
                             http::LogText(local));
                    dir.Remove(part);
                    refuse(QStringLiteral("the server sent only %1 of the %2 bytes of its file %3").arg(have).arg(size).arg(fileText));
                    continue;
                }
                // The transfer ended short of the listed size: the part stays, and a later run
                // asks for the rest; the list waits for it, the others go on.
                WriteLog(QStringLiteral("Update: the transfer ended after %1 of %2 bytes; the part stays for the next run: ")
                             .arg(have)
                             .arg(size) +
                         http::LogText(local));
                u.EditProgress([](TDownloadProgress &p) { --p.fCurrentFileIndex; });
                fRunServerFault = true;
                skip(QStringLiteral("the transfer of its file %1 ended early; it is resumed later").arg(fileText));
                break;
            }
            if (!matches(part, &stopped)) {
                if (stopped) {
                    result = TSpecRun::EndRun;
                    break;
                }
                WriteLog(QStringLiteral("Update: downloaded file failed its check: ") + http::LogText(local));
                dir.Remove(part);
                u.EditProgress([](TDownloadProgress &p) { --p.fCurrentFileIndex; });
                fRunServerFault = true;
                skip(QStringLiteral("its file %1 did not match its listed size and MD5").arg(fileText));
                break;
            }
            if (QString why; part != name && !dir.Commit(part, name, &why)) {
                WriteLog(QStringLiteral("Update: ") + http::LogText(why));
                dir.Remove(part);
                skip(QStringLiteral("its file %1 could not be put in place").arg(fileText));
                break;
            }
            markFile(true);
            fileOK = true;
        }
        u.EditProgress([size](TDownloadProgress &p) { p.fCurrentProgressComplete += size; });
        allOK = allOK && fileOK;
    }

    if (result != TSpecRun::EndRun) {
        // Kept for the installation's word on what is held back; a stop says nothing of the list.
        auto lock = u.LockList();
        if (allOK)
            u.fHeldBack.remove(listFile);
        else
            u.fHeldBack.insert(listFile, heldBack);
    }
    if (result != TSpecRun::EndRun && allOK && !DownloadStopping()) {
        QString fileName;
        QByteArray bytes;
        {
            auto lock = u.LockList();
            SpecStatus(root)->SetAttribute(QStringLiteral("DOWNLOADED"), QStringLiteral("Y"));
            ++u.auDownloadedCount;
            bytes = SpecFileBytes(*doc, root, &fileName);
        }
        // Written (and waited for on the disk) without the lock that the dialog draws under.
        try {
            WriteSpecFile(fileName, bytes);
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("Update: not saved: ") + QString::fromUtf8(e.what()));
        }
        Notify(unProgress);
        return TSpecRun::Complete;
    }
    // Cleared also when the run ends here, so that the next run takes the update list again.
    SetStatus(root, QString());
    return result == TSpecRun::EndRun ? result : TSpecRun::Incomplete;
}

QString TUpdateThread::LocalPath(TXMLElement *root, TXMLElement *file, int index, bool initial, QString *url, QString *realFolder) const
{
    QString destination, listFile, listedUrl, listedMd5;
    qint64 size = 0;
    {
        auto lock = u.LockList();
        listedUrl = *url = file->GetAttribute(QStringLiteral("URL"));
        destination = file->GetAttribute(QStringLiteral("DESTINATION"));
        listFile = QFileInfo(root->GetAttribute(QStringLiteral("FILENAME"))).fileName();
        size = file->GetAttribute(QStringLiteral("FILESIZE")).toLongLong();
        listedMd5 = file->GetAttribute(QStringLiteral("MD5"));
    }
    if (!url->contains(u':'))
        *url = http::ResolveUrl(u.URLPrefix(), *url);
    if (!IsHttpUrl(*url)) {
        WriteLog(QStringLiteral("Update: FILE refused (only http and https addresses): ") + http::LogAddress(*url));
        return {};
    }
    QString local;
    if (initial) {
        QStringList allowed = u.fAllowedFolders;
        allowed.append(u.fDownloadFolder);
        const QString inside = InsideFolders(ResolveDiskPath(destination), allowed, realFolder);
        if (inside.isEmpty() || !SafeNamePart(QFileInfo(inside).fileName())) {
            WriteLog(QStringLiteral("Update: FILE refused (DESTINATION outside the program's folders): ") + http::LogText(destination));
            return {};
        }
        local = inside;
    } else {
        // Named from the list as stored (not from the address prefix of this run), so that every
        // run and the installation find the same copy.
        const QString name = LocalFileName(listFile, index, listedUrl, size, listedMd5);
        if (name.isEmpty()) {
            WriteLog(QStringLiteral("Update: FILE refused (unsafe file name in its URL): ") + http::LogAddress(*url));
            return {};
        }
        local = QDir(u.fDownloadFolder).filePath(name);
        *realFolder = RealFolder(u.fDownloadFolder);
    }
    // The update lists are the engine's own: a download never replaces one.
    if (ListName(local, u.fDownloadFolder)) {
        WriteLog(QStringLiteral("Update: FILE refused (the name of an update list): ") + http::LogText(local));
        return {};
    }
    if (!initial) {
        // Written with the list when it is complete: the updater takes the copy from there.
        auto lock = u.LockList();
        file->SetAttribute(kLocalFileAttribute, QFileInfo(local).fileName());
    }
    return local;
}

TUpdateThread::TFetch TUpdateThread::DownloadFile(const QString &url, const serverfiles::TFolder &folder, const QString &name,
                                                  qint64 listedSize, mode_t mode, const QString &user, const QString &password)
{
    for (bool fromStart = false;; fromStart = true) {
        const qint64 present = std::max<qint64>(folder.Size(name), 0);
        const bool resume = present > 0 && !fromStart;
        // Opened without following a link, whatever was checked before.
        QString why;
        const int fd = folder.OpenForDownload(name, resume, mode, &why);
        if (fd < 0) {
            WriteLog(QStringLiteral("Update: not written: ") + http::LogText(why));
            return {}; // nothing fetched: the check afterwards decides
        }
        const auto closeOut = qScopeGuard([fd] { ::close(fd); });
        qint64 tracked = resume ? present : 0;
        http::TRequest request;
        if (resume)
            request.rangeFrom = present;
        request.url = url;
        request.user = user;
        request.password = password;
        request.headers.append(qMakePair(QByteArray("User-Agent"), kUserAgent));
        request.abort = [this] { return DownloadStopping(); };
        // As long as what is still to come may take at a slow pace, and no longer.
        request.timeLimitMs = http::DownloadTimeLimitMs(listedSize - tracked);
        request.sinkOnlySuccess = true;
        fLastProgressValue = -1;
        ReportBytes(tracked);
        bool overListed = false;
        // The disk's room is looked at again every so many bytes: another program may fill it.
        constexpr qint64 kRoomStep = 256 * 1024;
        qint64 roomCheckedAt = tracked;
        QString storeFailure;
        request.sink = [&](const char *data, std::size_t n) {
            // Up to the listed size and not a byte more: the check then decides on those bytes.
            const qint64 take = std::min<qint64>(qint64(n), std::max<qint64>(listedSize - tracked, 0));
            // Written straight to the file: a write the disk refuses fails here, with the
            // system's reason (a full disk, a size limit).
            for (qint64 done = 0; done < take;) {
                const ssize_t w = ::write(fd, data + done, size_t(take - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    storeFailure = QString::fromLocal8Bit(std::strerror(w < 0 ? errno : ENOSPC));
                    return false;
                }
                done += w;
            }
            tracked += take;
            ReportBytes(tracked);
            if (tracked - roomCheckedAt >= kRoomStep) {
                roomCheckedAt = tracked;
                const qint64 free = FreeSpace(folder);
                if (free >= 0 && free < TUpdate::kDiskMargin / 2) {
                    storeFailure = QStringLiteral("only %1 are left free on its disk").arg(QLocale().formattedDataSize(free));
                    return false;
                }
            }
            if (take < qint64(n)) {
                overListed = true;
                return false;
            }
            return true;
        };
        // The address only: the credentials never reach the log.
        if (LoggingOn())
            WriteLog(QStringLiteral("HTTP Request %1").arg(http::LogAddress(url)));
        const http::TResponse r = http::Perform(request);
        if (!storeFailure.isEmpty()) {
            // A part the disk cannot hold is no part to resume: the caller removes it.
            WriteLog(QStringLiteral("Update: the received data could not be stored: %1 (%2)").arg(http::LogText(storeFailure), http::LogAddress(url)));
            return {TFetch::NoSpace, r.status, storeFailure};
        }
        if (overListed) {
            WriteLog(QStringLiteral("Update: the server sent more than the listed %1 bytes; the download stopped there: %2")
                         .arg(listedSize)
                         .arg(http::LogAddress(url)));
            return {TFetch::Done, r.status, {}};
        }
        if (r.rangeIgnored && !fromStart) {
            // The server sent the whole file to a range request: start again from its first byte.
            WriteLog(QStringLiteral("HTTP Range ignored by the server; fetching from the start: ") + http::LogAddress(url));
            continue;
        }
        if (!r.answered)
            WriteLog(QStringLiteral("Exception (not Id): %1").arg(http::LogText(r.error)));
        else if (r.status >= 400)
            WriteLog(QStringLiteral("Exception (Id): %1, %2 ").arg(r.status).arg(http::LogText(r.statusText)));
        WriteLog(QStringLiteral("HTTP Response %1").arg(r.answered || r.status != 0 ? r.status : -1));
        if (r.aborted)
            return {TFetch::Stopped, r.status, {}}; // the partial file stays for a resume
        if (r.timedOut) {
            // A server this slow is at fault: the list waits for a later run; what came stays for
            // that run to resume.
            WriteLog(QStringLiteral("Update: the download took too long and was ended; %1 of %2 bytes stay for the next run: %3")
                         .arg(tracked)
                         .arg(listedSize)
                         .arg(http::LogAddress(url)));
            if (folder.Size(name) == 0)
                folder.Remove(name);
            return {TFetch::ServerFault, r.status, QStringLiteral("the download took too long")};
        }
        if (r.tlsFailure || (r.answered && r.status == 503)) {
            // A TLS failure is the server's fault as much as a 503: the list waits for a later
            // run, never over plain HTTP. A part received earlier stays for that run.
            if (folder.Size(name) == 0)
                folder.Remove(name);
            return {TFetch::ServerFault, r.status,
                    r.tlsFailure ? QStringLiteral("the server's certificate was refused") : QStringLiteral("the server is busy (HTTP 503)")};
        }
        // An error page is no part of the file; a transfer broken off (the connection lost, the
        // server gone) leaves what came, resumed by a later run as after a stop.
        if (r.status >= 300 && r.status != 416)
            folder.Remove(name);
        else if (!r.answered && folder.Size(name) == 0)
            folder.Remove(name);
        return {TFetch::Done, r.status, {}};
    }
}
