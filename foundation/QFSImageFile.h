#pragma once
// Content containers: one file holding many named entries, a file map locating them, and a
// signature; stored plain or scrambled (ObfuscationStream). TQuilFileSystem opens one container
// and hands out each entry as a TQFSFileStream, a window onto the entry's bytes.
//
// Layout (little-endian): 16-byte signature, a 0 byte, the entries' data, the map (one record per
// entry), and the map's length as the last 8 bytes. Entry names use "\" between folders, keep
// their case and are looked up with case ignored (all of Unicode: "Ä" finds "ä"); "/" in a looked-up name counts as "\".
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <QString>
#include <QStringList>

#include "GenericFileSystem.h"
#include "Stream.h"

class TObfuscationStream;

class EQFSError : public std::runtime_error {
public:
    explicit EQFSError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
class EQFSFileFormatError : public EQFSError {
public:
    using EQFSError::EQFSError;
};
class EQFSFileSignatureError : public EQFSError {
public:
    using EQFSError::EQFSError;
};

// One record of the file map.
struct TFileEntry {
    int64_t Location = 0;
    int64_t DataStart = 0;
    int64_t DataLen = 0;
    int64_t NameLen = 0;
    TDateTime DateTime = 0;
};

enum TQFSMode { qfsmRead, qfsmWrite };

// The container's stream, shared by the container and every entry stream it handed out. Each entry
// stream keeps its own position and reads at it (ReadAt). A container opened for reading only reads
// its file with pread, from any number of threads at once (the scrambling depends on the absolute
// position alone); one that may be written has one lock around every read and write.
struct TQFSContainerStream {
    std::mutex lock;
    std::unique_ptr<TStream> ownedBase;         // the file stream, when the container owns it
    std::unique_ptr<TObfuscationStream> scrambler; // over the base, when the container made one
    TStream *stream = nullptr;                  // what entries are read through
    bool concurrentReads = false;               // reads need no lock (set once, at opening)
    bool mapDirty = false;                      // an entry's date changed since the map was read
    ~TQFSContainerStream();
};

class TQFSFileStream : public TStream {
public:
    TQFSFileStream(const QString &filename, std::shared_ptr<TQFSContainerStream> parentStream,
                   std::shared_ptr<TFileEntry> fe, TQFSMode mode);

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return fe->DataLen; }
    void SetSize(int64_t newSize) override;

    QString FileName() const { return fFileName; }
    TDateTime DateTime() const { return fe->DateTime; }
    void SetDateTime(TDateTime value);

private:
    QString fFileName;
    std::shared_ptr<TQFSContainerStream> parentStream;
    std::shared_ptr<TFileEntry> fe;
    int64_t currentPos = 0;
    bool readOnly;
};

struct TNameNoCaseLess {
    bool operator()(const QString &a, const QString &b) const;
};

class TQuilFileSystem : public TFileSystem {
public:
    static constexpr int kMaxNameBytes = 260;

    // AFilename may be "file@key": the key text scrambles the container. Opens for reading and
    // writing unless readOnly (falling back to reading when the file cannot be written).
    TQuilFileSystem(const QString &AFilename, bool readOnly);
    // Works on a stream given by the caller; an empty stream becomes a new container of fileVersion
    // (0 or 1). Without takeownership the stream must outlive the container and its entry streams.
    TQuilFileSystem(const QString &myName, TStream *AStream, bool takeownership, int fileVersion);
    // Writes the map back when it changed (failures are logged; call WriteFileMap to see them).
    ~TQuilFileSystem() override;

    std::unique_ptr<TStream> openStream(const QString &aFilename, TOpenAction openAction) override;
    bool FileExists(const QString &aFilename) override;
    int FileAge(const QString &aFilename) override;
    bool SetDateTime(const QString &aFilename, TDateTime dateTime) override;
    int FindFirst(const QString &path, int attr, TSearchRec &SR) override;
    int FindNext(TSearchRec &SR) override;
    void FindClose(TSearchRec &SR) override;
    bool MkDir(const QString &) override { return true; }
    bool Rm(const QString &) override { return false; }
    int64_t FreeSpace() override { return -1; }

    QString FileInformation();
    int FileVersion() const { return fFileVersion; }
    bool IsScrambled() const;
    // The entry names in map order.
    QStringList EntryNames() const;
    // Writes the map (and the trailer) at the end of the container when it changed; raises on failure.
    void WriteFileMap();

private:
    using TFileMap = std::map<QString, std::shared_ptr<TFileEntry>, TNameNoCaseLess>;

    void Initialize(int version);
    void CheckSignature();
    void ReadFileMap();
    // The map key of a name: "/" as "\"; the entry found, trying the name without a leading
    // delimiter when the whole name is not there.
    TFileMap::iterator Lookup(const QString &aFilename, QString *usedName = nullptr);

    bool isInitialized = false;
    bool myStreamIsWritable = false;
    std::shared_ptr<TQFSContainerStream> myStream;
    TFileMap FileMap;
    int64_t FileMapOffset = 0;
    int64_t fileMapLength = 0; // L as last read or written
    int fFileVersion = 0;
};
