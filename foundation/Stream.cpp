/*
 * Implements the stream base's shared helpers on top of Read, Write and Seek, plus a file stream
 * over QFile and a memory stream over a QByteArray. The helpers turn short transfers into
 * exceptions, copy in bounded chunks and read the rest of a stream. File streams opened read-only
 * answer ReadAt with pread, so readers on several threads never share a position.
 */
#include "Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "PlacedFile.h"

// The size is found by seeking to the end and back, so the position is left where it was.
int64_t TStream::Size()
{
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    // Base streams have a fixed size; the file and memory streams override this.
    throw EStreamError(QStringLiteral("The stream's size cannot be changed"));
}

int64_t TStream::ReadAt(int64_t position, void *buffer, int64_t count)
{
    // This version moves the shared position, so concurrent callers must serialise.
    Seek(position, TSeekOrigin::soBeginning);
    return Read(buffer, count);
}

void TStream::ReadBuffer(void *buffer, int64_t count)
{
    // A count of 0 or less never calls Read, so an empty request cannot raise.
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void *buffer, int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

int64_t TStream::CopyFrom(TStream &source, int64_t count)
{
    // Count 0 copies the whole source, so the source's position is reset first.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int64_t total = count;
    // The buffer is capped at 1 MiB: a count of 100 allocates 100 bytes, while 5 MiB allocates 1
    // MiB and loops five times.
    QByteArray buf(int(std::min<int64_t>(count, 1 << 20)), Qt::Uninitialized);
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, buf.size());
        // Any short read or write raises, so a normal return always means total bytes were copied.
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.constData(), n);
        count -= n;
    }
    return total;
}

QByteArray TStream::ReadAll()
{
    // A position past the end gives 0 rather than a negative size.
    const int64_t rest = std::max<int64_t>(0, Size() - Position());
    QByteArray out(qsizetype(rest), Qt::Uninitialized);
    const int64_t n = rest > 0 ? Read(out.data(), rest) : 0;
    // The array is trimmed to what Read actually delivered, which can be less than Size reported.
    out.resize(qsizetype(std::max<int64_t>(0, n)));
    return out;
}

TFileStream::TFileStream(const QString &fileName, TFileMode mode) : fFile(fileName)
{
    QIODevice::OpenMode m = QIODevice::ReadOnly;
    if (mode == TFileMode::fmOpenReadWrite)
        m = QIODevice::ReadWrite;
    else if (mode == TFileMode::fmCreate)
        m = QIODevice::ReadWrite | QIODevice::Truncate;
    // Only fmCreate may make a new file; the other modes check that the file exists first.
    if (mode != TFileMode::fmCreate && !fFile.exists())
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". The file does not exist").arg(fileName));
    if (mode == TFileMode::fmCreate) {
        if (!fFile.open(m))
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, fFile.errorString()));
        return;
    }
    // An existing file may have been put there by another user (pictures and containers in a
    // shared folder): a FIFO or device under the name is refused instead of blocking the reader.
    TPlacedFile placed;
    // QFile takes over the descriptor with AutoCloseHandle. If QFile refuses it, the descriptor is
    // closed here so it does not leak.
    const int fd = OpenPlacedFile(fileName, mode == TFileMode::fmOpenReadWrite ? O_RDWR : O_RDONLY, placed);
    if (fd < 0)
        throw EFOpenError(placed.error);
    if (!fFile.open(fd, m, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, fFile.errorString()));
    }
    // fmCreate returned earlier, so only fmOpenRead sets this, and with it pread-based ReadAt and
    // ConcurrentReads.
    fReadOnly = mode == TFileMode::fmOpenRead;
}

int64_t TFileStream::Read(void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const qint64 n = fFile.read(static_cast<char *>(buffer), count);
    // A read error comes back as 0, the same as end of file.
    return n < 0 ? 0 : n;
}

int64_t TFileStream::ReadAt(int64_t position, void *buffer, int64_t count)
{
    if (!fReadOnly)
        return TStream::ReadAt(position, buffer, count);
    auto *out = static_cast<char *>(buffer);
    int64_t done = 0;
    // pread loops until count bytes arrive, the file ends (0) or an error occurs, and EINTR
    // retries the same offset. QFile's position is neither used nor moved.
    while (done < count && position >= 0) {
        const ssize_t n = ::pread(fFile.handle(), out + done, size_t(count - done), off_t(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const qint64 n = fFile.write(static_cast<const char *>(buffer), count);
    return n < 0 ? 0 : n;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent)
        target = fFile.pos() + offset;
    else if (origin == TSeekOrigin::soEnd)
        target = fFile.size() + offset;
    // A seek before the start clamps to 0 rather than failing.
    if (target < 0)
        target = 0;
    if (target != fFile.pos())
        fFile.seek(target);
    // QFile's actual position is returned, so a failed seek reports where the file still is.
    return fFile.pos();
}

int64_t TFileStream::Size()
{
    return fFile.size();
}

void TFileStream::SetSize(int64_t newSize)
{
    if (!fFile.resize(newSize))
        throw EWriteError(QStringLiteral("Cannot resize \"%1\": %2").arg(fFile.fileName(), fFile.errorString()));
}

int64_t TMemoryStream::Read(void *buffer, int64_t count)
{
    // Example: with 10 bytes held, fPos 8 and count 5, n is clamp(2, 0, 5) = 2. With fPos 12 the
    // difference -2 clamps to 0, and a negative count reads nothing.
    const int64_t n = std::clamp<int64_t>(int64_t(fData.size()) - fPos, 0, std::max<int64_t>(count, 0));
    if (n > 0)
        std::memcpy(buffer, fData.constData() + fPos, size_t(n));
    fPos += n;
    return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // Writing past the end grows the data to fPos + count, so a position left beyond the end by
    // Seek takes effect here.
    if (fPos + count > fData.size())
        fData.resize(qsizetype(fPos + count));
    std::memcpy(fData.data() + fPos, buffer, size_t(count));
    fPos += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent)
        target = fPos + offset;
    else if (origin == TSeekOrigin::soEnd)
        target = fData.size() + offset;
    // Unlike the file stream, the position may lie past the end, and Read there returns 0.
    fPos = std::max<int64_t>(0, target);
    return fPos;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    fData.resize(qsizetype(std::max<int64_t>(0, newSize)));
    // Shrinking pulls the position back to the new end.
    fPos = std::min<int64_t>(fPos, fData.size());
}
