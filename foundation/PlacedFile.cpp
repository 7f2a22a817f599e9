/*
 * Opens a file by name so that only a regular file is read or handed on. OpenPlacedFile opens
 * without blocking, then JudgePlacedDescriptor checks the type and link count with fstat on that
 * same descriptor. OpenPlacedDevice wraps the descriptor in a QFile, and ReadPlacedFile reads the
 * file whole; both first hold its size to a cap through WithinCap. Each fills a TPlacedFile with a
 * status and a reason. PlacedNotRegular and PlacedLockNotRegular check by name instead, and they
 * follow links.
 */
#include "PlacedFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TPlacedStatus JudgePlacedDescriptor(int fd, const QString &fileName, TPlacedLinks links, QString *error)
{
    // Stores the reason only when the caller asked for one and returns the status, so each refusal
    // is a single return.
    const auto fail = [&](TPlacedStatus status, const QString &why) {
        if (error)
            *error = why;
        return status;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(TPlacedStatus::Failed, QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, ErrnoText(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(TPlacedStatus::NotRegular, S_ISDIR(st.st_mode) ? QStringLiteral("\"%1\" is a folder, not a data file.").arg(fileName)
                                                                  : QStringLiteral("\"%1\" is not a regular file.").arg(fileName));
    // Judged on what was opened: a name swapped after a look at it cannot slip through.
    if (links == TPlacedLinks::Refuse && st.st_nlink > 1)
        return fail(TPlacedStatus::NotRegular, QStringLiteral("\"%1\" is a second name of a file (a hard link).").arg(fileName));
    return TPlacedStatus::Ok;
}

int OpenPlacedFile(const QString &fileName, int accessFlags, TPlacedFile &result, TPlacedLinks links)
{
    const QByteArray path = QFile::encodeName(fileName);
    // With Refuse, O_NOFOLLOW makes the open fail with ELOOP when the last part of the name is a
    // symbolic link; links in the folder part are still followed.
    const int noFollow = links == TPlacedLinks::Refuse ? O_NOFOLLOW : 0;
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(path.constData(), accessFlags | noFollow | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // Under Refuse, ELOOP is the refused link. Under Follow it means a loop of links and is
        // Failed, like every error other than ENOENT.
        result.status = error == ENOENT ? TPlacedStatus::Missing : error == ELOOP && noFollow ? TPlacedStatus::NotRegular : TPlacedStatus::Failed;
        result.error = error == ELOOP && noFollow ? QStringLiteral("\"%1\" is a link.").arg(fileName)
                                                  : QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, ErrnoText(error));
        return -1;
    }
    // A refused descriptor is closed here, so -1 never leaves one open.
    result.status = JudgePlacedDescriptor(fd, fileName, links, &result.error);
    if (result.status != TPlacedStatus::Ok) {
        ::close(fd);
        return -1;
    }
    // Regular files never block; the descriptor goes back to plain reads for clarity.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

namespace {

// The size of an open regular file against a cap: false (status and error set) when larger.
bool WithinCap(int fd, const QString &fileName, qint64 maxSize, TPlacedFile &result)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        st.st_size = 0; // the reads keep to the cap all the same
    if (st.st_size <= maxSize)
        return true;
    result.status = TPlacedStatus::TooLarge;
    result.error = QStringLiteral("\"%1\" is too large (%2 bytes) to be a data file.").arg(fileName).arg(qint64(st.st_size));
    return false;
}

} // namespace

std::unique_ptr<QFile> OpenPlacedDevice(const QString &fileName, qint64 maxSize, TPlacedFile *result)
{
    TPlacedFile own;
    TPlacedFile &r = result ? *result : own;
    const int fd = OpenPlacedFile(fileName, O_RDONLY, r);
    if (fd < 0)
        return nullptr;
    if (!WithinCap(fd, fileName, maxSize, r)) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>(fileName);
    // On success the QFile closes the descriptor (AutoCloseHandle); on failure it is closed here.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        r.status = TPlacedStatus::Failed;
        r.error = QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file->errorString());
        return nullptr;
    }
    r.status = TPlacedStatus::Ok;
    return file;
}

TPlacedFile ReadPlacedFile(const QString &fileName, qint64 maxSize, TPlacedLinks links)
{
    TPlacedFile result;
    const int fd = OpenPlacedFile(fileName, O_RDONLY, result, links);
    if (fd < 0)
        return result;
    // OpenPlacedFile left Ok behind; setting Failed now means a read error that returns early does
    // not report success.
    result.status = TPlacedStatus::Failed;
    if (!WithinCap(fd, fileName, maxSize, result)) {
        ::close(fd);
        return result;
    }
    struct stat st {};
    QByteArray bytes;
    // The reservation is at most maxSize, since WithinCap passed; the loop works without it.
    if (::fstat(fd, &st) == 0)
        bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, ErrnoText(errno));
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        // A file growing while it is read is held to the cap as well.
        if (bytes.size() + n > maxSize) {
            // Example: with maxSize 100, 90 bytes held and a chunk of 20, the total of 110 exceeds
            // the cap; a file of exactly 100 bytes is read in full.
            result.status = TPlacedStatus::TooLarge;
            result.error = QStringLiteral("\"%1\" is too large to be a data file.").arg(fileName);
            ::close(fd);
            return result;
        }
        bytes.append(buffer, qsizetype(n));
    }
    ::close(fd);
    result.status = TPlacedStatus::Ok;
    result.bytes = std::move(bytes);
    return result;
}

bool PlacedNotRegular(const QString &fileName)
{
    struct stat st {};
    // stat follows a link; when it fails (nothing is there) the answer is false.
    return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

QString PlacedLockNotRegular(const QString &lockName)
{
    for (const QString &name : {lockName, lockName + QStringLiteral(".rmlock")})
        if (PlacedNotRegular(name))
            return name;
    return {};
}
