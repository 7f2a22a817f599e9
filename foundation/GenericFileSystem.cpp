/*
 * Finds, lists and manages files on a Linux disk behind a Windows-style search interface. Paths
 * may use "\" or "/" and any letter case: ResolveDiskPath maps each missing part to an existing
 * entry that differs only in case. FindFirst keeps a search's state in FindHandle and FindNext
 * walks it. The recursive FindAll methods keep their folders in FindAllState and run one
 * FindFirst/FindNext series per folder. Times convert between 100-nanosecond ticks, fractional day
 * counts and packed DOS date-times.
 */
#include "GenericFileSystem.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimeZone>

#include "GeneralLog.h"

namespace {

// The state of one recursive listing: item 0 is the file mask, items 1 onward the folders still
// to search.
struct TGenericFindData {
    // FindAllAdvance consumes this from the front, removing item 1 on each attempt.
    QStringList dl;
    int attr = 0;
};

// The state of one disk search: the matching entries, taken when the search starts.
struct TNativeFindData {
    std::vector<QFileInfo> entries;
    // Index of the entry the next FindNext returns.
    size_t next = 0;
};

// 86,400 seconds times 10,000,000 ticks.
constexpr int64_t kTicksPerDay = 864000000000LL;
constexpr int64_t kTicksTo1970 = 116444736000000000LL; // 1601-01-01 to 1970-01-01

QChar FoldChar(QChar c)
{
    // ASCII letters are lowered directly; other characters use Unicode case folding.
    if (c.unicode() < 128)
        return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
    return c.toCaseFolded();
}

bool GlobMatch(const QString &name, const QString &mask)
{
    // Iterative matching with one backtrack point per star: linear in practice, never exponential.
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size()
                   && (mask[m] == u'?' || FoldChar(mask[m]) == FoldChar(name[n]))) {
            ++m;
            ++n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

int AttributesOf(const QFileInfo &fi)
{
    int attr = 0;
    if (fi.isDir())
        attr |= faDirectory;
    else if (!fi.isFile())
        attr |= faSysFile; // sockets, devices, pipes
    if (fi.fileName().startsWith(u'.'))
        attr |= faHidden;
    if (!fi.isWritable())
        attr |= faReadOnly;
    // faNormal only when nothing else applied; a linked plain file gets faNormal | faSymLink.
    if (attr == 0)
        attr = faNormal;
    if (fi.isSymLink())
        attr |= faSymLink;
    return attr;
}

void FillRecord(const QFileInfo &fi, TSearchRec &SR)
{
    SR.Name = fi.fileName();
    SR.Size = fi.isDir() ? 0 : fi.size();
    SR.Attr = AttributesOf(fi);
    const QDateTime modified = fi.lastModified();
    SR.FindData.LastWriteTime = QDateTimeToFileTime(modified);
    // Without a birth time from the file system, the creation time is the last write.
    SR.FindData.CreationTime = QDateTimeToFileTime(fi.birthTime().isValid() ? fi.birthTime() : modified);
    SR.FindData.LastAccessTime = QDateTimeToFileTime(fi.lastRead());
    // The record's own time is local, like a file age.
    SR.Time = FileTimeToDosDateTime(DateTimeToFileTime(QDateTimeToDateTime(modified)));
}

// "\xNN" for a byte or control character in a log line.
QString EscapedByte(uint value)
{
    return QStringLiteral("\\x") + QString::number(value, 16).rightJustified(2, u'0').toUpper();
}

bool HasWildcard(const QString &s)
{
    return s.contains(u'*') || s.contains(u'?');
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Conversions and matching

int64_t DateTimeToFileTime(TDateTime dt)
{
    const double ticks = (dt + 109205.0) * 864000000000.0;
    // NaN, infinities and values beyond about ±9.2e18 ticks, near the int64 limits, give 0.
    if (!std::isfinite(ticks) || ticks >= 9.2e18 || ticks <= -9.2e18)
        return 0;
    return int64_t(ticks); // truncates toward zero
}

int FileTimeToDosDateTime(int64_t fileTime)
{
    if (fileTime < 0)
        return 0;
    const int64_t days = fileTime / kTicksPerDay;
    const int64_t msOfDay = (fileTime % kTicksPerDay) / 10000;
    const QDate date = QDate(1601, 1, 1).addDays(days);
    // The packed year holds seven bits counted from 1980, so only 1980 to 2107 fit; other dates
    // give 0.
    if (!date.isValid() || date.year() < 1980 || date.year() > 2107)
        return 0;
    const int secs = int(msOfDay / 1000);
    // For example 2000-01-01 12:34:56 packs to date (20<<9)|(1<<5)|1 = 10273 and time
    // (12<<11)|(34<<5)|28 = 25692: seconds go in two-second steps.
    const uint32_t dosDate = uint32_t(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    const uint32_t dosTime = uint32_t(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2));
    return int((dosDate << 16) | dosTime);
}

int64_t QDateTimeToFileTime(const QDateTime &moment)
{
    if (!moment.isValid())
        return 0;
    // Milliseconds since 1970 times 10,000 give ticks, then moved to count from 1601.
    return moment.toMSecsSinceEpoch() * 10000 + kTicksTo1970;
}

TDateTime QDateTimeToDateTime(const QDateTime &moment)
{
    if (!moment.isValid())
        return 0;
    const QDateTime local = moment.toLocalTime();
    // Whole local days since 1899-12-30 plus the day's fraction: 1899-12-31 06:00 gives 1.25.
    const double days = double(QDate(1899, 12, 30).daysTo(local.date()));
    return days + double(local.time().msecsSinceStartOfDay()) / 86400000.0;
}

bool MatchesWildcard(const QString &name, const QString &mask)
{
    // Example: "readme" fails "*.*" here, has no dot, and then matches "*".
    if (GlobMatch(name, mask))
        return true;
    // "name.*" also matches "name" (so "*.*" matches every name, with or without a dot).
    return mask.endsWith(QLatin1String(".*")) && !name.contains(u'.')
        && GlobMatch(name, mask.left(mask.size() - 2));
}

bool MatchesMaskNoCase(const QString &name, const QString &mask)
{
    // No "name.*" rule here, so "readme" does not match "*.*".
    return GlobMatch(name, mask);
}

QString NativePath(const QString &path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p;
}

QString StoredNameProblem(const QString &name)
{
    if (name.contains(u'\\'))
        return QStringLiteral("a \"\\\" in a stored name separates folders");
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("a line break or another control character does not keep in stored data");
    return {};
}

QString LoggableName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += EscapedByte(c.unicode());
        else
            out += c;
    }
    return out;
}

QStringList UndecodableNames(const QString &diskFolder)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(diskFolder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray bytes(entry->d_name);
        // ASCII names always decode; only names with high bytes need the round trip.
        if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return (uchar(b) & 0x80) == 0; }) ||
            QFile::encodeName(QFile::decodeName(bytes)) == bytes)
            continue;
        QString name;
        // Printable ASCII is kept and every other byte becomes "\xNN", so the listed name is pure
        // ASCII.
        for (const char b : bytes) {
            if (uchar(b) < 0x20 || uchar(b) >= 0x7f)
                name += EscapedByte(uchar(b));
            else
                name += QLatin1Char(b);
        }
        names << name;
    }
    ::closedir(dir);
    names.sort();
    return names;
}

QString ResolveDiskPath(const QString &path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    // A path that exists, or an empty one, comes back with only its slashes changed.
    if (p.isEmpty() || QFileInfo::exists(p))
        return p;
    const bool absolute = p.startsWith(u'/');
    const QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        // For example with "docs/notes.txt" on disk, "Docs/Notes.TXT" becomes "docs/" and then
        // "docs/notes.txt".
        QString candidate = current + part;
        // Only a missing part is searched for, by listing its parent for a name equal to it
        // ignoring case; "." and ".." stay as given.
        if (part != QLatin1String(".") && part != QLatin1String("..") && !QFileInfo::exists(candidate)) {
            const QDir dir(current.isEmpty() ? QStringLiteral(".") : current);
            const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            const auto hit = std::find_if(names.begin(), names.end(), [&](const QString &n) {
                return n.compare(part, Qt::CaseInsensitive) == 0;
            });
            if (hit == names.end()) {
                // Not found: the rest stays as given.
                QStringList rest = parts.mid(i);
                return current + rest.join(u'/') + (p.endsWith(u'/') ? QStringLiteral("/") : QString());
            }
            candidate = current + *hit;
        }
        current = candidate;
        if (i + 1 < parts.size() || p.endsWith(u'/'))
            current += u'/';
    }
    return current;
}

// ---------------------------------------------------------------------------------------------
// TFileSystem

bool TFileSystem::FileExists(const QString &aFilename)
{
    TSearchRec SR;
    // faDirectory is not asked for, so FindFirst leaves folders out: a folder's name gives false.
    if (FindFirst(aFilename, faNormal | faHidden | faSysFile, SR) == 0) {
        FindClose(SR);
        return true;
    }
    return false;
}

int TFileSystem::FileAge(const QString &aFilename)
{
    TSearchRec SR;
    if (FindFirst(aFilename, faNormal | faHidden | faSysFile, SR) == 0) {
        FindClose(SR);
        return FileTimeToDosDateTime(SR.FindData.LastWriteTime);
    }
    return 0;
}

bool TFileSystem::SetDateTime(const QString &, TDateTime)
{
    return false;
}

int TFileSystem::FindAllFirst(const QString &path, int attr, TSearchRec &SR)
{
    auto state = std::make_shared<TGenericFindData>();
    qsizetype cut = path.size();
    // For "data\*.txt" the folder part is "data\" and the mask "*.txt".
    while (cut > 0 && !IsPathDelimiter(path[cut - 1]))
        --cut;
    const QString folderPart = path.left(cut);
    // The delimiter the caller writes is the one appended; no folder part means the root.
    const QChar delimiter = folderPart.contains(u'\\') && !folderPart.contains(u'/') ? u'\\' : u'/';
    state->dl << path.mid(cut) << folderPart;
    state->attr = attr;

    // Breadth first: every folder found is appended and searched in turn.
    for (qsizetype i = 1; i < state->dl.size(); ++i) {
        QString folder = state->dl[i];
        // Subfolders are stored without a trailing delimiter and get the caller's one here, as in
        // "data\sub\"; an empty folder part becomes "/".
        if (folder.isEmpty() || !IsPathDelimiter(folder.back()))
            folder += delimiter;
        state->dl[i] = folder;
        TSearchRec dirs;
        // With faDirectory alone, FindFirst still excludes hidden entries, so folders whose names
        // start with "." are not searched. The whole tree is listed before the first match.
        for (int rc = FindFirst(folder + QStringLiteral("*.*"), faDirectory, dirs); rc == 0; rc = FindNext(dirs)) {
            // Links to folders are not followed, so a link cannot lead the walk back into a folder
            // already listed.
            if ((dirs.Attr & faDirectory) && !(dirs.Attr & faSymLink) && dirs.Name != QLatin1String(".") && dirs.Name != QLatin1String(".."))
                state->dl << folder + dirs.Name;
        }
        FindClose(dirs);
    }
    SR.FindAllState = state;
    return FindAllAdvance(SR);
}

int TFileSystem::FindAllAdvance(TSearchRec &SR)
{
    auto state = std::static_pointer_cast<TGenericFindData>(SR.FindAllState);
    int rc = 1;
    // Tries folders in order, removing each, until one has a match; rc stays 1 when the list runs
    // out.
    while (state && state->dl.size() > 1 && rc != 0) {
        QString folder = state->dl[1];
        if (folder.isEmpty() || !IsPathDelimiter(folder.back()))
            folder += u'/';
        // This replaces SR's FindHandle: FindNext continues this folder while FindAllState keeps
        // the rest.
        rc = FindFirst(folder + state->dl[0], state->attr, SR);
        state->dl.removeAt(1);
    }
    return rc;
}

int TFileSystem::FindAllNext(TSearchRec &SR)
{
    int rc = FindNext(SR);
    if (rc != 0) {
        FindClose(SR);
        // With the current folder exhausted, the next folder that has a match takes over.
        rc = FindAllAdvance(SR);
    }
    return rc;
}

void TFileSystem::FindAllClose(TSearchRec &SR)
{
    SR.FindAllState.reset();
    FindClose(SR);
}

// ---------------------------------------------------------------------------------------------
// TNativeFileSystem

TNativeFileSystem &NativeFileSystem()
{
    static TNativeFileSystem disk;
    return disk;
}

std::unique_ptr<TStream> TNativeFileSystem::openStream(const QString &aFilename, TOpenAction openAction)
{
    // The name is resolved ignoring case first, so an existing file opens under its name on disk.
    const QString diskName = ResolveDiskPath(aFilename);
    // Linux has no deny-write sharing mode; the stream is opened for reading and writing as asked.
    if (openAction == oaCreateAlways || (openAction == oaCreateIfNotExist && !FileExists(diskName)))
        return std::make_unique<TFileStream>(diskName, TFileMode::fmCreate);
    // Every other case, oaCreateIfNotExist with an existing file included, opens for reading and
    // writing.
    return std::make_unique<TFileStream>(diskName, TFileMode::fmOpenReadWrite);
}

int TNativeFileSystem::FindFirst(const QString &path, int attr, TSearchRec &SR)
{
    SR.FindHandle.reset();
    QString p = path;
    p.replace(u'\\', u'/');
    const qsizetype cut = p.lastIndexOf(u'/') + 1;
    const QString mask = p.mid(cut);
    QString folder = p.left(cut);
    folder = folder.isEmpty() ? QStringLiteral(".") : ResolveDiskPath(folder);
    // Those of hidden, system and folder the caller did not ask for; an entry having any is
    // dropped. With faNormal alone, ".profile" and every folder go.
    const int excluded = ~attr & (faHidden | faSysFile | faDirectory);

    auto state = std::make_shared<TNativeFindData>();
    const auto accept = [&](const QFileInfo &fi) {
        if (fi.fileName() == QLatin1String(".") || fi.fileName() == QLatin1String(".."))
            return;
        if ((AttributesOf(fi) & excluded) == 0)
            state->entries.push_back(fi);
    };
    if (!HasWildcard(mask)) {
        // A plain name: no need to list the folder.
        if (!mask.isEmpty()) {
            // The single name is also resolved ignoring case; a link whose target is missing still
            // counts.
            const QFileInfo fi(ResolveDiskPath(folder + u'/' + mask));
            if (fi.exists() || fi.isSymLink())
                accept(fi);
        }
    } else {
        const QDir dir(folder);
        // This snapshot, sorted by name ignoring case, is what FindNext hands out: later changes
        // to the folder go unseen.
        const QFileInfoList all = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &fi : all) {
            if (!MatchesWildcard(fi.fileName(), mask))
                continue;
            // Its name joined to a path would name another file: "\" is a separator to this file system.
            if (fi.fileName().contains(u'\\')) {
                WriteLog(QStringLiteral("Left out of the listing of ") + folder + QStringLiteral(": \"") +
                         LoggableName(fi.fileName()) + QStringLiteral("\" (") + StoredNameProblem(fi.fileName()) +
                         QStringLiteral(")"));
                continue;
            }
            accept(fi);
        }
    }
    if (state->entries.empty())
        return 1;
    SR.FindHandle = state;
    // FindNext fills in the first entry, so a 0 here means SR already describes it.
    return FindNext(SR);
}

int TNativeFileSystem::FindNext(TSearchRec &SR)
{
    auto state = std::static_pointer_cast<TNativeFindData>(SR.FindHandle);
    if (!state || state->next >= state->entries.size())
        return 1;
    FillRecord(state->entries[state->next++], SR);
    return 0;
}

void TNativeFileSystem::FindClose(TSearchRec &SR)
{
    SR.FindHandle.reset();
}

bool TNativeFileSystem::MkDir(const QString &path)
{
    if (path.isEmpty())
        return true;
    const QString p = QString(path).replace(u'\\', u'/');
    QDir().mkpath(p);
    // Judged by the result: an existing folder counts as success, a file in its place does not.
    return QFileInfo(p).isDir();
}

bool TNativeFileSystem::Rm(const QString &path)
{
    const QString p = ResolveDiskPath(path);
    const QFileInfo fi(p);
    // A folder goes only when empty; a link to a folder is removed as a link.
    if (fi.isDir() && !fi.isSymLink())
        return QDir().rmdir(p); // only an empty folder
    return QFile::remove(p);
}

bool IsPathDelimiter(QChar c)
{
    return c == u'/' || c == u'\\';
}
