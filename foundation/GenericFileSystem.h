#pragma once
// One interface over the two stores content is read from: the disk and the content containers.
// Disk paths may be written with "\" or "/"; "\" is turned into "/" at the disk boundary.
#include <cstdint>
#include <memory>

#include <QDateTime>
#include <QString>

#include "Stream.h"

// Days since 30 December 1899, the time of day as the fraction.
using TDateTime = double;

enum TOpenAction { oaCreateAlways, oaCreateNever, oaCreateIfNotExist };

// File attribute bits of search records and attribute masks.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faNormal = 0x80;
constexpr int faSymLink = 0x400; // a symbolic link (recursive listings do not follow it)

// File times are 100-nanosecond ticks since 1 January 1601.
struct TFindData {
    int64_t CreationTime = 0;
    int64_t LastAccessTime = 0;
    int64_t LastWriteTime = 0;
    uint32_t Reserved0 = 0;
    uint32_t Reserved1 = 0;
};

// One search result plus the state of the searches running on it. Each kind of search keeps its
// own state in the record itself, so records on different threads never share anything.
struct TSearchRec {
    int Time = 0;       // DOS date and time (local)
    int64_t Size = 0;
    int Attr = 0;
    QString Name;
    int ExcludeAttr = 0;
    TFindData FindData;
    std::shared_ptr<void> FindHandle;   // FindFirst/FindNext of one file system
    std::shared_ptr<void> FindAllState; // FindAllFirst/FindAllNext
    std::shared_ptr<void> MergedState;  // the layered set's merged listing
};

class TFileSystem {
public:
    explicit TFileSystem(const QString &name = QString()) : fName(name) {}
    virtual ~TFileSystem() = default;
    TFileSystem(const TFileSystem &) = delete;
    TFileSystem &operator=(const TFileSystem &) = delete;

    QString Name() const { return fName; }

    // The stream belongs to the caller; nullptr when the store has no such file.
    virtual std::unique_ptr<TStream> openStream(const QString &aFilename, TOpenAction openAction) = 0;
    virtual bool FileExists(const QString &aFilename);
    // DOS date (high 16 bits) and time (low 16 bits) of the last write; 0 when the file is missing.
    virtual int FileAge(const QString &aFilename);
    virtual bool SetDateTime(const QString &aFilename, TDateTime dateTime);
    // Depth-unlimited search of the folder tree under path's folder for path's file mask.
    virtual int FindAllFirst(const QString &path, int attr, TSearchRec &SR);
    // 0 when SR holds an entry, nonzero when there is no (further) entry.
    virtual int FindFirst(const QString &path, int attr, TSearchRec &SR) = 0;
    virtual int FindNext(TSearchRec &SR) = 0;
    virtual void FindClose(TSearchRec &SR) = 0;
    virtual bool MkDir(const QString &path) = 0;
    virtual bool Rm(const QString &path) = 0;
    virtual int64_t FreeSpace() = 0;

    int FindAllNext(TSearchRec &SR);
    void FindAllClose(TSearchRec &SR);

protected:
    QString fName;

private:
    int FindAllAdvance(TSearchRec &SR);
};

// The disk. Use the one global object (NativeFileSystem()).
class TNativeFileSystem : public TFileSystem {
public:
    std::unique_ptr<TStream> openStream(const QString &aFilename, TOpenAction openAction) override;
    int FindFirst(const QString &path, int attr, TSearchRec &SR) override;
    int FindNext(TSearchRec &SR) override;
    void FindClose(TSearchRec &SR) override;
    bool MkDir(const QString &path) override;
    bool Rm(const QString &path) override;
    int64_t FreeSpace() override { return -1; }
};

TNativeFileSystem &NativeFileSystem();

// 100-nanosecond ticks since 1601 for a date-time; no time-zone conversion.
int64_t DateTimeToFileTime(TDateTime dt);
// A file time as a DOS date and time, unconverted; 0 when it lies outside 1980..2107.
int FileTimeToDosDateTime(int64_t fileTime);
// The file time of a moment (UTC).
int64_t QDateTimeToFileTime(const QDateTime &moment);
// A TDateTime from the local wall-clock fields of a moment, and back.
TDateTime QDateTimeToDateTime(const QDateTime &moment);

// A path's separator as stored names have it: '/' on the disk, '\\' in names from stored files.
bool IsPathDelimiter(QChar c);

// Windows wildcard matching of one file name: "*" any run, "?" one character, case ignored (Ä = ä);
// a mask ending in ".*" also matches names without a dot ("*.*" matches every name).
bool MatchesWildcard(const QString &name, const QString &mask);
// The same matching without the ".*" rule (container entry names).
bool MatchesMaskNoCase(const QString &name, const QString &mask);

// The disk form of a path: "\" becomes "/"; when the exact path does not exist, each missing
// component is matched without regard to case in its folder. Returns the path to use.
QString ResolveDiskPath(const QString &path);
// A disk path as the user reads it (boxes, the log): its separators all "/", as the disk is
// asked for it; nothing is looked up. Names stored in data keep their own form.
QString NativePath(const QString &path);

// Why a name found in a disk folder cannot stand for its file in stored data, where "\" separates
// folders and a name is one line of text; empty when it can. Such a file is left out of what the
// program lists from the disk (and logged), never taken for another.
QString StoredNameProblem(const QString &name);
// A name as one line of the log: control characters as "\xNN".
QString LoggableName(const QString &name);
// The entries of a disk folder whose names are no UTF-8 text, as LoggableName writes them with
// each byte outside UTF-8 as "\xNN". Qt's listings leave such entries out without a word, and a
// QString path cannot reach them.
QStringList UndecodableNames(const QString &diskFolder);
