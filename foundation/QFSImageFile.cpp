/*
 * Reads and writes containers in the layout the header describes. The path-taking constructor
 * splits a key off the name and opens the file. Initialize writes a fresh header into an empty
 * writable stream and checks the signature, with CheckSignature finding a key by trial when the
 * bytes are scrambled; it then locates the map through the trailer, and ReadFileMap loads it into
 * a case-insensitive map. openStream hands out TQFSFileStream windows that share one
 * TQFSContainerStream and its lock; new entries are appended at the end and mark the map outdated.
 * WriteFileMap then appends a fresh map and trailer, and the destructor calls it as well.
 */
#include "QFSImageFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <QtEndian>

#include "GeneralLog.h"
#include "ObfuscationStream.h"

namespace {

// Index 0 is the format 0 signature and index 1 the format 1 signature; only the first 16 bytes of
// each are stored or compared.
const char *const kSignatures[2] = {"QuilFileSystem  ", "Quil2FileSystem "};
// The 16-byte signature plus the 0 byte after it; no entry's data may start before this.
constexpr int64_t kHeaderSize = 17;
constexpr int64_t kTrailerSize = 8;

// A record holds four 8-byte numbers, an 8-byte date in format 1 only, the name, and then five 0
// bytes: 32+8+5 = 45 or 32+5 = 37 bytes besides the name.
int64_t RecordFixedSize(int version)
{
    return version == 1 ? 45 : 37;
}

int64_t NameOffset(int version)
{
    return version == 1 ? 40 : 32;
}

QString MapKey(const QString &name)
{
    QString key = name;
    key.replace(u'/', u'\\');
    return key;
}

int64_t GetInt64(const char *p)
{
    return qFromLittleEndian<qint64>(p);
}

void PutInt64(QByteArray &out, int64_t v)
{
    char b[8];
    qToLittleEndian<qint64>(v, b);
    out.append(b, 8);
}

// The state of one search over the map: the matching entries, in map order.
struct TQFSFindData {
    // The folder prefix of the mask (for "img\*.png", "img\"), which FindNext strips from each
    // name; it is "\" when the mask has no folder.
    QString path;
    std::vector<std::pair<QString, std::shared_ptr<TFileEntry>>> hits;
    size_t next = 0;
};

} // namespace

bool TNameNoCaseLess::operator()(const QString &a, const QString &b) const
{
    // Folds the whole of Unicode (Ä equals ä), as the platform compares names.
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

TQFSContainerStream::~TQFSContainerStream()
{
    // The scrambling stream sits on the file stream: free it first.
    scrambler.reset();
    ownedBase.reset();
}

// ---------------------------------------------------------------------------------------------
// TQFSFileStream

TQFSFileStream::TQFSFileStream(const QString &filename, std::shared_ptr<TQFSContainerStream> parent,
                               std::shared_ptr<TFileEntry> entry, TQFSMode mode)
    : fFileName(filename), parentStream(std::move(parent)), fe(std::move(entry)), readOnly(mode == qfsmRead)
{
}

int64_t TQFSFileStream::Read(void *buffer, int64_t count)
{
    // A position that Seek put before the start, or at or past the end, reads nothing. Example:
    // with DataLen 10, position 8 and count 5, 2 bytes are read.
    if (count <= 0 || currentPos < 0 || currentPos >= fe->DataLen)
        return 0;
    count = std::min(count, fe->DataLen - currentPos);
    int64_t n;
    // ReadAt takes an absolute position, so entry streams never move a shared position; the lock
    // is skipped only when concurrentReads was set at opening.
    if (parentStream->concurrentReads) {
        n = parentStream->stream->ReadAt(fe->DataStart + currentPos, buffer, count);
    } else {
        std::lock_guard<std::mutex> guard(parentStream->lock);
        n = parentStream->stream->ReadAt(fe->DataStart + currentPos, buffer, count);
    }
    // A failed (negative) read counts as nothing read and leaves the position where it was.
    currentPos += std::max<int64_t>(n, 0);
    return std::max<int64_t>(n, 0);
}

int64_t TQFSFileStream::Write(const void *buffer, int64_t count)
{
    if (readOnly)
        throw EQFSError(QStringLiteral("Cannot change Readonly file"));
    if (count <= 0 || currentPos < 0)
        return 0;
    int64_t n;
    {
        // Seek followed by Write moves the one position of the container stream, so the pair must
        // run under the lock.
        std::lock_guard<std::mutex> guard(parentStream->lock);
        parentStream->stream->Seek(fe->DataStart + currentPos, TSeekOrigin::soBeginning);
        n = std::max<int64_t>(parentStream->stream->Write(buffer, count), 0);
    }
    currentPos += n;
    // Writing past the end lengthens the entry; the new length reaches the file only with the next
    // WriteFileMap.
    fe->DataLen = std::max(fe->DataLen, currentPos);
    return n;
}

int64_t TQFSFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Nothing is clamped: Read returns 0 for any position outside the data, and Write returns 0
    // for a negative one.
    switch (origin) {
    case TSeekOrigin::soBeginning:
        currentPos = offset;
        break;
    case TSeekOrigin::soCurrent:
        currentPos += offset;
        break;
    case TSeekOrigin::soEnd:
        currentPos = fe->DataLen + offset;
        break;
    }
    return currentPos;
}

void TQFSFileStream::SetSize(int64_t newSize)
{
    if (readOnly)
        throw EQFSError(QStringLiteral("Cannot setSize of Readonly file"));
    // A negative size becomes 0. Shrinking only lowers DataLen: the container is enlarged when the
    // entry would reach past its end, but it is never cut.
    fe->DataLen = std::max<int64_t>(newSize, 0);
    std::lock_guard<std::mutex> guard(parentStream->lock);
    if (parentStream->stream->Size() < fe->DataStart + fe->DataLen)
        parentStream->stream->SetSize(fe->DataStart + fe->DataLen);
}

void TQFSFileStream::SetDateTime(TDateTime value)
{
    fe->DateTime = value;
    std::lock_guard<std::mutex> guard(parentStream->lock);
    // Marks the map as changed so that WriteFileMap does not skip it as current.
    parentStream->mapDirty = true;
}

// ---------------------------------------------------------------------------------------------
// TQuilFileSystem

TQuilFileSystem::TQuilFileSystem(const QString &AFilename, bool readOnly) : TFileSystem(AFilename)
{
    // The key follows the first "@" of the file-name part (a folder may hold "@").
    QString file = AFilename;
    QByteArray key;
    bool hasKey = false;
    // Example: for "C:\a@b\pack.qfs@secret" the "@" is searched only after "pack", giving the file
    // "C:\a@b\pack.qfs" and the key "secret".
    const qsizetype nameStart = std::max(AFilename.lastIndexOf(u'/'), AFilename.lastIndexOf(u'\\')) + 1;
    const qsizetype at = AFilename.indexOf(u'@', nameStart);
    if (at >= 0) {
        file = AFilename.left(at);
        key = AFilename.mid(at + 1).toUtf8();
        hasKey = true;
    }

    myStream = std::make_shared<TQFSContainerStream>();
    if (readOnly) {
        myStream->ownedBase = std::make_unique<TFileStream>(file, TFileMode::fmOpenRead);
    } else {
        // When read-write opening raises EFOpenError, the file is opened for reading and
        // myStreamIsWritable stays false.
        try {
            myStream->ownedBase = std::make_unique<TFileStream>(file, TFileMode::fmOpenReadWrite);
            myStreamIsWritable = true;
        } catch (const EFOpenError &) {
            myStream->ownedBase = std::make_unique<TFileStream>(file, TFileMode::fmOpenRead);
        }
    }
    myStream->stream = myStream->ownedBase.get();
    if (hasKey) {
        myStream->scrambler = std::make_unique<TObfuscationStream>(myStream->ownedBase.get(), key);
        myStream->stream = myStream->scrambler.get();
    }
    if (!myStream->stream)
        throw EQFSError(QStringLiteral("QFS File open error"));
    // -1 turns a new, empty file opened for writing into a format 1 container.
    Initialize(-1);
    // Nothing writes a container opened for reading: its entries are read without the lock.
    myStream->concurrentReads = !myStreamIsWritable && myStream->stream->ConcurrentReads();
    isInitialized = true;
}

TQuilFileSystem::TQuilFileSystem(const QString &myName, TStream *AStream, bool takeownership, int fileVersion)
    : TFileSystem(myName), myStreamIsWritable(true)
{
    myStream = std::make_shared<TQFSContainerStream>();
    // ownedBase owns the stream only with takeownership. concurrentReads stays false here, so
    // every entry read takes the lock.
    if (takeownership)
        myStream->ownedBase.reset(AStream);
    myStream->stream = AStream;
    if (!AStream)
        throw EQFSError(QStringLiteral("QFS File open error"));
    Initialize(fileVersion);
    isInitialized = true;
}

TQuilFileSystem::~TQuilFileSystem()
{
    // A destructor must not throw, so a failed map write is logged and goes no further.
    try {
        WriteFileMap();
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("QFS: cannot write the file map of %1: %2").arg(fName, QString::fromLocal8Bit(e.what())));
    }
}

bool TQuilFileSystem::IsScrambled() const
{
    // True whenever the stream entries are read through is a scrambling stream, including one
    // found by CheckSignature or passed to the stream constructor.
    return dynamic_cast<TObfuscationStream *>(myStream->stream) != nullptr;
}

void TQuilFileSystem::Initialize(int version)
{
    TStream *s = myStream->stream;
    // An empty writable stream becomes a fresh container: the signature of the chosen format, the
    // 0 byte and a trailer of 0, 25 bytes in all. Any version other than -1, 0 or 1 keeps
    // fFileVersion as it was.
    if (s->Size() == 0 && myStreamIsWritable) {
        if (version == -1)
            fFileVersion = 1;
        else if (version == 0 || version == 1)
            fFileVersion = version;
        QByteArray empty(kSignatures[fFileVersion], 16);
        empty.append('\0');
        PutInt64(empty, 0);
        s->Seek(0, TSeekOrigin::soBeginning);
        s->WriteBuffer(empty.constData(), empty.size());
    }
    s->Seek(0, TSeekOrigin::soBeginning);
    CheckSignature();
    s = myStream->stream; // a key trial may have put a scrambling stream in place

    // Reads through the stream that CheckSignature settled on, which replaces anything a key trial
    // left in FileMapOffset, fileMapLength or FileMap.
    const int64_t size = s->Size();
    char trailer[kTrailerSize];
    int64_t M = -1;
    // Example: 17 header bytes, 100 bytes of data and a 60-byte map make a 185-byte file with L =
    // 60, so M = 185 − 8 − 60 = 117. Any L that would put M below 17 is rejected.
    if (size >= kHeaderSize + kTrailerSize) {
        s->Seek(size - kTrailerSize, TSeekOrigin::soBeginning);
        s->ReadBuffer(trailer, kTrailerSize);
        const int64_t L = GetInt64(trailer);
        if (L >= 0 && L <= size - kTrailerSize - kHeaderSize) {
            M = size - kTrailerSize - L;
            fileMapLength = L;
        }
    }
    // -2 marks a key trial from CheckSignature, where a bad trailer means the key was wrong.
    if (M < kHeaderSize) {
        if (version == -2)
            throw EQFSFileSignatureError(QStringLiteral("QFS File decrypt - wrong key"));
        throw EQFSFileFormatError(QStringLiteral("QFS File format error"));
    }
    FileMapOffset = M;
    ReadFileMap();
}

void TQuilFileSystem::CheckSignature()
{
    TStream *s = myStream->stream;
    char stored[kHeaderSize] = {};
    s->Seek(0, TSeekOrigin::soBeginning);
    const int64_t n = s->Read(stored, kHeaderSize);
    // Format 1 is tried first; a read shorter than 16 bytes matches neither signature.
    for (const int v : {1, 0}) {
        if (n >= 16 && std::memcmp(stored, kSignatures[v], 16) == 0) {
            fFileVersion = v;
            return;
        }
    }
    // A stream that is already scrambled (a key was given, or this is inside a trial) gets no
    // further trial, which also ends the recursion through Initialize(-2).
    if (IsScrambled())
        throw EQFSFileSignatureError(QStringLiteral("QFS File signature error"));

    // A plain stream without a plain signature: try the key each signature gives; the shortest
    // key that opens the whole container wins.
    std::unique_ptr<TObfuscationStream> best;
    QByteArray bestKey;
    int bestVersion = 0;
    const int savedVersion = fFileVersion;
    if (n >= 16) {
        for (const int v : {1, 0}) {
            // Each trial derives a key from the stored bytes and one signature, then runs the
            // whole Initialize through it, trailer and every map check included.
            const QByteArray key = TObfuscationStream::RecoverKey(stored, kSignatures[v], 16, 0);
            auto trial = std::make_unique<TObfuscationStream>(s, key);
            myStream->stream = trial.get();
            bool ok = true;
            try {
                Initialize(-2);
            } catch (const std::exception &) {
                ok = false;
            }
            myStream->stream = s;
            // The shortest working key wins; on equal length the one found first stays.
            // fFileVersion is restored after each trial so the next trial starts from the same
            // state.
            if (ok && (!best || key.size() < bestKey.size())) {
                best = std::move(trial);
                bestKey = key;
                bestVersion = fFileVersion;
            }
            fFileVersion = savedVersion;
        }
    }
    if (!best)
        throw EQFSFileSignatureError(QStringLiteral("QFS File decrypt - bad signature"));
    fFileVersion = bestVersion;
    myStream->scrambler = std::move(best);
    myStream->stream = myStream->scrambler.get();
}

void TQuilFileSystem::ReadFileMap()
{
    FileMap.clear();
    if (FileMapOffset <= 0)
        return;
    TStream *s = myStream->stream;
    const int64_t M = FileMapOffset;
    const int64_t end = M + fileMapLength;
    const int64_t fixed = RecordFixedSize(fFileVersion);
    const int64_t nameAt = NameOffset(fFileVersion);
    const auto damaged = [] { return EQFSFileFormatError(QStringLiteral("QFS File format error")); };

    // The map comes from a file that may have arrived as an update: every record is checked.
    QByteArray window;
    int64_t windowStart = 0;
    // Returns a pointer into a window of at least 64 KiB, cut at the map's end, which is read
    // afresh whenever the asked bytes lie outside it; a refill invalidates earlier pointers.
    // Callers first check that pos + len stays within end.
    const auto bytesAt = [&](int64_t pos, int64_t len) -> const char * {
        if (pos < windowStart || pos + len > windowStart + window.size()) {
            const int64_t want = std::min<int64_t>(std::max<int64_t>(len, 1 << 16), end - pos);
            window.resize(qsizetype(want));
            windowStart = pos;
            s->Seek(pos, TSeekOrigin::soBeginning);
            s->ReadBuffer(window.data(), want);
        }
        return window.constData() + (pos - windowStart);
    };

    int64_t pos = M;
    while (pos < end) {
        // A record cut off by the map's end is treated as damage, not as a short map.
        if (end - pos < fixed)
            throw damaged();
        const char *rec = bytesAt(pos, fixed);
        auto fe = std::make_shared<TFileEntry>();
        fe->Location = GetInt64(rec);
        fe->DataStart = GetInt64(rec + 8);
        fe->DataLen = GetInt64(rec + 16);
        fe->NameLen = GetInt64(rec + 24);
        if (fFileVersion == 1) {
            double dt;
            std::memcpy(&dt, rec + 32, 8);
            fe->DateTime = qFromLittleEndian(dt);
        }
        // A name takes 1 to kMaxNameBytes bytes and must end before the map's end.
        if (fe->NameLen < 1 || fe->NameLen > kMaxNameBytes || end - pos < fixed + fe->NameLen)
            throw damaged();
        // An entry's data must lie between the header and the map; comparing DataLen with M −
        // DataStart avoids an overflowing sum.
        if (fe->DataStart < kHeaderSize || fe->DataLen < 0 || fe->DataStart > M || fe->DataLen > M - fe->DataStart)
            throw damaged();
        const char *nameBytes = bytesAt(pos + nameAt, fe->NameLen);
        const QByteArray raw(nameBytes, qsizetype(fe->NameLen));
        // A name ends at its first 0 byte; a name that is empty after that is damage.
        const qsizetype zero = raw.indexOf('\0');
        const QString name = QString::fromUtf8(zero >= 0 ? raw.left(zero) : raw);
        if (name.isEmpty())
            throw damaged();
        // Not from rec: reading the name may have refilled the window under it.
        pos += fixed + fe->NameLen;
        // Looked-up names take "/" as "\": a stored "/" must too, or a listed name would not open.
        FileMap.emplace(MapKey(name), std::move(fe)); // the first record of a name counts
    }
}

TQuilFileSystem::TFileMap::iterator TQuilFileSystem::Lookup(const QString &aFilename, QString *usedName)
{
    // Example: "\img/a.png" is tried as "\img\a.png" and, when that is not found, as "img\a.png";
    // usedName receives the second key whether or not it was found.
    QString key = MapKey(aFilename);
    auto it = FileMap.find(key);
    if (it == FileMap.end() && key.startsWith(u'\\')) {
        key.remove(0, 1);
        it = FileMap.find(key);
    }
    if (usedName)
        *usedName = key;
    return it;
}

std::unique_ptr<TStream> TQuilFileSystem::openStream(const QString &aFilename, TOpenAction openAction)
{
    QString name;
    auto it = Lookup(aFilename, &name);
    // An existing entry opens read-only unless oaCreateAlways replaces it, so writes through it
    // raise.
    if (it != FileMap.end() && openAction != oaCreateAlways)
        return std::make_unique<TQFSFileStream>(it->first, myStream, it->second, qfsmRead);
    if (it == FileMap.end() && openAction == oaCreateNever)
        return nullptr;

    if (!myStreamIsWritable)
        throw EQFSError(QStringLiteral("Cannot change Readonly file"));
    // These checks come before the old entry is erased, so a refused name leaves the map
    // unchanged.
    if (name.toUtf8().size() > kMaxNameBytes)
        throw EQFSError(QStringLiteral("QFS File name too long (more than %1 bytes): %2").arg(kMaxNameBytes).arg(name));
    if (name.isEmpty())
        throw EQFSError(QStringLiteral("QFS File name is empty"));
    if (it != FileMap.end())
        FileMap.erase(it); // its bytes stay in the file, referenced by nothing

    std::lock_guard<std::mutex> guard(myStream->lock);
    TStream *s = myStream->stream;
    auto fe = std::make_shared<TFileEntry>();
    // An empty map on disk loses nothing when overwritten; otherwise the new data goes after the
    // old map, which stays valid until the new map is written.
    if (FileMapOffset > 0 && fileMapLength == 0) {
        // Example: in a new container (17 header bytes, empty map, 8-byte trailer, 25 bytes in
        // all) the first entry's data starts at 17 and the trailer is cut off.
        fe->DataStart = FileMapOffset;
        s->SetSize(fe->DataStart);
    } else {
        fe->DataStart = s->Size();
    }
    // -1 says the map on disk no longer describes the container, so WriteFileMap will write a new
    // one.
    FileMapOffset = -1;
    fe->NameLen = name.toUtf8().size();
    FileMap.emplace(name, fe);
    return std::make_unique<TQFSFileStream>(name, myStream, fe, qfsmWrite);
}

bool TQuilFileSystem::FileExists(const QString &aFilename)
{
    return Lookup(aFilename) != FileMap.end();
}

int TQuilFileSystem::FileAge(const QString &aFilename)
{
    const auto it = Lookup(aFilename);
    if (it == FileMap.end())
        return 0;
    return FileTimeToDosDateTime(DateTimeToFileTime(it->second->DateTime));
}

bool TQuilFileSystem::SetDateTime(const QString &aFilename, TDateTime dateTime)
{
    // Only the exact key is looked up, without Lookup's second try without a leading "\".
    const auto it = FileMap.find(MapKey(aFilename));
    if (it == FileMap.end())
        return false;
    it->second->DateTime = dateTime;
    std::lock_guard<std::mutex> guard(myStream->lock);
    myStream->mapDirty = true;
    return true;
}

int TQuilFileSystem::FindFirst(const QString &path, int attr, TSearchRec &SR)
{
    SR.FindHandle.reset();
    if (attr & faDirectory)
        return 1; // containers have no folders of their own
    QString mask = MapKey(path);
    if (mask.startsWith(u'\\'))
        mask.remove(0, 1);
    auto state = std::make_shared<TQFSFindData>();
    // Example: "\img\*.png" becomes the mask "img\*.png" with the path "img\"; a mask without "\"
    // gets the path "\".
    const qsizetype cut = mask.lastIndexOf(u'\\') + 1;
    state->path = cut > 0 ? mask.left(cut) : QStringLiteral("\\");
    // Whole names only: "?" and "*" are the only wildcards, and "*" also matches "\".
    for (const auto &[name, fe] : FileMap) {
        if (MatchesMaskNoCase(name, mask))
            state->hits.emplace_back(name, fe);
    }
    if (state->hits.empty())
        return 1;
    SR.FindHandle = state;
    return FindNext(SR);
}

int TQuilFileSystem::FindNext(TSearchRec &SR)
{
    // The handle must come from this class's FindFirst. A missing handle, or one whose hits have
    // all been handed out, ends the search with 1.
    auto state = std::static_pointer_cast<TQFSFindData>(SR.FindHandle);
    if (!state || state->next >= state->hits.size())
        return 1;
    const auto &[name, fe] = state->hits[state->next++];
    // The folder prefix is cut with case ignored; a name outside the prefix, which "*" can match
    // across "\", is given whole.
    SR.Name = name.startsWith(state->path, Qt::CaseInsensitive) ? name.mid(state->path.size()) : name;
    SR.Size = fe->DataLen;
    SR.Attr = faNormal;
    SR.FindData.LastWriteTime = DateTimeToFileTime(fe->DateTime);
    SR.Time = FileTimeToDosDateTime(SR.FindData.LastWriteTime);
    return 0;
}

void TQuilFileSystem::FindClose(TSearchRec &SR)
{
    SR.FindHandle.reset();
}

QStringList TQuilFileSystem::EntryNames() const
{
    QStringList names;
    names.reserve(qsizetype(FileMap.size()));
    for (const auto &entry : FileMap)
        names << entry.first;
    return names;
}

QString TQuilFileSystem::FileInformation()
{
    QString info;
    std::lock_guard<std::mutex> guard(myStream->lock);
    // For a scrambled container, the key is also recovered from the first 16 raw bytes of the
    // underlying stream and reported beside the key the scrambler holds.
    if (auto *scrambler = dynamic_cast<TObfuscationStream *>(myStream->stream)) {
        char stored[16] = {};
        TStream *base = scrambler->baseStream();
        base->Seek(0, TSeekOrigin::soBeginning);
        base->Read(stored, 16);
        const QByteArray key = TObfuscationStream::RecoverKey(stored, kSignatures[fFileVersion], 16, 0);
        info += QStringLiteral("Objfuscated: %1\n").arg(scrambler->currentKey());
        info += QStringLiteral("Key: %1\n").arg(QString::fromLatin1(key));
    }
    info += QStringLiteral("File: %1, format:%2").arg(fName).arg(fFileVersion);
    return info;
}

void TQuilFileSystem::WriteFileMap()
{
    // Only a fully constructed, writable container writes; a read-only one returns at once.
    if (!isInitialized || !myStreamIsWritable)
        return;
    std::lock_guard<std::mutex> guard(myStream->lock);
    TStream *s = myStream->stream;
    const int64_t size = s->Size();
    // Skips the write when no date changed, the map was not outdated and the trailer still points
    // at FileMapOffset.
    if (FileMapOffset >= 0 && !myStream->mapDirty && size >= kHeaderSize + kTrailerSize) {
        char trailer[kTrailerSize];
        s->Seek(size - kTrailerSize, TSeekOrigin::soBeginning);
        s->ReadBuffer(trailer, kTrailerSize);
        if (size - kTrailerSize - GetInt64(trailer) == FileMapOffset)
            return; // the map on disk is current
    }

    // The new map is appended at the current end; the old map stays in the file, referenced by
    // nothing.
    const int64_t mapStart = size;
    QByteArray map;
    for (const auto &[name, fe] : FileMap) {
        const QByteArray utf8 = name.toUtf8();
        // Location is where the entry's own record begins. Example: one entry "a.txt" in format 1
        // gives a 50-byte record (40 + 5 + 5), a trailer of 50 and 58 bytes appended, and
        // fileMapLength becomes 50.
        fe->Location = mapStart + map.size();
        fe->NameLen = utf8.size();
        PutInt64(map, fe->Location);
        PutInt64(map, fe->DataStart);
        PutInt64(map, fe->DataLen);
        PutInt64(map, fe->NameLen);
        if (fFileVersion == 1) {
            char b[8];
            qToLittleEndian(fe->DateTime, b);
            map.append(b, 8);
        }
        map.append(utf8);
        map.append(5, '\0'); // the terminating 0 and four filler bytes
    }
    PutInt64(map, map.size());
    s->Seek(mapStart, TSeekOrigin::soBeginning);
    s->WriteBuffer(map.constData(), map.size());
    // The flush reaches through up to two scrambling layers to the file stream. A failed flush
    // raises before FileMapOffset and fileMapLength are updated.
    TStream *base = myStream->scrambler ? myStream->scrambler->baseStream() : s;
    if (auto *scrambled = dynamic_cast<TObfuscationStream *>(base))
        base = scrambled->baseStream();
    if (auto *file = dynamic_cast<TFileStream *>(base); file && !file->Flush())
        throw EWriteError(QStringLiteral("Cannot write \"%1\"").arg(file->FileName()));
    FileMapOffset = mapStart;
    fileMapLength = map.size() - kTrailerSize;
    myStream->mapDirty = false;
}
