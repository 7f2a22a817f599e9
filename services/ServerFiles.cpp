#include "ServerFiles.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace serverfiles {

namespace {

QString Why(const QString &what, const QString &path)
{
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
    if (EntryAt(path) == TEntry::Other)
        return fail(QStringLiteral("Not a file: \"") + path + u'"');
    // Made with O_EXCL in the target's own folder: never through a link, and renamed on the same
    // file system.
    QTemporaryFile temp(QFileInfo(path).absolutePath() + u'/' + u'.' + QFileInfo(path).fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(QStringLiteral("Cannot create a file beside \"") + path + QStringLiteral("\": ") + temp.errorString());
    if (temp.write(bytes) != bytes.size() || !temp.flush() || ::fsync(temp.handle()) != 0)
        return fail(QStringLiteral("Cannot write \"") + path + QStringLiteral("\": ") + temp.errorString());
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(Why(QStringLiteral("Cannot rename into"), path));
    temp.setAutoRemove(false);
    return true;
}

int OpenForDownload(const QString &path, bool append, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0);
    const int fd = ::open(name.constData(), flags, 0600);
    if (fd < 0) {
        if (error)
            *error = errno == ELOOP ? QStringLiteral("A link is under the name \"") + path + u'"' : Why(QStringLiteral("Cannot open"), path);
        return -1;
    }
    // Checked on what was opened: a FIFO or device is no download, and a file with a second name
    // (a hard link) may be one outside the folder, which the server's bytes must not change.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        if (error)
            *error = st.st_nlink > 1 ? QStringLiteral("A hard link is under the name \"") + path + u'"'
                                     : QStringLiteral("Not a file: \"") + path + u'"';
        ::close(fd);
        return -1;
    }
    const int blocking = ::fcntl(fd, F_GETFL);
    if (blocking < 0 || ::fcntl(fd, F_SETFL, blocking & ~O_NONBLOCK) != 0 || (!append && ::ftruncate(fd, 0) != 0)) {
        if (error)
            *error = Why(QStringLiteral("Cannot open"), path);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace serverfiles
