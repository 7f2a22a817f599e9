/*
 * Writes and opens files named by a server's answer so that no symbolic link under the name is
 * ever followed. EntryAt classifies a path with lstat, and WriteWhole writes a hidden sibling file
 * and renames it over the target. TFolder holds an O_PATH descriptor whose real place, read back
 * through /proc/self/fd, must match an expected path. Every later TFolder call reaches names
 * through that descriptor with the *at calls, so Open must return Held first; otherwise they give
 * Missing, -1 or false. A download is opened with OpenForDownload, filled by the caller, then
 * synced and renamed into place by Commit.
 */
#include "ServerFiles.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "SaveFile.h"

#include "PlacedFile.h"

namespace serverfiles {

namespace {

QString Why(const QString &what, const QString &path)
{
    // Reads errno, so it must be called right after the failing call, before anything else can
    // change errno.
    return what + QStringLiteral(" \"") + path + QStringLiteral("\": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

TEntry EntryAt(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return TEntry::Missing;
    if (S_ISLNK(st.st_mode))
        return TEntry::Link;
    return S_ISREG(st.st_mode) ? TEntry::File : TEntry::Other;
}

bool WriteWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Only a folder, FIFO, device or the like stops here; a link is allowed because the rename
    // replaces the link itself.
    if (EntryAt(path) == TEntry::Other)
        return fail(QStringLiteral("Not a file: \"") + path + u'"');
    // Written whole under a fresh name of its own in the target's folder (so the rename stays on
    // one file system), then renamed over whatever entry is there: never written through a link.
    // The save helper keeps the system's reason when the disk fills up in the middle.
    const QFileInfo info(path);
    QString temp;
    // Up to 100 tries of eight random lowercase letters, e.g. "/dir/.list.xml.qwertyui"; when
    // every try names an existing entry, the write fails.
    for (int attempt = 0; attempt < 100 && temp.isEmpty(); ++attempt) {
        QString random;
        for (int i = 0; i < 8; ++i)
            random += QChar(u'a' + char16_t(QRandomGenerator::global()->bounded(26)));
        const QString name = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' + random;
        if (EntryAt(name) == TEntry::Missing)
            temp = name;
    }
    if (temp.isEmpty())
        return fail(QStringLiteral("Cannot create a file beside \"") + path + u'"');
    TSaveFile f(temp);
    if (!f.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot create a file beside \"") + path + QStringLiteral("\": ") + f.Reason());
    // Read and write for the owner only, as the header promises.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write and a failed commit both fail, with the save helper's reason.
    if (f.write(bytes) != bytes.size() || !f.Commit())
        return fail(QStringLiteral("Cannot write \"") + path + QStringLiteral("\": ") + f.Reason());
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        // The reason is taken before unlink, which would overwrite errno from the failed rename.
        const QString why = Why(QStringLiteral("Cannot rename into"), path);
        ::unlink(QFile::encodeName(temp).constData());
        return fail(why);
    }
    return true;
}

TFolder::~TFolder()
{
    if (fFd >= 0)
        ::close(fFd);
}

TFolder::TOpen TFolder::Open(const QString &folder, const QString &realFolder, QString *error)
{
    // Reopening drops the previous descriptor; fPath takes the new name even when the open is then
    // refused.
    if (fFd >= 0) {
        ::close(fFd);
        fFd = -1;
    }
    fPath = folder;
    const auto refuse = [&](const QString &why) {
        if (error)
            *error = why;
        if (fFd >= 0)
            ::close(fFd);
        fFd = -1;
        return TOpen::Refused;
    };
    // A path descriptor: it asks for no more rights on the folder than a name below it does.
    fFd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A missing folder is not an error: *error is left untouched and the caller may create it.
    if (fFd < 0)
        return errno == ENOENT || errno == ENOTDIR ? TOpen::Missing : refuse(Why(QStringLiteral("Cannot open the folder"), folder));
    // Where the descriptor really leads, whatever the name led through on the way.
    char real[4096];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fFd);
    const ssize_t n = ::readlink(self.constData(), real, sizeof real);
    // A result that fills the whole 4096-byte buffer may be cut short, so it is refused like a
    // failure.
    if (n <= 0 || size_t(n) >= sizeof real)
        return refuse(Why(QStringLiteral("Cannot tell where the folder lies"), folder));
    const QString place = QFile::decodeName(QByteArray(real, n));
    // An empty realFolder is always refused, so a folder that was never checked is never held.
    if (realFolder.isEmpty() || place != realFolder)
        return refuse(QStringLiteral("The folder \"") + folder + QStringLiteral("\" lies at \"") + place
                      + QStringLiteral("\", not where it was checked"));
    return TOpen::Held;
}

TEntry TFolder::EntryAt(const QString &name) const
{
    struct stat st {};
    // Relative to the held descriptor, so a name with a link in its last part reports Link rather
    // than its target.
    if (fFd < 0 || ::fstatat(fFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return TEntry::Missing;
    if (S_ISLNK(st.st_mode))
        return TEntry::Link;
    return S_ISREG(st.st_mode) ? TEntry::File : TEntry::Other;
}

qint64 TFolder::Size(const QString &name) const
{
    struct stat st {};
    if (fFd < 0 || ::fstatat(fFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

int TFolder::OpenForDownload(const QString &name, bool append, mode_t mode, QString *error) const
{
    const QString path = fPath + u'/' + name;
    if (fFd < 0) {
        if (error)
            *error = QStringLiteral("No folder is held for \"") + path + u'"';
        return -1;
    }
    // O_NOFOLLOW makes a symbolic link fail with ELOOP; O_NONBLOCK keeps a FIFO without a reader
    // from blocking the open. It is cleared again below.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0);
    const int fd = ::openat(fFd, QFile::encodeName(name).constData(), flags, mode);
    if (fd < 0) {
        if (error)
            *error = errno == ELOOP ? QStringLiteral("A link is under the name \"") + path + u'"' : Why(QStringLiteral("Cannot open"), path);
        return -1;
    }
    // Checked on what was opened: a FIFO or device is no download, and a file with a second name
    // (a hard link) may be one outside the folder, which the server's bytes must not change.
    if (JudgePlacedDescriptor(fd, path, TPlacedLinks::Refuse, error) != TPlacedStatus::Ok) {
        ::close(fd);
        return -1;
    }
    const int blocking = ::fcntl(fd, F_GETFL);
    // Truncation comes only after the descriptor passed the check, so a refused file is never
    // emptied.
    if (blocking < 0 || ::fcntl(fd, F_SETFL, blocking & ~O_NONBLOCK) != 0 || (!append && ::ftruncate(fd, 0) != 0)) {
        if (error)
            *error = Why(QStringLiteral("Cannot open"), path);
        ::close(fd);
        return -1;
    }
    return fd;
}

int TFolder::OpenForReading(const QString &name) const
{
    if (fFd < 0)
        return -1;
    const int fd = ::openat(fFd, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    // Same checks as a download. Blocking is restored so that later reads wait for data normally.
    if (JudgePlacedDescriptor(fd, fPath + u'/' + name, TPlacedLinks::Refuse) != TPlacedStatus::Ok || flags < 0
        || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool TFolder::Remove(const QString &name) const
{
    return fFd >= 0 && ::unlinkat(fFd, QFile::encodeName(name).constData(), 0) == 0;
}

bool TFolder::RemoveOwnFile(const QString &name) const
{
    struct stat st {};
    // st_nlink above 1 means the file has a second name somewhere, so it is not the program's own.
    if (fFd < 0 || ::fstatat(fFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return false;
    return Remove(name);
}

bool TFolder::Commit(const QString &from, const QString &to, QString *error) const
{
    // The fsync goes through a descriptor checked like any read, so a link under from makes the
    // commit fail. The data reaches the disk before the name points at it.
    const int fd = OpenForReading(from);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced || ::renameat(fFd, QFile::encodeName(from).constData(), fFd, QFile::encodeName(to).constData()) != 0) {
        if (error)
            *error = Why(QStringLiteral("Cannot put in place"), fPath + u'/' + to);
        return false;
    }
    return true;
}

qint64 TFolder::FreeBytes() const
{
    struct statvfs st {};
    if (fFd < 0 || ::fstatvfs(fFd, &st) != 0)
        return -1;
    // f_bavail leaves out blocks reserved for the superuser; e.g. 1000 blocks of 4096 bytes give
    // 4,096,000.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

} // namespace serverfiles
