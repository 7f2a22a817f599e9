/*
 * Adapts a TStream to QIODevice reading. The device opens unbuffered at the stream's start, and
 * each read first moves the stream to the device's position, so reading still happens at the right
 * place after others have moved the stream. Stream exceptions become a -1 read that carries the
 * message.
 */
#include "StreamDevice.h"

TStreamDevice::TStreamDevice(TStream *stream, QObject *parent) : QIODevice(parent), fStream(stream)
{
    fStream->Seek(0, TSeekOrigin::soBeginning);
    // Unbuffered: the device's position is always the stream's.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TStreamDevice::TStreamDevice(std::unique_ptr<TStream> stream, QObject *parent)
    : TStreamDevice(stream.get(), parent)
{
    // This is set after the delegating constructor has used the raw pointer, and it destroys the
    // stream together with the device.
    fOwned = std::move(stream);
}

qint64 TStreamDevice::size() const
{
    return fStream->Size();
}

bool TStreamDevice::seek(qint64 pos)
{
    if (pos < 0 || !QIODevice::seek(pos))
        return false;
    // QIODevice's position is updated first, and the seek fails if the stream lands anywhere else.
    return fStream->Seek(pos, TSeekOrigin::soBeginning) == pos;
}

qint64 TStreamDevice::readData(char *data, qint64 maxSize)
{
    try {
        if (fStream->Position() != pos())
            fStream->Seek(pos(), TSeekOrigin::soBeginning);
        return fStream->Read(data, maxSize);
    } catch (const std::exception &e) {
        setErrorString(QString::fromLocal8Bit(e.what()));
        return -1;
    }
}

qint64 TStreamDevice::writeData(const char *, qint64)
{
    return -1;
}
