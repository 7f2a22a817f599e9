#include "SaveFile.h"

namespace {

constexpr qsizetype kBufferSize = 64 * 1024;

} // namespace

TSaveFile::TSaveFile(const QString &name) : QSaveFile(name) {}

bool TSaveFile::open(OpenMode mode)
{
    fBuffer.clear();
    fReason.clear();
    fFailed = false;
    if (QSaveFile::open(mode | QIODevice::Unbuffered))
        return true;
    Failed();
    return false;
}

bool TSaveFile::seek(qint64 offset)
{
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
    if (Drain() && QSaveFile::commit())
        return true;
    Failed();
    if (isOpen())
        cancelWriting();
    return false;
}

QString TSaveFile::Reason() const
{
    return fReason.isEmpty() ? errorString() : fReason;
}
