/*
 * Writes files through QSaveFile, opened unbuffered, with its own 64 KiB buffer and a sticky
 * failure that keeps the first reason seen. While the temporary file exists, an entry in a journal
 * folder records which file it is to replace; the entry is removed after commit, on a failed
 * commit, on reopening and on destruction. The journal folder is global and mutex-guarded, and it
 * is created at most once after each SetSaveJournalFolder.
 */
#include "SaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include "Folders.h"

namespace {

// Pieces smaller than this are gathered; a piece this size or larger, arriving with the buffer
// empty, is written directly.
constexpr qsizetype kBufferSize = 64 * 1024;

std::mutex gJournalLock;
QString gJournal;
// Reset whenever the folder changes, so the new folder is made on the next open.
bool gJournalMade = false;

} // namespace

QString SaveTargetName(const QString &name)
{
    QFileInfo info(name);
    // Follows at most 128 links, so a loop of links still ends; the clean absolute path is what
    // the journal records.
    for (int depth = 128; depth > 0 && info.isSymLink(); --depth)
        info.setFile(info.symLinkTarget());
    return QDir::cleanPath(info.absoluteFilePath());
}

void SetSaveJournalFolder(const QString &folder)
{
    const std::lock_guard<std::mutex> hold(gJournalLock);
    gJournal = folder;
    gJournalMade = false;
}

QString SaveJournalFolder()
{
    const std::lock_guard<std::mutex> hold(gJournalLock);
    return gJournal;
}

TSaveFile::TSaveFile(const QString &name) : QSaveFile(name) {}

TSaveFile::~TSaveFile()
{
    Unnote();
}

bool TSaveFile::open(OpenMode mode)
{
    Unnote();
    fBuffer.clear();
    fReason.clear();
    fFailed = false;
    // Unbuffered, so QSaveFile's buffer does not stack on fBuffer.
    if (QSaveFile::open(mode | QIODevice::Unbuffered)) {
        Note();
        return true;
    }
    Failed();
    return false;
}

// The entry is "<device>-<inode>" of the file being written, holding the name of the file it is to
// replace. It is written after the file was made, so a kill in between leaves a file nobody
// removes: never one of the user's removed.
void TSaveFile::Note()
{
    QString folder;
    {
        const std::lock_guard<std::mutex> hold(gJournalLock);
        if (gJournal.isEmpty())
            return;
        if (!gJournalMade)
            gJournalMade = folders::MakePrivateFolder(gJournal);
        if (!gJournalMade)
            return;
        folder = gJournal;
    }
    struct stat st {};
    if (::fstat(handle(), &st) != 0)
        return;
    // The entry is named after the device and inode of the open temporary file.
    const QString entry = folder + u'/' + QString::number(quint64(st.st_dev)) + u'-' + QString::number(quint64(st.st_ino));
    const QByteArray target = QFile::encodeName(SaveTargetName(fileName()));
    // O_NOFOLLOW refuses a link at the entry's name, and mode 0600 keeps the entry to the owner.
    const int fd = ::open(QFile::encodeName(entry).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // An entry with a cut-short name is removed rather than kept.
    const bool written = ::write(fd, target.constData(), size_t(target.size())) == target.size();
    ::close(fd);
    if (written)
        fNote = entry;
    else
        QFile::remove(entry);
}

void TSaveFile::Unnote()
{
    if (fNote.isEmpty())
        return;
    ::unlink(QFile::encodeName(fNote).constData());
    fNote.clear();
}

bool TSaveFile::seek(qint64 offset)
{
    // Buffered bytes must reach the file before the position moves, or they would land at the new
    // offset.
    return Drain() && QSaveFile::seek(offset);
}

qint64 TSaveFile::writeData(const char *data, qint64 len)
{
    if (fFailed)
        return -1;
    if (fBuffer.isEmpty() && len >= kBufferSize) // a large piece goes out as it is
        return WriteOut(data, len) ? len : -1;
    fBuffer.append(data, len);
    if (fBuffer.size() >= kBufferSize && !Drain())
        return -1;
    // Reports success for bytes only buffered; a failure shows up at a later drain, seek or
    // Commit.
    return len;
}

bool TSaveFile::WriteOut(const char *data, qint64 len)
{
    if (fFailed)
        return false;
    qint64 done = 0;
    while (done < len) {
        // A short write is no error yet: the rest, written again, fails with the reason.
        const qint64 n = QSaveFile::writeData(data + done, len - done);
        if (n <= 0) {
            Failed();
            return false;
        }
        done += n;
    }
    return true;
}

bool TSaveFile::Drain()
{
    const bool ok = WriteOut(fBuffer.constData(), fBuffer.size());
    fBuffer.clear();
    return ok;
}

void TSaveFile::Failed()
{
    // The first reason is kept; later failures replace it only if it was empty.
    if (!fFailed || fReason.isEmpty())
        fReason = errorString();
    fFailed = true;
}

bool TSaveFile::Commit()
{
    if (!isOpen()) {
        if (fReason.isEmpty())
            fReason = QStringLiteral("The file is not open");
        return false;
    }
    // The buffer is drained before committing, and the entry is removed only after the target has
    // been replaced.
    if (Drain() && QSaveFile::commit()) {
        Unnote();
        return true;
    }
    Failed();
    // A failed commit that left the file open is cancelled, so the temporary file is discarded.
    if (isOpen())
        cancelWriting();
    Unnote();
    return false;
}

QString TSaveFile::Reason() const
{
    return fReason.isEmpty() ? errorString() : fReason;
}
