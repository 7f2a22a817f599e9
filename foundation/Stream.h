#pragma once
// The program's stream base: content files, containers, scrambled containers and movies are all
// read through it. Positions and sizes are 64-bit.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QString>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A stream operation failed (short read, short write, file cannot be opened).
class EStreamError : public std::runtime_error {
public:
    explicit EStreamError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream &) = delete;
    TStream &operator=(const TStream &) = delete;

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual int64_t Read(void *buffer, int64_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual int64_t Write(const void *buffer, int64_t count) = 0;
    // Moves the position; returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    virtual int64_t Size();
    virtual void SetSize(int64_t newSize);
    // Reads up to count bytes at position, without using or moving the stream's position. Streams
    // whose ConcurrentReads() holds answer it from several threads at once; the others seek and
    // read (their caller serialises).
    virtual int64_t ReadAt(int64_t position, void *buffer, int64_t count);
    virtual bool ConcurrentReads() const { return false; }
    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

    // Reads or writes exactly count bytes or raises EReadError / EWriteError.
    void ReadBuffer(void *buffer, int64_t count);
    void WriteBuffer(const void *buffer, int64_t count);
    // Copies count bytes from source (all of it from its start when count is 0); returns the count.
    int64_t CopyFrom(TStream &source, int64_t count);
    // The rest of the stream from the current position.
    QByteArray ReadAll();
};

enum class TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate };

// A stream over a disk file.
class TFileStream : public TStream {
public:
    // Raises EFOpenError with the file name and the reason when the file cannot be opened.
    TFileStream(const QString &fileName, TFileMode mode);
    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;
    // pread on the file: opened for reading only, nothing this stream writes can sit in a buffer.
    int64_t ReadAt(int64_t position, void *buffer, int64_t count) override;
    bool ConcurrentReads() const override { return fReadOnly; }
    QString FileName() const { return fFile.fileName(); }
    bool Flush() { return fFile.flush(); }

private:
    QFile fFile;
    bool fReadOnly = false;
};

// A stream over bytes in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray data) : fData(std::move(data)) {}
    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return fData.size(); }
    void SetSize(int64_t newSize) override;
    const QByteArray &Data() const { return fData; }

private:
    QByteArray fData;
    int64_t fPos = 0;
};
