// The shared information file, the merge files and the notes overlay of TUserData.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include "AsciiCase.h"
#include "CommonStrings.h"
#include "DataFolders.h"
#include "GeneralLog.h"
#include "GeneralUtils.h"
#include "GenericFileSystem.h"
#include "NameIndex.h"
#include "PlacedFile.h"
#include "SaveLeftovers.h"
#include "Stream.h"
#include "UnsavedData.h"
#include "UserData.h"
#include "XML.h"

namespace {

const QString kRevision = QStringLiteral("REVISION");

struct TSharedSection {
    const char *tag;
    const char *option;
};
const TSharedSection kSharedSections[] = {
    {"SEQUENCES", "SharedPresentation"}, {"SESSIONCONFIG", "SharedReportConfig"}, {"USERNOTES", "SharedNotes"}};

// How long a save tries for the lock, and when a lock left by a crashed workstation counts as
// stale. The other workstation holds the lock for the few milliseconds of its read and write; a
// save never waits longer than this, so that no lock hangs the window: a write that did not get
// the lock stays pending (in the user file) for the next save.
constexpr int kSharedLockTryMs = 250;
constexpr int kSharedLockStaleMs = 30000;

enum class TLockTake { Taken, Busy, Refused };

// QLockFile's own wait sleeps in growing steps of 100 ms and more; short tries suit a lock held for
// a few milliseconds. The lock's names get what a data file's name gets: a regular file or
// nothing (PlacedLockNotRegular says why).
TLockTake TakeLock(QLockFile &lock, const QString &lockDisk, QString &error)
{
    if (const QString odd = PlacedLockNotRegular(lockDisk); !odd.isEmpty()) {
        error = QFileInfo(odd).isDir() ? QStringLiteral("\"%1\" is a folder, not a lock file.").arg(odd)
                                       : QStringLiteral("\"%1\" is not a regular file.").arg(odd);
        return TLockTake::Refused;
    }
    const QDeadlineTimer deadline(kSharedLockTryMs);
    for (;;) {
        if (lock.tryLock(0))
            return TLockTake::Taken;
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return TLockTake::Busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A shared folder that its group may write in (group-writable, mostly setgid: the usual way to
// share a folder between users) wants the shared file and its lock writable by that group as well:
// made with the umask's 0644, they would refuse every other user's save for good (another user's
// stale lock cannot even be taken away). Such a file also takes the folder's group.
void ShareWithFolderGroup(const QString &disk)
{
    struct stat folder;
    if (::stat(QFile::encodeName(QFileInfo(disk).absolutePath()).constData(), &folder) != 0 || !(folder.st_mode & S_IWGRP))
        return;
    const int fd = ::open(QFile::encodeName(disk).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat file;
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid()) {
        if (file.st_gid != folder.st_gid && ::fchown(fd, uid_t(-1), folder.st_gid) != 0)
            WriteLog(QStringLiteral("Cannot give ") + disk + QStringLiteral(" the group of its folder: ") +
                     QString::fromLocal8Bit(std::strerror(errno)));
        const mode_t mode = file.st_mode & 07777;
        if ((mode | S_IRGRP | S_IWGRP) != mode && ::fchmod(fd, mode | S_IRGRP | S_IWGRP) != 0)
            WriteLog(QStringLiteral("Cannot make ") + disk + QStringLiteral(" writable for the group of its folder: ") +
                     QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
}

// Why this user may not write the shared file at disk: the system's words; empty when nothing
// refuses it (a write that failed for another reason, a full disk, a lost connection).
QString SharedWriteRefusal(const QString &disk)
{
    const QByteArray file = QFile::encodeName(disk);
    if (::access(file.constData(), F_OK) == 0 && ::access(file.constData(), W_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const QByteArray folder = QFile::encodeName(QFileInfo(disk).absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0 && errno != ENOENT)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

qint64 RevisionOf(const TXMLElement *root)
{
    if (!root)
        return 0;
    const QString text = root->GetAttribute(kRevision).trimmed();
    bool ok = false;
    const qint64 r = text.toLongLong(&ok);
    if (ok)
        return std::max<qint64>(r, 0);
    // Digits beyond the range still name a revision later than any other: nothing may follow it.
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
    return digits.match(text).hasMatch() ? std::numeric_limits<qint64>::max() : 0;
}

} // namespace

bool TUserData::SameDiskFile(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString da = FolderDiskName(a);
    const QString db = FolderDiskName(b);
    struct stat sa;
    struct stat sb;
    if (::stat(QFile::encodeName(da).constData(), &sa) == 0 && ::stat(QFile::encodeName(db).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // One of them does not exist yet: the same name in the same folder is the same file.
    const QFileInfo ia(da);
    const QFileInfo ib(db);
    const QString fa = QFileInfo(ia.absolutePath()).canonicalFilePath();
    const QString fb = QFileInfo(ib.absolutePath()).canonicalFilePath();
    return !fa.isEmpty() && fa == fb && ia.fileName() == ib.fileName();
}

// ---- Shared information file ----

QString TUserData::getSharedDADFilename()
{
    const QString option = Host.OptionString(QStringLiteral("SharedDADFile"));
    if (option.trimmed().isEmpty())
        return {};
    const QString folder = Folders.ExpandPath(option);
    if (!QFileInfo(FolderDiskName(folder)).isDir())
        return {};
    return IncludeTrailingBackslash(folder) + ExtractFileName(Folders.userFilename);
}

std::unique_ptr<TXML> TUserData::BuildSharedXML(const TXMLElement *userRoot)
{
    auto doc = std::make_unique<TXML>();
    TXMLElement *root = doc->NewElement(kPlendo);
    if (!userRoot)
        return doc;
    for (const TSharedSection &s : kSharedSections) {
        if (!Host.OptionBool(QString::fromLatin1(s.option)))
            continue;
        if (TXMLElement *section = const_cast<TXMLElement *>(userRoot)->FirstElement(QString::fromLatin1(s.tag)))
            DropHiddenPictureBytes(root->AddElement(section->Clone()));
    }
    return doc;
}

void TUserData::DropHiddenPictureBytes(TXMLElement *element)
{
    // A presentation brought in whose pictures could not be written out still carries their bytes;
    // the shared file takes only the references of hidden ones.
    for (TXMLElement *child : element->Elements()) {
        if (AsciiEqualText(child->Name(), u"Image") && !child->Value().isEmpty() && Host.PictureHidden(child))
            child->SetValue(QString());
        DropHiddenPictureBytes(child);
    }
}

void TUserData::ReplaceElementFrom(TXMLElementHolder *target, TXMLElementHolder *source, const QString &tag)
{
    if (!target || !source)
        return;
    TXMLElement *moved = source->FirstElement(tag);
    if (!moved)
        return;
    while (TXMLElement *old = target->FirstElement(tag))
        target->DeleteElement(old);
    source->RemoveElement(moved);
    target->AddElement(moved);
}

void TUserData::ReadSharedPendingMark()
{
    bool pendingOk = false;
    const qint64 base = UserPlendoXML->GetAttribute(kSharedPending).trimmed().toLongLong(&pendingOk);
    if (!pendingOk)
        return;
    fSharedWritePending = true;
    sharedDADRevision = base;
}

void TUserData::LoadSharedFile()
{
    const QString name = getSharedDADFilename();
    if (name.isEmpty()) {
        if (fSharedWritePending)
            WriteLog(QStringLiteral("The shared file cannot be reached; this workstation's changes still wait for it"));
        return;
    }
    if (fSharedWritePending) {
        if (SameDiskFile(name, Folders.userFilename)) {
            // The user file is the shared file: there is no other write to wait for.
            fSharedWritePending = false;
            sharedDADRevision = 0;
        } else {
            // The user's own sections stay, based on the revision they were made from, so that the
            // next save that can ask asks.
            WriteLog(QStringLiteral("The shared file ") + name +
                     QStringLiteral(" still waits for this workstation's changes (based on revision ") +
                     QString::number(sharedDADRevision) + QStringLiteral("); the user's own sections are kept"));
            return;
        }
    }
    if (!QFileInfo(FolderDiskName(name)).exists())
        return;
    WriteLog(QStringLiteral("Loading Shared file: ") + name);
    LogContentFile(name, false);
    TXML shared;
    try {
        ReadDataFile(shared, FolderDiskName(name));
    } catch (const std::exception &e) {
        // Left as it is: the save decides what to do with it.
        WriteLog(QStringLiteral("Cannot read the shared file ") + name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return;
    }
    TXMLElement *root = shared.FirstElement(kPlendo);
    sharedDADRevision = RevisionOf(root);
    if (!root)
        return;
    for (const TSharedSection &s : kSharedSections)
        if (Host.OptionBool(QString::fromLatin1(s.option)))
            ReplaceElementFrom(UserPlendoXML, root, QString::fromLatin1(s.tag));
}

std::unique_ptr<TXML> TUserData::PreviousSharedContent()
{
    TXML onDisk;
    try {
        ReadDataFile(onDisk, FolderDiskName(Folders.userFilename));
    } catch (const std::exception &) {
        return std::make_unique<TXML>();
    }
    return BuildSharedXML(onDisk.FirstElement(kPlendo));
}

bool TUserData::SetSharedWritePending(TXML &written, bool pending)
{
    if (pending == fSharedWritePending)
        return true;
    fSharedWritePending = pending;
    TXMLElement *root = written.FirstElement(kPlendo);
    if (!root)
        return true;
    if (pending)
        root->SetAttribute(kSharedPending, QString::number(sharedDADRevision));
    else
        root->clearAttribute(kSharedPending);
    if (WriteXMLFile(written, Folders.userFilename, false))
        return true;
    WriteLog(QStringLiteral("The user file ") + Folders.userFilename +
             QStringLiteral(" could not be written again with the shared file's state"));
    return false;
}

bool TUserData::ReadCurrentShared(const QString &name, TXML &current, bool prompt, bool &result, QLockFile &lock,
                                  QStringList &keptNotice)
{
    const QString disk = FolderDiskName(name);
    current.Clear();
    if (!QFileInfo(disk).exists() && !QFileInfo(disk).isSymLink())
        return true;
    try {
        ReadDataFile(current, disk);
        return true;
    } catch (const EXMLError &e) {
        // Damaged: kept aside, then replaced.
        const QString bad = KeepAsBadFile(disk);
        if (bad.isEmpty()) {
            WriteLog(QStringLiteral("The shared file ") + name + QStringLiteral(" is damaged and cannot be kept aside; not written"));
            lock.unlock();
            if (prompt)
                TellDamaged(name, e.message(), QString());
            result = true;
            return false;
        }
        WriteLog(QStringLiteral("The shared file ") + name + QStringLiteral(" is damaged; kept as ") + bad);
        // Told once the new file is written and the lock is free.
        keptNotice = QStringList{e.message(), bad};
        current.Clear();
        return true;
    } catch (const std::exception &e) {
        // Unreadable is not empty: another workstation's work may be in it. Not a regular file
        // (a FIFO, a device, a folder) is never read from or written over either.
        const QString error = QString::fromUtf8(e.what());
        WriteLog(QStringLiteral("Cannot read the shared file ") + name + QStringLiteral(": ") + error +
                 QStringLiteral("; not written"));
        lock.unlock();
        if (prompt)
            TellDamaged(name, error, QString());
        result = true;
        return false;
    }
}

QString TUserData::SharedFileToWrite()
{
    const QString name = getSharedDADFilename();
    return name.isEmpty() || SameDiskFile(name, Folders.userFilename) ? QString() : name;
}

bool TUserData::WriteSharedFile(TXML &written, const TXML *previous, bool prompt, bool wasPending)
{
    const QString name = SharedFileToWrite();
    if (name.isEmpty())
        return true;
    const QString disk = FolderDiskName(name);
    std::unique_ptr<TXML> N = BuildSharedXML(written.FirstElement(kPlendo));
    TXMLElement *newRoot = N->FirstElement(kPlendo);
    // The revision the user agreed to overwrite (none yet).
    qint64 confirmed = -1;
    for (;;) {
        // From reading the revision to the commit, no other workstation may write: two saves at the
        // same moment would otherwise both take the same revision as current.
        const QString lockDisk = disk + QStringLiteral(".lock");
        QLockFile lock(lockDisk);
        lock.setStaleLockTime(kSharedLockStaleMs);
        QString lockError;
        const TLockTake take = TakeLock(lock, lockDisk, lockError);
        if (take == TLockTake::Refused) {
            // Left as it is; the changes wait in the user file until the lock can be taken.
            WriteLog(QStringLiteral("Cannot use the shared file's lock: ") + lockError + QStringLiteral("; not written"));
            if (prompt)
                TellDamaged(name + QStringLiteral(".lock"), lockError, QString());
            SetSharedWritePending(written, true);
            return true;
        }
        if (take == TLockTake::Busy) {
            WriteLog(QStringLiteral("Cannot lock the shared file ") + name + QStringLiteral(" (error ") +
                     QString::number(int(lock.error())) + QStringLiteral(")"));
            if (lock.error() == QLockFile::PermissionError)
                return SharedWriteRefused(written, name, SharedWriteRefusal(lockDisk), prompt);
            if (!prompt) {
                // The user file holds the changes and the mark: the next save tries again.
                SetSharedWritePending(written, true);
                return true;
            }
            const int answer =
                AskTryAgain(name, QStringLiteral("Cannot save to %s: another workstation is saving it at this moment."));
            if (answer == kResultNo)
                return true;
            if (answer == kResultCancel)
                return false;
            continue;
        }
        ShareWithFolderGroup(lockDisk);
        // No workstation writes the shared file while the lock is held: a temporary file of its
        // name is what a save cut short left.
        RemoveSaveLeftovers({disk});
        TXML current;
        bool result = true;
        QStringList keptNotice;
        if (!ReadCurrentShared(name, current, prompt, result, lock, keptNotice)) {
            SetSharedWritePending(written, true);
            return result;
        }
        TXMLElement *currentRoot = current.FirstElement(kPlendo);
        const qint64 R = RevisionOf(currentRoot);
        // The revision is the file's, not its content.
        if (currentRoot) {
            std::unique_ptr<TXMLElement> content = currentRoot->Clone();
            content->clearAttribute(kRevision);
            if (IdenticalElements(content.get(), newRoot, true)) {
                sharedDADRevision = std::max(sharedDADRevision, R);
                SetSharedWritePending(written, false);
                return true;
            }
        }
        const qint64 top = std::max(R, sharedDADRevision);
        if (top == std::numeric_limits<qint64>::max()) {
            // No later revision can be written: a wrapped one would hide the next conflict.
            WriteLog(QStringLiteral("The shared file ") + name + QStringLiteral(" has the highest revision there can be; not written"));
            lock.unlock();
            if (prompt)
                TellDamaged(name, QStringLiteral("REVISION ") + QString::number(top), QString());
            SetSharedWritePending(written, true);
            return true;
        }
        // Another workstation saved since this one last read or wrote; or the file is not the one
        // read (a lower revision: restored, made anew, another folder since a pending write was
        // left), and what it holds is someone's work all the same.
        if (currentRoot && R != sharedDADRevision && R != confirmed) {
            if (!prompt) {
                WriteLog(QStringLiteral("The shared file ") + name + QStringLiteral(" has revision ") + QString::number(R) +
                         (R > sharedDADRevision ? QStringLiteral(", newer than ") : QStringLiteral(", lower than ")) +
                         QString::number(sharedDADRevision) + QStringLiteral(" read here; left for the next save that can ask"));
                SetSharedWritePending(written, true);
                return true;
            }
            // Nobody waits for this workstation's answer.
            lock.unlock();
            const TXMLElement *previousRoot = previous ? const_cast<TXML *>(previous)->FirstElement(kPlendo) : nullptr;
            const bool unchanged = !wasPending && previousRoot && IdenticalElements(previousRoot, newRoot, true);
            QString text = Numbered(Host.Translate(
                QStringLiteral("The shared information file has been changed by either Plendo running on\r\n"
                               "another computer or another user on this computer.\r\n\r\n"
                               "If you save now, you will overwrite all changes made by the other Plendo session.\r\n"
                               "%s\r\n\r\n"
                               "Do you want to save the file and lose the changes made by the other Plendo session?")));
            QStringList args{Host.Translate(
                unchanged ? QStringLiteral("If you do not save now, the changes made by the other Plendo session will be "
                                           "preserved.\r\nYou have not made any changes in this session.")
                          : QStringLiteral("If you do not save now, you will lose your own changes."))};
            if (Folders.debugMode > 1) {
                TXMLElement difference(kPlendo);
                difference.XMLFromDiff(currentRoot, newRoot);
                text += kCRLF + QStringLiteral("%2");
                args << difference.AsString();
            }
            const int answer =
                Host.Message(text, Host.Translate(QStringLiteral("Shared Information File has been changed")), kYesNoCancel, args);
            if (answer == kResultNo) {
                // The user chose the other session's work: this workstation's sections are not kept for it.
                SetSharedWritePending(written, false);
                return true;
            }
            if (answer != kResultYes)
                return false;
            // Checked again under the lock: a third save in the meantime is asked about anew.
            confirmed = R;
            continue;
        }
        const qint64 revision = top + 1;
        newRoot->SetAttribute(kRevision, QString::number(revision));
        const bool wrote = WriteXMLFile(*N, name, false);
        if (wrote)
            ShareWithFolderGroup(disk);
        const QString refusal = wrote ? QString() : SharedWriteRefusal(disk);
        // Boxes are shown without the lock; a retry reads the revision again.
        lock.unlock();
        if (prompt && !keptNotice.isEmpty())
            TellDamaged(name, keptNotice[0], keptNotice[1]);
        if (wrote) {
            sharedDADRevision = revision;
            SetSharedWritePending(written, false);
            return true;
        }
        if (!refusal.isEmpty())
            return SharedWriteRefused(written, name, refusal, prompt);
        // Without asking, the changes wait in the user file with the mark, as when the lock is busy:
        // nothing is at risk once the mark is on disk.
        const bool marked = SetSharedWritePending(written, true);
        if (!prompt)
            return marked;
        const int answer = AskTryAgain(name);
        if (answer == kResultNo)
            return true;
        if (answer == kResultCancel)
            return false;
    }
}

bool TUserData::SharedWriteRefused(TXML &written, const QString &name, QString reason, bool prompt)
{
    if (reason.isEmpty())
        reason = QString::fromLocal8Bit(std::strerror(EACCES));
    WriteLog(QStringLiteral("This user may not write the shared file ") + name + QStringLiteral(": ") + reason +
             QStringLiteral("; this workstation's changes wait in the user file"));
    SetSharedWritePending(written, true);
    // Asking again would not help: the file's owner or the administrator must let this user write.
    if (prompt && !fSharedRefusalTold) {
        fSharedRefusalTold = true;
        Host.Message(Numbered(Host.Translate(QStringLiteral(
                         "This user may not write the shared information file %s:\r\n%s\r\n\r\n"
                         "Your changes are kept on this computer. They go into the shared file with the first "
                         "save after this user may write it and its folder."))),
                     Host.Translate(QStringLiteral("Shared information file refused")), 0, {name, reason});
    }
    return true;
}

// ---- Merge files ----

void TUserData::MergeMergeFiles()
{
    QString folder = ExtractFilePath(Folders.userFilename);
    while (folder.endsWith(u'\\') || folder.endsWith(u'/'))
        folder.chop(1);
    WriteLog(QStringLiteral("Checking ") + NativePath(folder) + QStringLiteral("/*.DUV"));
    // In name order, so that two merge files touching one element always end the same way.
    QDir dir(FolderDiskName(folder));
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !AsciiEqualText(entry.suffix(), u"duv"))
            continue;
        const QString path = entry.filePath();
        WriteLog(QStringLiteral("Merging DUV: ") + path);
        TakeInFile(path, [&] {
            TXML patch;
            ReadDataFile(patch, path);
            std::unique_ptr<TXMLElement> merged = MergeElementWith(*UserPlendoXML, patch, kPlendo);
            const int at = userXML->IndexOfElement(UserPlendoXML);
            userXML->DeleteElement(UserPlendoXML);
            UserPlendoXML = userXML->AddElement(std::move(merged));
            userXML->Move(userXML->ElementCount() - 1, at);
        });
    }
}

bool TUserData::TakeInFile(const QString &path, const std::function<void()> &takeIn)
{
    LogContentFile(path, false);
    try {
        takeIn();
        fMergeFiles << path;
        return true;
    } catch (const EFOpenError &e) {
        // Not a readable regular file (any more): nobody's damaged data, left where it is.
        WriteLog(QStringLiteral("Cannot merge ") + path + QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                 QStringLiteral("; left in place"));
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        const QString bad = KeepAsBadFile(path);
        WriteLog(QStringLiteral("Cannot merge ") + path + QStringLiteral(": ") + error +
                 (bad.isEmpty() ? QStringLiteral("; left in place") : QStringLiteral("; kept as ") + bad));
        TellDamaged(path, error, bad);
    }
    return false;
}

namespace {

// A digest of a set-aside file's bytes: what the user file lists once it holds that content.
QString SetAsideDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32));
}

QStringList Digests(const TXMLElement *root)
{
    return root ? root->GetAttribute(kTakenIn).split(u' ', Qt::SkipEmptyParts) : QStringList();
}

} // namespace

void TUserData::MergeSetAsideFiles()
{
    fTakenIn.clear();
    fSetAsideDigests.clear();
    // What the user file says it holds: never taken in again, whatever the files' times say (a
    // clock set back, a user file written with a file server's time).
    const QStringList held = Digests(UserPlendoXML);
    struct TKept {
        QString path, digest;
        std::unique_ptr<TXML> doc;
    };
    std::vector<TKept> kept;
    for (const QString &path : unsaved::Find(ResolveDiskPath(Folders.userFilename))) {
        TPlacedFile file = ReadPlacedFile(path);
        if (file.status != TPlacedStatus::Ok) {
            WriteLog(QStringLiteral("Cannot merge ") + path + QStringLiteral(": ") + file.error + QStringLiteral("; left in place"));
            continue;
        }
        const QString digest = SetAsideDigest(file.bytes);
        if (held.contains(digest)) {
            // Taken in by an earlier start, whose deletion failed: the user file holds it all.
            const bool deleted = QFile::remove(path);
            WriteLog(QStringLiteral("Unsaved user data already in the user file: ") + path +
                     (deleted ? QStringLiteral("; deleted") : QStringLiteral("; cannot be deleted yet")));
            if (!deleted)
                fTakenIn << digest;
            continue;
        }
        auto doc = std::make_unique<TXML>();
        // Read here, taken in below (a damaged one is kept aside and the user told).
        if (!TakeInFile(path, [&] {
                doc->XMLFromBytes(file.bytes);
                if (!doc->FirstElement(kPlendo))
                    throw EXMLError(QStringLiteral("No PLENDO element"));
            }))
            continue;
        kept.push_back({path, digest, std::move(doc)});
    }
    // A set-aside file that a later one names was taken in by the run that wrote the later one: it
    // is held by that one and goes with it. Normally one is left to take in; were there more (a
    // run that could not read an earlier one), they come in the order they were written.
    QStringList contained;
    for (const TKept &k : kept)
        contained << Digests(k.doc->FirstElement(kPlendo));
    QStringList taken;
    for (TKept &k : kept) {
        fTakenIn << k.digest;
        fSetAsideDigests.insert(k.path, k.digest);
        if (contained.contains(k.digest)) {
            WriteLog(QStringLiteral("Unsaved user data held by a later set-aside file: ") + k.path);
            continue;
        }
        if (!taken.isEmpty())
            WriteLog(QStringLiteral("Unsaved user data taken in in place of ") + taken.last() + QStringLiteral(": ") + k.path);
        WriteLog(QStringLiteral("Merging unsaved user data: ") + k.path);
        // The whole user document as it was to be written: it takes the place of the older content.
        TXMLElement *root = k.doc->FirstElement(kPlendo);
        k.doc->RemoveElement(root);
        const int at = userXML->IndexOfElement(UserPlendoXML);
        userXML->DeleteElement(UserPlendoXML);
        UserPlendoXML = userXML->AddElement(root);
        if (at >= 0)
            userXML->Move(userXML->ElementCount() - 1, at);
        taken << k.path;
    }
    if (taken.isEmpty())
        return;
    Host.Message(Numbered(Host.Translate(QStringLiteral("Changes that could not be saved when Plendo last closed were kept in\r\n"
                                                        "%s\r\n\r\nThey have been restored."))),
                 Host.Translate(QStringLiteral("Unsaved changes restored")), 0, {taken.join(kCRLF)});
}

void TUserData::DeleteMergeFiles()
{
    for (const QString &path : std::as_const(fMergeFiles)) {
        if (!QFile::remove(path) && QFileInfo::exists(path)) {
            // A set-aside file stays named in the user file until it is gone.
            WriteLog(QStringLiteral("Cannot delete ") + path);
            continue;
        }
        if (const auto it = fSetAsideDigests.constFind(path); it != fSetAsideDigests.constEnd())
            fTakenIn.removeAll(it.value());
    }
    fMergeFiles.clear();
}

// ---- Notes overlay ----

TXMLElement *TUserData::XMLFromParallel(TXMLElement *parallelXML, const TXMLElement *likeMe, bool createIfNotPresent,
                                        int level)
{
    if (!likeMe)
        return nullptr;
    TXMLElement *container = parallelXML;
    if (level > 0) {
        const TXMLElementHolder *owner = likeMe->Owner();
        const TXMLElement *parent = owner ? owner->AsElement() : nullptr;
        container = parent ? XMLFromParallel(parallelXML, parent, createIfNotPresent, level - 1) : nullptr;
    }
    if (!container)
        return nullptr;
    QString key = likeMe->GetAttribute(kName);
    if (key.isEmpty())
        key = likeMe->GetAttribute(QStringLiteral("FILENAME"));
    if (TXMLElement *found = NameIndex::Find(container, likeMe->Name(), key))
        return found;
    return createIfNotPresent ? NameIndex::Append(container, likeMe->Name(), key) : nullptr;
}

TXMLElement *TUserData::IndirectXMLFromXML(const TXMLElement *xml) const
{
    if (!xml)
        return nullptr;
    TXMLElement *list = nullptr;
    if (AsciiEqualText(xml->Name(), u"Image"))
        list = PredefinedImagesXML;
    else if (AsciiEqualText(xml->Name(), u"MOVIE"))
        list = MoviesXML;
    if (!list)
        return nullptr;
    return NameIndex::Find(list, xml->Name(), xml->GetAttribute(kName));
}

QString TUserData::IndirectAttributeFromXML(const TXMLElement *xml, const QString &tag, int level, bool recheckLocal)
{
    if (!xml)
        return {};
    const TXMLElement *overlay = XMLFromParallel(userNotesXML, xml, false, level);
    QString result = IndirectAttributeFrom(xml, overlay, nullptr, tag, true);
    if (recheckLocal && result.isEmpty())
        result = Folders.Realize(tag, xml, localeCode, xlate);
    return result;
}

QString TUserData::IndirectAttributeFrom(const TXMLElement *xml, const TXMLElement *overlay, const TXMLElement *catalogue,
                                         const QString &tag, bool findCatalogue)
{
    const TXMLElement *source = nullptr;
    if (overlay) {
        const bool hasChild = std::any_of(overlay->Elements().begin(), overlay->Elements().end(),
                                          [&](const TXMLElement *c) { return AsciiEqualText(c->Name(), tag); });
        if (hasChild || !overlay->GetAttribute(tag).isEmpty())
            source = overlay;
    }
    if (!source)
        source = catalogue || !findCatalogue ? catalogue : IndirectXMLFromXML(xml);
    if (!source)
        source = xml;
    return Folders.Realize(tag, source, localeCode, xlate);
}

QString TUserData::IndirectAttributeFromXMLdefault(const TXMLElement *xml, const QString &tag)
{
    return IndirectAttributeFromXML(xml, tag, 0, false);
}

void TUserData::ResetIsUpdate(const TXMLElement *xml)
{
    if (TXMLElement *o = XMLFromParallel(userNotesXML, xml, true, 0))
        o->SetAttribute(QStringLiteral("ISUPDATE"), QStringLiteral("NO"));
}

void TUserData::ResetIsSeqUpdate(const TXMLElement *xml)
{
    if (TXMLElement *o = XMLFromParallel(userNotesXML, xml, true, 0))
        o->SetAttribute(QStringLiteral("ISSEQUPDATE"), QStringLiteral("NO"));
}

void TUserData::ResetIsMoved(const TXMLElement *xml)
{
    if (TXMLElement *o = XMLFromParallel(userNotesXML, xml, true, 1))
        o->SetAttribute(QStringLiteral("ISMOVED"), QStringLiteral("NO"));
}
