// Installing downloaded updates: the separate updater ("PlendoUpdate" beside the program) is
// started with an argument vector naming the program and each downloaded specification; it
// replaces the files while the program is closed, taking each FILE's copy from the list's folder
// under the name in its LOCALFILE. Every copy is checked again first: a list is handed over only
// while each of its files is exactly the one listed. Elevation does not exist here: updates that
// need it are refused and reported as a failed start.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "HttpClient.h"
#include "Params.h"
#include "QuilMessageBox.h"
#include "ServerFiles.h"
#include "SystemHelpers.h"
#include "Update.h"
#include "UpdateSpec.h"
#include "WinHelpers.h"
#include "XML.h"

using namespace updatespec;

namespace {

const QString kFailedStartCaption = QStringLiteral("Cannot run update program");

// A path needs elevation when the user may not change it: an existing one is tested itself
// (replace/delete rights, or write rights), a missing one by the first existing folder above it,
// which must take new files. A folder that cannot be checked fails.
bool NeedsElevation(const QString &path, bool forWrite)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.exists())
        return IsAccessDenied(info.absoluteFilePath(), forWrite);
    QDir dir(info.absolutePath());
    while (!dir.exists() && !dir.isRoot())
        if (!dir.cdUp())
            return true;
    return IsAccessDenied(dir.absolutePath(), true);
}

// The program's texts put "%s" where a value goes; the message box takes values as %1, %2 so
// that they stay plain text.
QString NumberedPlaces(QString text)
{
    for (int n = 1; text.contains(QLatin1String("%s")); ++n)
        text.replace(text.indexOf(QLatin1String("%s")), 2, u'%' + QString::number(n));
    return text;
}

// The downloaded copy of a list's FILE at index is exactly the one listed: a plain file (not a
// link) of its FILESIZE and MD5. *name gets the copy's name (empty when it can have none). A copy
// that fails goes (a link under its name as a link): it was complete once, so it is no part for
// the next run to resume.
bool CopyVerifies(TXMLElement *root, TXMLElement *file, int index, QString *name)
{
    const QString specFile = root->GetAttribute(QStringLiteral("FILENAME"));
    const QString listedSize = file->GetAttribute(QStringLiteral("FILESIZE"));
    const QString md5 = file->GetAttribute(QStringLiteral("MD5"));
    bool sizeOK = false;
    const qint64 size = listedSize.toLongLong(&sizeOK);
    *name = LocalFileName(QFileInfo(specFile).fileName(), index, file->GetAttribute(QStringLiteral("URL")), size, md5);
    if (name->isEmpty() || !sizeOK || md5.isEmpty())
        return false;
    const QString path = QFileInfo(specFile).absolutePath() + u'/' + *name;
    const serverfiles::TEntry entry = serverfiles::EntryAt(path);
    if (entry == serverfiles::TEntry::File && QFileInfo(path).size() == size && StoredFileMD5(path).compare(md5, Qt::CaseInsensitive) == 0)
        return true;
    if (entry == serverfiles::TEntry::File || entry == serverfiles::TEntry::Link)
        QFile::remove(path);
    return false;
}

// A list held back, as the user reads it: its description, its date and why.
QString HeldBackLine(const QString &description, TXMLElement *root, const QString &why)
{
    return QStringLiteral("\"%1\" (%2): %3").arg(http::LogText(description, 80), http::LogText(root->GetAttribute(QStringLiteral("DATE")), 20), why);
}

// At most ten lines: a service may list thousands.
QString ShortList(const QStringList &lines)
{
    constexpr int kShown = 10;
    QString text = lines.mid(0, kShown).join(QStringLiteral("\r\n"));
    if (lines.size() > kShown)
        text += QStringLiteral("\r\n") + QStringLiteral("and %1 more").arg(lines.size() - kShown);
    return text;
}

// Entry 0: the path the program was started by (a product alias link keeps its name).
QString ProgramPath()
{
    const QString entry0 = ParamStr(0);
    return entry0.isEmpty() ? ProgramFile() : QFileInfo(entry0).absoluteFilePath();
}

} // namespace

QString TUpdate::UpdaterPath()
{
    const QByteArray forTests = qgetenv("PLENDO_TEST_UPDATER");
    if (!forTests.isEmpty())
        return QFile::decodeName(forTests);
    // Beside the program; a link's own name (a product alias) leaves the updater's alone.
    return QFileInfo(ProgramPath()).absolutePath() + QStringLiteral("/PlendoUpdate");
}

int TUpdate::Ask(const QString &text, const QString &caption, int buttons, QWidget *aForm, const QStringList &args)
{
    const QString shown = NumberedPlaces(WinXlate(text));
    if (fMessage)
        return fMessage(shown, WinXlate(caption), buttons, aForm, args);
    return QuilMessageDlg(shown, WinXlate(caption), buttons, 4, aForm, args);
}

bool TUpdate::InstallUpdates(TUpdatePrompt prompt, bool restart, QWidget *aForm)
{
    const QString program = ProgramPath();
    const QString programFolder = QFileInfo(program).absolutePath();
    const QString installed = UpdaterPath();
    QString updater = installed;
    WriteLog(QStringLiteral("UpdateProgram: ") + updater);

    QStringList toInstall;
    int notDownloaded = 0;
    // The lists not downloaded, one a line, with why.
    QStringList heldBack;
    // Lists whose copies no longer verify: written back as not downloaded, to be fetched again.
    QList<QPair<QString, QByteArray>> rewritten;
    int failedChecks = 0;
    int entries = 0;
    bool elevation = false;
    // A specification that replaces the updater brings its new one: that file is used only when
    // it is exactly the one listed.
    QString newUpdaterSize, newUpdaterMd5;
    WriteLog(QStringLiteral("Install Updates: Enter Monitor"));
    {
        auto lock = LockList();
        WriteLog(QStringLiteral("Install Updates: Enter Monitor OK"));
        entries = int(fList.size());
        for (const TUpdateEntry &e : fList) {
            TXMLElement *root = e.root;
            if (root->Name().compare(QStringLiteral("UPDATE"), Qt::CaseInsensitive) != 0)
                continue;
            TXMLElement *status = root->FirstElement(QStringLiteral("STATUS"));
            if (status && status->GetAttribute(QStringLiteral("INSTALLED")) == QLatin1String("Y"))
                continue;
            if (!status || status->GetAttribute(QStringLiteral("DOWNLOADED")) != QLatin1String("Y")) {
                ++notDownloaded;
                const QString why = fHeldBack.value(root->GetAttribute(QStringLiteral("FILENAME")));
                heldBack.append(HeldBackLine(e.text, root, why.isEmpty() ? QStringLiteral("not downloaded yet") : why));
                continue;
            }
            const QString specFile = root->GetAttribute(QStringLiteral("FILENAME"));
            bool verified = true;
            bool named = true;
            int index = 0;
            for (TXMLElement *f = root->FirstElement(QStringLiteral("FILE")); f; f = root->NextElement(f), ++index) {
                const QString destination = f->GetAttribute(QStringLiteral("DESTINATION"));
                WriteLog(QStringLiteral("Update Destination: ") + http::LogText(destination));
                QString name;
                if (!CopyVerifies(root, f, index, &name)) {
                    WriteLog(QStringLiteral("Update: downloaded file failed its check before installing; fetched again: ") +
                             http::LogText(name.isEmpty() ? destination : name));
                    f->clearAttribute(QStringLiteral("DOWNLOADED"));
                    verified = false;
                    continue;
                }
                if (f->GetAttribute(kLocalFileAttribute) != name) {
                    f->SetAttribute(kLocalFileAttribute, name);
                    named = false;
                }
                const QString disk = QDir::cleanPath(ResolveDiskPath(destination));
                elevation = elevation || NeedsElevation(disk, false);
                if (disk.compare(QDir::cleanPath(installed), Qt::CaseInsensitive) == 0) {
                    // The copy the download run made, checked just now and again below.
                    updater = QFileInfo(specFile).absolutePath() + u'/' + name;
                    newUpdaterSize = f->GetAttribute(QStringLiteral("FILESIZE"));
                    newUpdaterMd5 = f->GetAttribute(QStringLiteral("MD5"));
                    WriteLog(QStringLiteral("UpdateProgram: ") + updater);
                }
            }
            if (!verified || !named) {
                if (!verified) {
                    status->clearAttribute(QStringLiteral("DOWNLOADED"));
                    --auDownloadedCount;
                    ++notDownloaded;
                    ++failedChecks;
                    heldBack.append(HeldBackLine(e.text, root, QStringLiteral("a downloaded file of it no longer matches its list; it is downloaded again")));
                }
                QString fileName;
                const QByteArray bytes = SpecFileBytes(*e.doc, root, &fileName);
                rewritten.append(qMakePair(fileName, bytes));
                if (!verified)
                    continue;
            }
            toInstall.append(specFile);
            for (TXMLElement *d = root->FirstElement(QStringLiteral("DELETE")); d && !elevation; d = root->NextElement(d))
                elevation = NeedsElevation(ResolveDiskPath(d->GetAttribute(QStringLiteral("DESTINATION"))), true);
            for (TXMLElement *c = root->FirstElement(QStringLiteral("COMMAND")); c && !elevation; c = root->NextElement(c))
                elevation = c->GetAttribute(QStringLiteral("ELEVATED")).startsWith(u'Y', Qt::CaseInsensitive);
        }
    }
    WriteLog(QStringLiteral("Install Updates: Exit Monitor: UtD=%1/%2").arg(toInstall.size()).arg(entries));
    for (const auto &[fileName, bytes] : std::as_const(rewritten)) {
        try {
            WriteSpecFile(fileName, bytes);
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("Install Updates: not saved: ") + QString::fromUtf8(e.what()));
        }
    }
    if (failedChecks > 0)
        Notify(unListChanged);

    bool started = false;
    if (notDownloaded == 0 && !toInstall.isEmpty()) {
        WriteLog(QStringLiteral("Installing Updates: ") + QString::number(toInstall.size()));
        const QStringList support{GetVersionInfoString(QStringLiteral("ProductName")), GetVersionInfoString(QStringLiteral("SupportTelephone"))};
        bool goAhead = true;
        if (elevation) {
            WriteLog(QStringLiteral("Updates needs elevation"));
            WriteLog(QStringLiteral("Updates: administrator permission cannot be asked for here; the update program is not started"));
            Ask(kRefusedStartText, kFailedStartCaption, 0, aForm, support);
            goAhead = false;
        }
        if (goAhead && updater != installed) {
            const QFileInfo info(updater);
            // A plain file, not a link: it is made executable below.
            if (serverfiles::EntryAt(updater) != serverfiles::TEntry::File || QString::number(info.size()) != newUpdaterSize || newUpdaterMd5.isEmpty()
                || StoredFileMD5(updater).compare(newUpdaterMd5, Qt::CaseInsensitive) != 0
                || !QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
                WriteLog(QStringLiteral("UpdateProgram refused (not the file listed): ") + updater);
                Ask(kFailedStartText, kFailedStartCaption, 0, aForm, support);
                goAhead = false;
            }
        }
        if (goAhead && (prompt == upAlways || prompt == upIfUpdates)) {
            goAhead = Ask(QStringLiteral("Updates are ready to be installed.\r\n\r\nDo you want to install them now?"),
                          QStringLiteral("Updates ready"), 4, aForm, {}) == mrYes;
        }
        if (goAhead) {
            WriteLog(QStringLiteral("Updates going ahead"));
            // One element per switch and per value: a value can never add a switch.
            QStringList args{QStringLiteral("-w"), program};
            if (restart)
                args << QStringLiteral("-x") << program << QStringLiteral("-p") << ParamList().join(u' ') << QStringLiteral("-l");
            args << QStringLiteral("-d") << programFolder << QStringLiteral("-n") << GetVersionInfoString(QStringLiteral("ProductName"))
                 << QStringLiteral("-v") << ProgramVersionText(QStringLiteral("1111"));
            for (const QString &spec : std::as_const(toInstall))
                args << QStringLiteral("-u") << spec;
            WriteLog(QStringLiteral("Update cmd:") + args.join(u' '));
            started = RestartProgram(updater, false, args);
            if (!started)
                Ask(kFailedStartText, kFailedStartCaption, 0, aForm, support);
        }
    } else if (notDownloaded > 0) {
        // Updates there are: the user hears which of them hold the installation back, and why.
        WriteLog(QStringLiteral("Install Updates: held back by %1 not downloaded").arg(notDownloaded));
        if (prompt != upIfUpdates)
            Ask(kHeldBackText, QStringLiteral("Updates held back"), 0, aForm, {ShortList(heldBack)});
    } else if (prompt != upIfUpdates) {
        Ask(QStringLiteral("There are no updates to do.\r\n\r\nPlease try again another time."), QStringLiteral("No updates to do"), 0,
            aForm, {});
    }
    // What failed its check is fetched again now, unless the program is closing.
    if (failedChecks > 0 && prompt != upIfUpdates)
        DownloadUpdates(false, QStringLiteral("U"));
    fCloseRequested = started;
    WriteLog(QStringLiteral("Installing Updates: End ") + (started ? QStringLiteral("True") : QStringLiteral("False")));
    return started;
}

void TUpdate::TellNoSpace()
{
    QStringList args;
    {
        std::lock_guard lock(fTextLock);
        args = fNoSpaceArgs;
    }
    // With or without the update dialog: the box goes over whatever window is active.
    Ask(kNoSpaceText, QStringLiteral("Update not downloaded"), 0, nullptr, args);
}

const QString TUpdate::kHeldBackText = QStringLiteral(
    "The downloaded updates are installed together with every update listed before them, and "
    "these are not downloaded yet:\r\n\r\n%1\r\n\r\nTheir download is tried again later.");
const QString TUpdate::kNoSpaceText = QStringLiteral(
    "The update \"%1\" could not be downloaded: %2.\r\n\r\nWhat had arrived of it was removed. Please make room on the "
    "disk of %3; the download is tried again later.");
const QString TUpdate::kFailedStartText = QStringLiteral(
    "Unable to run the update program at this time.\r\nIf you gave administrator permissions, these appear not to have "
    "worked.\r\nPlease check your administrator credentials and try again.\r\nIf the problem persists, please contact %s "
    "support on\r\n%s.");
const QString TUpdate::kRefusedStartText = QStringLiteral(
    "These updates change files that only an administrator may change, and the update program cannot ask for that "
    "permission here.\r\nPlease install them as a user who may change the program's files.\r\nIf the problem persists, "
    "please contact %s support on\r\n%s.");
