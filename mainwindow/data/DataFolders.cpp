/*
 * Sets up the main form's folders and data file names, and moves the previous major version's data
 * folder into the new one. SetDefaults derives the product and the folder strings from the program
 * file, then runs MigrateDataFolder. MigrateDataFolder copies files into a sibling staging folder
 * and renames it into place only once every copy is on disk. An interrupted run therefore leaves
 * either the old state or a staging folder, which ClearStaging undoes on the next start.
 * CheckFilenames, called after SetDefaults, opens the shared container set, forms the data file
 * names, makes the thumbnail cache and creates the user's folders.
 */
#include "DataFolders.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Folders.h"
#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "ImageCache.h"
#include "Params.h"
#include "QuilImageFiles.h"
#include "WinHelpers.h"

namespace {

// Chunk size for CopyWithDate: 1 << 20 bytes per read and write.
constexpr qint64 kCopyBuffer = qint64(1) << 20;

// True when folder holds at least one regular file, hidden ones included; subfolders do not count.
// A missing folder gives an empty list and so false.
bool HoldsOrdinaryFile(const QString &folder)
{
    return !QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty();
}

// A file the copy made (the rest of a staging folder came from the user's folder).
bool IsCopiedFile(const QFileInfo &info)
{
    // Directories and symlinks in a staging folder are therefore entries moved over from the
    // user's folder, and they are restored rather than deleted.
    return info.isFile() && !info.isSymLink();
}

// Opens path read-only and fsyncs it; on a folder this commits its entries, such as a new name.
// False when the open or the fsync fails.
bool SyncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies the bytes and gives the copy the source's modification time; the copy is on disk when
// this returns true.
bool CopyWithDate(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Left uninitialized, since each read overwrites the part that gets written.
    QByteArray buffer(kCopyBuffer, Qt::Uninitialized);
    for (;;) {
        // Short reads are fine: the loop runs until read returns 0 at the end of the file, and -1
        // means a read error.
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            return false;
    }
    // flush hands QFile's buffer to the descriptor and fsync commits it, so the bytes are on disk
    // before the staging folder is renamed.
    if (!out.flush() || ::fsync(out.handle()) != 0)
        return false;
    struct stat source;
    if (::fstat(in.handle(), &source) != 0)
        return false;
    // The first entry keeps the access time and the second copies the source's modification time
    // with nanoseconds. It is set after all writes, since writing would change it again.
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    return ::futimens(out.handle(), times) == 0;
}

// Empties a staging folder left by an interrupted migration: what came from the user's folder goes
// back there, the copies are deleted. False when something is left.
bool ClearStaging(const QString &staging, const QString &user)
{
    // Hidden and system entries are listed too, so that nothing is left to make the rmdir below
    // fail.
    const QFileInfoList entries =
        QDir(staging).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (IsCopiedFile(entry)) {
            QFile::remove(entry.absoluteFilePath());
        } else if (folders::MakePrivateFolder(user)) {
            const QString target = user + u'/' + entry.fileName();
            // A name already present in the user folder is never overwritten, including a dangling
            // symlink, which exists() misses. Such an entry stays, and the rmdir below then fails.
            if (!QFileInfo(target).exists() && !QFileInfo(target).isSymLink())
                ::rename(QFile::encodeName(entry.absoluteFilePath()).constData(), QFile::encodeName(target).constData());
        }
    }
    // Also a success when staging was already gone.
    if (QDir().rmdir(staging) || !QFileInfo::exists(staging))
        return true;
    WriteLog(QStringLiteral("Folder migration: cannot remove ") + staging);
    return false;
}

// Logs the reason and undoes the staging, so each failing step of MigrateDataFolder ends in one
// return of false.
bool Fail(const QString &what, const QString &staging, const QString &user)
{
    WriteLog(QStringLiteral("Folder migration: ") + what);
    ClearStaging(staging, user);
    return false;
}

} // namespace

// Strips trailing '/' but keeps a lone '/' as the root; for example, a resolved '/a/b//' becomes
// '/a/b'.
QString FolderDiskName(const QString &path)
{
    QString p = ResolveDiskPath(path);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

TDataFolders::TDataFolders() = default;

TDataFolders::~TDataFolders()
{
    fImageCache.reset();
    // Clears the shared pointer only while it still names this object's set, so a set installed
    // elsewhere stays in place.
    if (fOwnImageFiles && GlobalImageFiles == fOwnImageFiles.get())
        GlobalImageFiles = nullptr;
    fOwnImageFiles.reset();
}

QString TDataFolders::PreviousDataFolder(const QString &majorVersion)
{
    bool isNumber = false;
    // For "3" this gives %appdata%\PlendoV2\; for text such as "x", major becomes 2 and the result
    // is %appdata%\PlendoV1\.
    int major = majorVersion.toInt(&isNumber);
    if (!isNumber)
        major = 2;
    return QStringLiteral("%appdata%\\PlendoV") + QString::number(major - 1) + u'\\';
}

bool TDataFolders::MigrateDataFolder(const QString &previous, const QString &user,
                                     const std::function<bool(const QString &)> &step)
{
    const QString from = FolderDiskName(previous);
    const QString to = FolderDiskName(user);
    // Nothing to do when either name resolves to empty or both name the same folder.
    if (from.isEmpty() || to.isEmpty() || from == to)
        return false;
    const QString staging = to + QStringLiteral(".migrating");
    // An interrupted run's leftovers are undone first. When they cannot be removed completely, the
    // migration is skipped rather than mixing two runs.
    if (QFileInfo::exists(staging) && !ClearStaging(staging, to))
        return false;
    // Checked after the cleanup, which may have returned entries into to. A user folder holding
    // any file is never replaced, and a missing previous folder also ends here.
    if (HoldsOrdinaryFile(to) || !QFileInfo(from).isDir())
        return false;
    // Only the top-level regular files are copied, sorted by name; subfolders of the previous
    // folder are not.
    const QStringList files = QDir(from).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (!folders::MakePrivateFolder(staging))
        return Fail(QStringLiteral("cannot create ") + staging, staging, to);
    for (const QString &name : files) {
        if (!CopyWithDate(from + u'/' + name, staging + u'/' + name))
            return Fail(QStringLiteral("cannot copy ") + from + u'/' + name, staging, to);
        // step sees each file once its copy is on disk; returning false takes the same path as a
        // copy error.
        if (step && !step(name))
            return Fail(QStringLiteral("stopped after ") + name, staging, to);
    }
    // Commits the staging folder's entries before the rename makes them visible as to.
    SyncPath(staging);
    // An existing folder without files gives its other entries (folders) to the copy; should
    // the rename not happen, the next start hands them back.
    if (QFileInfo(to).isDir()) {
        const QStringList others =
            QDir(to).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : others)
            if (::rename(QFile::encodeName(to + u'/' + name).constData(),
                         QFile::encodeName(staging + u'/' + name).constData()) != 0)
                return Fail(QStringLiteral("cannot move ") + to + u'/' + name, staging, to);
        // rmdir works only because every entry was moved out, and it frees the name for the rename
        // below.
        if (!QDir().rmdir(to))
            return Fail(QStringLiteral("cannot replace ") + to, staging, to);
    }
    // The rename happens within one parent folder, so to is either absent or complete.
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(to).constData()) != 0)
        return Fail(QStringLiteral("cannot rename ") + staging, staging, to);
    // Syncs the parent folder so the rename itself reaches the disk.
    SyncPath(QFileInfo(to).absolutePath());
    WriteLog(QStringLiteral("Folder migration: %1 files copied from %2 to %3").arg(files.size()).arg(from, to));
    // An empty previous folder still produces to, but the result is false, so SetDefaults leaves
    // resetUpdated unset.
    return !files.isEmpty();
}

void TDataFolders::SetDefaults()
{
    resetUpdated = false;
    UserDataIsPublic = false;
    CurrentProduct = QStringLiteral("Plendo");
    CurrentProductSource = psDefault;

    const QString program = ParamStr(0);
    rootName = ExtractFileName(program);
    // Example: "app-Demo.exe" gives rootName "app", product "Demo" and psEXE. Text after a blank
    // is dropped first, so "app x-y.exe" keeps "app" and the default product.
    if (const qsizetype blank = rootName.indexOf(u' '); blank >= 0)
        rootName.truncate(blank);
    if (const qsizetype dash = rootName.indexOf(u'-'); dash >= 0) {
        CurrentProduct = ChangeFileExt(rootName.mid(dash + 1), QString());
        CurrentProductSource = psEXE;
        rootName.truncate(dash);
    }

    const QString major = ProgramVersionText(QStringLiteral("1"), true);

    QString programFolder = ExtractFilePath(program);
    // Drops the separator that ExtractFilePath leaves, and IncludeTrailingBackslash then adds a
    // '\' back.
    if (programFolder.size() > 1)
        programFolder.chop(1);
    exePath = IncludeTrailingBackslash(programFolder);
    publicPath = GetSpecialFolderPath(CSIDL_COMMON_APPDATA) + QStringLiteral("\\PlendoV") + major;
    basePath = publicPath + QStringLiteral("\\Run");
    // Kept unexpanded; ExpandPath resolves %APPDATA% at each use.
    appDataPath = QStringLiteral("%APPDATA%\\PlendoV") + major;
    userPath = GetSpecialFolderPath(CSIDL_PERSONAL);
    if (userPath.isEmpty())
        userPath = QStringLiteral("%USERPROFILE%");
    picturePath = GetSpecialFolderPath(CSIDL_MYPICTURES);
    tempPath = WindowsVariable(QStringLiteral("TEMP"));
    downloadFolder = ExpandPath(publicPath + QStringLiteral("\\updates"));
    importedUserImagesFolder = ExpandPath(QStringLiteral("%PUBLIC%\\Pictures\\Plendo"));
    presentationFolder = ExpandPath(QStringLiteral("%PUBLIC%\\Documents\\Plendo\\Presentations"));
    const QString publicDisk = FolderDiskName(ExpandPath(publicPath));
    // A failure is only logged.
    if (!QDir().mkpath(publicDisk))
        WriteLog(QStringLiteral("Cannot create folder: ") + publicDisk);

    // Runs the migration with the expanded folder names; one that copied files sets resetUpdated.
    if (MigrateDataFolder(ExpandPath(PreviousDataFolder(major)), ExpandPath(appDataPath), OnMigratedFile))
        resetUpdated = true;

    baseXMLOnly = false;
}

void TDataFolders::CheckFilenames(bool silentFail)
{
    const QString pattern = ExpandPath(IncludeTrailingBackslash(basePath) + QStringLiteral("*.qcf"));
    WriteLog(QStringLiteral("Loading QCF files: ") + NativePath(pattern));
    // The shared set is made only when none is installed, and ownership stays here so the
    // destructor can clear it.
    if (!GlobalImageFiles) {
        fOwnImageFiles = std::make_unique<TQuilImageFiles>();
        GlobalImageFiles = fOwnImageFiles.get();
    }
    GlobalImageFiles->Open(ResolveDiskPath(pattern), true, silentFail);
    if (LoggingOn()) {
        const QStringList files = GlobalImageFiles->GetFileList();
        for (const QString &file : files)
            WriteLog(file);
        WriteLog(QString::number(files.size()) + QStringLiteral(" QCF files loaded"));
    }

    baseFilename = ExpandPath(MakeFileNameIn(basePath, rootName, QStringLiteral(".zav")));
    const QString userFolder = UserDataIsPublic ? publicPath : appDataPath;
    // The choice goes through CombinePath, so an absolute or '%' name is kept whole and a relative
    // one lands in the user folder.
    userFilename = userFileChoice.isEmpty()
                       ? ExpandPath(MakeFileNameIn(userFolder, rootName, QStringLiteral(".dad")))
                       : ExpandPath(CombinePath(userFolder, userFileChoice));
    // For example, "...\app.dad" becomes "...\app.stats".
    statsFilename = ChangeFileExt(userFilename, QStringLiteral(".stats"));

    if (!fImageCache)
        fImageCache = std::make_unique<TImageCache>();
    fImageCache->SetCacheDir(FolderDiskName(ExpandPath(publicPath + QStringLiteral("\\thumbCache"))));

    // The user file's own folder differs from appDataPath when userFileChoice names another place.
    for (const QString &folder : {ExtractFilePath(userFilename), importedUserImagesFolder, presentationFolder}) {
        const QString disk = FolderDiskName(ExpandPath(folder));
        // Empty disk names are skipped without a log line.
        if (!disk.isEmpty() && !folders::MakePrivateFolder(disk))
            WriteLog(QStringLiteral("Cannot create folder: ") + disk);
    }
}

QString TDataFolders::Realize(const QString &tag, const TXMLElement *source, const QString &localeCode,
                              const TStringFunction &xlate) const
{
    // Attributes that the source lacks fall back to this object's path macros through
    // PathExpander.
    return RealizeTemplate(tag, source, localeCode, xlate, PathExpander());
}

QString TDataFolders::ExpandPath(const QString &path) const
{
    return ExpandPathIn(PathFolders(), path);
}

QString TDataFolders::CheckIndirect(const QString &s) const
{
    return CheckIndirectIn(TIndirectScope{PathFolders(), debugMode, Debug}, s);
}

TStringFunction TDataFolders::PathExpander() const
{
    return [this](const QString &path) { return ExpandPath(path); };
}

TPathFolders TDataFolders::PathFolders() const
{
    // A copy of the three folders that the free functions in PathTemplates use.
    return TPathFolders{basePath, exePath, presentationFolder};
}
