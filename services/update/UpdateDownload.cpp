// The update worker's download run: every listed specification's files are fetched (resuming a
// shorter file), verified against their listed size and MD5, and the update list is marked
// downloaded when all of its files verified. A file that is not exactly the one listed is never
// kept as downloaded.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Folders.h"
#include "GeneralLog.h"
#include "GenericFileSystem.h"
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

// The file is exactly the one listed.
bool Matches(const QString &path, qint64 size, const QString &md5)
{
    return QFileInfo(path).size() == size && FileMD5(path).compare(md5, Qt::CaseInsensitive) == 0;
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
}

TUpdateThread::TSpecRun TUpdateThread::DownloadSpec(TXMLElement *root, TXML *doc, bool initial)
{
    SetStatus(root, QStringLiteral("in progress"));
    QList<TXMLElement *> files;
    QString product, version, date;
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
    }
    u.EditProgress([&](TDownloadProgress &p) {
        p = TDownloadProgress();
        p.fCurrentFileCount = int(files.size());
        p.fCurrentFilesSize = total;
    });
    const auto credentials = Credentials(product, version, date);

    // Decided per specification: a file that failed here leaves later specifications alone.
    bool allOK = true;
    TSpecRun result = TSpecRun::Complete;
    for (TXMLElement *file : std::as_const(files)) {
        if (DownloadStopping()) {
            result = TSpecRun::EndRun;
            break;
        }
        bool fileOK = false;
        QString url;
        QString listedMd5;
        qint64 size = 0;
        const QString local = LocalPath(file, initial, &url);
        {
            auto lock = u.LockList();
            listedMd5 = file->GetAttribute(QStringLiteral("MD5"));
            size = file->GetAttribute(QStringLiteral("FILESIZE")).toLongLong();
        }
        u.EditProgress([&](TDownloadProgress &p) {
            ++p.fCurrentFileIndex;
            p.fCurrentFile = QFileInfo(local).fileName();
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
        if (!local.isEmpty() && !IsMd5Text(listedMd5))
            WriteLog(QStringLiteral("Update: FILE refused (no valid MD5): ") + url);
        if (local.isEmpty() || !IsMd5Text(listedMd5)) {
            // Never fetched: what cannot be verified, or would land elsewhere, is not taken.
            markFile(false);
            allOK = false;
            u.EditProgress([size](TDownloadProgress &p) { p.fCurrentProgressComplete += size; });
            continue;
        }

        const QFileInfo present(local);
        if (present.isFile()) {
            SetStatus(root, QStringLiteral("Checking"));
            if (Matches(local, size, listedMd5)) {
                markFile(true);
                fileOK = true;
            } else {
                markFile(false);
                // A shorter file is resumed; anything else starts again.
                if (present.size() >= size)
                    QFile::remove(local);
            }
        }

        if (!fileOK) {
            SetStatus(root, QStringLiteral("in progress"));
            if (!DownloadStopping()) {
                const QString folder = QFileInfo(local).absolutePath();
                const bool made = initial ? QDir().mkpath(folder) : folders::MakePrivateFolder(folder);
                if (!made || IsAccessDenied(folder, true)) {
                    WriteLog(QStringLiteral("Update: cannot write to ") + folder);
                    u.us = usElevationRequired;
                    Notify(unStateChanged);
                    result = TSpecRun::EndRun;
                    break;
                }
                if (!DownloadFile(url, local, credentials.first, credentials.second)) {
                    u.us = usServerErrorRetry;
                    Notify(unStateChanged);
                    result = TSpecRun::EndRun;
                    break;
                }
            }
            SetStatus(root, QStringLiteral("Checking"));
            if (DownloadStopping()) {
                // Cut short by a stop or a new task: the partial file stays for a resume.
                result = TSpecRun::EndRun;
                break;
            }
            if (QFileInfo(local).isFile()) {
                if (Matches(local, size, listedMd5)) {
                    markFile(true);
                    fileOK = true;
                } else {
                    WriteLog(QStringLiteral("Update: downloaded file failed its check: ") + local);
                    QFile::remove(local);
                    u.EditProgress([](TDownloadProgress &p) { --p.fCurrentFileIndex; });
                    u.us = usServerErrorRetry;
                    Notify(unStateChanged);
                    result = TSpecRun::EndRun;
                    break;
                }
            }
        }
        u.EditProgress([size](TDownloadProgress &p) { p.fCurrentProgressComplete += size; });
        allOK = allOK && fileOK;
    }

    if (result != TSpecRun::EndRun && allOK && !DownloadStopping()) {
        {
            auto lock = u.LockList();
            SpecStatus(root)->SetAttribute(QStringLiteral("DOWNLOADED"), QStringLiteral("Y"));
            ++u.auDownloadedCount;
            try {
                SaveSpecFile(*doc, root);
            } catch (const std::exception &e) {
                WriteLog(QStringLiteral("Update: not saved: ") + QString::fromUtf8(e.what()));
            }
        }
        Notify(unProgress);
        return TSpecRun::Complete;
    }
    // Cleared also when the run ends here, so that the next run takes the update list again.
    SetStatus(root, QString());
    return result == TSpecRun::EndRun ? result : TSpecRun::Incomplete;
}

QString TUpdateThread::LocalPath(TXMLElement *file, bool initial, QString *url) const
{
    QString destination;
    {
        auto lock = u.LockList();
        *url = file->GetAttribute(QStringLiteral("URL"));
        destination = file->GetAttribute(QStringLiteral("DESTINATION"));
    }
    if (!url->contains(u':'))
        *url = u.URLPrefix() + *url;
    if (!IsHttpUrl(*url)) {
        WriteLog(QStringLiteral("Update: FILE refused (only http and https addresses): ") + *url);
        return {};
    }
    if (initial) {
        QStringList allowed = u.fAllowedFolders;
        allowed.append(u.fDownloadFolder);
        const QString inside = InsideFolders(ResolveDiskPath(destination), allowed);
        if (!inside.isEmpty() && SafeNamePart(QFileInfo(inside).fileName()))
            return inside;
        WriteLog(QStringLiteral("Update: FILE refused (DESTINATION outside the program's folders): ") + destination);
        return {};
    }
    const QString name = UrlFileName(*url);
    if (!SafeNamePart(name)) {
        WriteLog(QStringLiteral("Update: FILE refused (unsafe file name in its URL): ") + *url);
        return {};
    }
    return QDir(u.fDownloadFolder).filePath(name);
}

bool TUpdateThread::DownloadFile(const QString &url, const QString &fileName, const QString &user, const QString &password)
{
    for (bool fromStart = false;; fromStart = true) {
        QFile out(fileName);
        const qint64 present = QFileInfo(fileName).isFile() ? QFileInfo(fileName).size() : 0;
        qint64 tracked = 0;
        http::TRequest request;
        if (present > 0 && !fromStart) {
            if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
                return true; // nothing fetched: the check afterwards decides
            request.rangeFrom = present;
            tracked = present;
        } else if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return true;
        }
        request.url = url;
        request.user = user;
        request.password = password;
        request.headers.append(qMakePair(QByteArray("User-Agent"), kUserAgent));
        request.abort = [this] { return DownloadStopping(); };
        request.sinkOnlySuccess = true;
        fLastProgressValue = -1;
        ReportBytes(tracked);
        request.sink = [&](const char *data, std::size_t n) {
            if (out.write(data, qint64(n)) != qint64(n))
                return false;
            tracked += qint64(n);
            ReportBytes(tracked);
            return true;
        };
        // The address only: the credentials never reach the log.
        if (LoggingOn())
            WriteLog(QStringLiteral("HTTP Request %1").arg(url));
        const http::TResponse r = http::Perform(request);
        out.close();
        if (r.rangeIgnored && !fromStart) {
            // The server sent the whole file to a range request: start again from its first byte.
            WriteLog(QStringLiteral("HTTP Range ignored by the server; fetching from the start: ") + url);
            continue;
        }
        if (!r.answered)
            WriteLog(QStringLiteral("Exception (not Id): %1").arg(r.error));
        else if (r.status >= 400)
            WriteLog(QStringLiteral("Exception (Id): %1, %2 ").arg(r.status).arg(r.statusText));
        WriteLog(QStringLiteral("HTTP Response %1").arg(r.answered || r.status != 0 ? r.status : -1));
        if (r.aborted)
            return true; // the partial file stays for a resume
        if (r.tlsFailure || (r.answered && r.status == 503)) {
            // A TLS failure is the server's fault as much as a 503: the run ends and is retried
            // later, never over plain HTTP. A part received earlier stays for that retry.
            if (QFileInfo(fileName).size() == 0)
                QFile::remove(fileName);
            return false;
        }
        if (!r.answered || (r.status != 200 && r.status != 206 && r.status != 416))
            QFile::remove(fileName);
        return true;
    }
}
