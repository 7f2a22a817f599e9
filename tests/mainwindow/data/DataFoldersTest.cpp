// Folders, product and data file names, the containers, and the folder migration of a new major
// version, under a temporary home with its own XDG folders.
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include "ContainerFixtures.h"
#include "DataFolders.h"
#include "DataTestSupport.h"
#include "ImageCache.h"
#include "QuilImageFiles.h"
#include "WinHelpers.h"

using datatest::TempHome;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Tests TDataFolders under the TempHome fixture: the product and data names taken from the program
// file, where each folder field resolves and with what mode folders are made, containers loaded
// from the base folder, the thumbnail cache folder, and copying a previous major version's folder
// into the new one. Small helpers read modes and modification times through stat, set times
// through utimensat, list a folder's entries and find names holding a backslash on disk. Every
// test calls SetDefaults first and CheckFilenames after it. The Migration fixture fills PlendoV4
// with files of set times plus a subfolder, and its checks expect a copy staged in
// "PlendoV5.migrating" that is gone once the user's folder is complete.
int Mode(const QString &path)
{
    struct stat st;
    // Keeps the setuid, setgid and sticky bits along with the permissions, and gives -1 when stat
    // fails so a missing path never matches a mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

struct timespec ModificationTime(const QString &path)
{
    // Zero-initialised, so a failed stat yields time zero instead of leftover stack contents.
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void SetModificationTime(const QString &path, time_t seconds, long nanoseconds)
{
    // The first entry is the access time, left as it is by UTIME_OMIT; the second sets the
    // modification time down to the nanosecond, so a copy's time can be compared exactly.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

QStringList Entries(const QString &folder)
{
    // Hidden and system entries are included so ".hidden" is listed, and sorting by name lets the
    // result be compared with a sorted list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList NamesWithBackslash(const QString &root)
{
    QStringList found;
    // Walks the whole tree: a file or folder whose name holds a backslash means a Windows-style
    // path reached the disk unconverted.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().contains(u'\\'))
            found << it.filePath();
    }
    return found;
}

} // namespace

TEST_F(TempHome, ProductAndDataNameFromTheProgramFile)
{
    struct Case {
        QString program, rootName, product;
        TProductSource source;
    };
    const Case cases[] = {
        {"Plendo", "Plendo", "Plendo", psDefault},
        {"Plendo-Ravovu", "Plendo", "Ravovu", psEXE},
        {"Plendo-Ravovu.exe", "Plendo", "Ravovu", psEXE},
        {"Plendo (2)", "Plendo", "Plendo", psDefault},
        {"Plendo (2)-Ravovu", "Plendo", "Plendo", psDefault},   // cut at the blank first
        {"Demo-Plendo-Ravovu", "Demo", "Plendo-Ravovu", psEXE}, // the first "-" splits
        {"Other.bin", "Other.bin", "Plendo", psDefault},
    };
    // Each case restarts as that program name; the stale product and command-line source set
    // before SetDefaults show both are replaced. For example "Plendo-Ravovu.exe" gives root
    // "Plendo", product "Ravovu" and source psEXE.
    for (const Case &c : cases) {
        StartAs(c.program);
        TDataFolders folders;
        folders.CurrentProduct = QStringLiteral("stale");
        folders.CurrentProductSource = psCmdline;
        folders.SetDefaults();
        folders.CheckFilenames(true);
        EXPECT_EQ(folders.rootName, c.rootName) << c.program.toStdString();
        EXPECT_EQ(folders.CurrentProduct, c.product) << c.program.toStdString();
        EXPECT_EQ(folders.CurrentProductSource, c.source) << c.program.toStdString();
        // The data file names come from the root name with its extension changed to nothing, not
        // from the product.
        const QString data = ChangeFileExt(c.rootName, QString());
        EXPECT_TRUE(folders.baseFilename.endsWith("\\Run\\" + data + ".zav")) << folders.baseFilename.toStdString();
        EXPECT_TRUE(folders.userFilename.endsWith("\\PlendoV5\\" + data + ".dad")) << folders.userFilename.toStdString();
    }
}

TEST_F(TempHome, EveryFieldsFolderAndTheModesOfCreatedFolders)
{
    TDataFolders folders;
    // All three are set beforehand so the checks below show SetDefaults clears them.
    folders.resetUpdated = folders.baseXMLOnly = folders.UserDataIsPublic = true;
    folders.SetDefaults();
    EXPECT_FALSE(folders.resetUpdated);
    EXPECT_FALSE(folders.baseXMLOnly);
    EXPECT_FALSE(folders.UserDataIsPublic);
    folders.CheckFilenames(true);

    // R is the product's folder under the fixture's XDG_DATA_HOME.
    const QString R = root + "/data/plendo";
    struct Field {
        const char *name;
        QString value, expected;
    };
    // Most fields keep Windows-style backslashes after the Unix part of the path; only the
    // thumbnail cache path uses "/" throughout.
    const Field fields[] = {
        {"exePath", folders.exePath, root + "/bin\\"},
        {"publicPath", folders.publicPath, R + "/common\\PlendoV5"},
        {"basePath", folders.basePath, R + "/common\\PlendoV5\\Run"},
        {"appDataPath", folders.appDataPath, "%APPDATA%\\PlendoV5"},
        {"userPath", folders.userPath, root + "/home/Documents"},
        {"picturePath", folders.picturePath, root + "/home/Pictures"},
        {"tempPath", folders.tempPath, root + "/cache/plendo/tmp"},
        {"rootName", folders.rootName, "Plendo"},
        {"CurrentProduct", folders.CurrentProduct, "Plendo"},
        {"baseFilename", folders.baseFilename, R + "/common\\PlendoV5\\Run\\Plendo.zav"},
        {"userFilename", folders.userFilename, R + "\\PlendoV5\\Plendo.dad"},
        {"statsFilename", folders.statsFilename, R + "\\PlendoV5\\Plendo.stats"},
        {"downloadFolder", folders.downloadFolder, R + "/common\\PlendoV5\\updates"},
        {"importedUserImagesFolder", folders.importedUserImagesFolder, R + "/public\\Pictures\\Plendo"},
        {"presentationFolder", folders.presentationFolder, R + "/public\\Documents\\Plendo\\Presentations"},
        {"thumbnail cache", folders.ImageCache()->CacheDir(), R + "/common/PlendoV5/thumbCache"},
        {"ExpandPath(appDataPath)", folders.ExpandPath(folders.appDataPath), R + "\\PlendoV5"},
    };
    // The closing table: where each Windows variable and each field resolved (root = this run's
    // temporary folder, HOME = root/home, XDG_DATA_HOME = root/data, XDG_CACHE_HOME = root/cache).
    std::cout << "root = " << root.toStdString() << "\n";
    // Printed for reading in the output only; nothing here is checked.
    for (const QString &name : WindowsVariableNames())
        std::cout << "%" << name.toStdString() << "% = " << WindowsVariable(name).toStdString() << "\n";
    for (const Field &f : fields) {
        std::cout << f.name << " = " << f.value.toStdString() << "\n";
        EXPECT_EQ(f.value, f.expected) << f.name;
    }
    EXPECT_EQ(folders.CurrentProductSource, psDefault);

    // CheckFilenames(true) creates the common folder and the thumbnail cache inside it.
    EXPECT_TRUE(QFileInfo(R + "/common/PlendoV5").isDir());
    EXPECT_TRUE(QFileInfo(R + "/common/PlendoV5/thumbCache").isDir());
    // User data folders are the user's own, parents the call created included.
    for (const QString &folder : {R + "/PlendoV5", R + "/public", R + "/public/Pictures", R + "/public/Pictures/Plendo",
                                  R + "/public/Documents", R + "/public/Documents/Plendo",
                                  R + "/public/Documents/Plendo/Presentations"})
        EXPECT_EQ(Mode(folder), 0700) << folder.toStdString();
    // No folder was created under a name that still held a backslash.
    EXPECT_EQ(NamesWithBackslash(root), QStringList());
}

TEST_F(TempHome, PublicUserDataAndAnAbsoluteBaseFolder)
{
    TDataFolders folders;
    folders.SetDefaults();
    folders.UserDataIsPublic = true;
    folders.basePath = root + "/content"; // as "-P" gives it
    folders.CheckFilenames(true);
    // With UserDataIsPublic the user and statistics files go to the common folder instead of
    // R\PlendoV5.
    EXPECT_EQ(folders.baseFilename, root + "/content\\Plendo.zav");
    EXPECT_EQ(folders.userFilename, root + "/data/plendo/common\\PlendoV5\\Plendo.dad");
    EXPECT_EQ(folders.statsFilename, root + "/data/plendo/common\\PlendoV5\\Plendo.stats");
    EXPECT_EQ(NamesWithBackslash(root), QStringList());
}

TEST_F(TempHome, ContainersOfTheBaseFolderAreLoadedAndLogged)
{
    const QString content = root + "/content";
    // One real container holding Plendo.zav, one file matching the pattern that fails to load, and
    // one file the pattern does not match.
    ASSERT_TRUE(writeFile(content + "/a.qcf", fixtures::BuildContainer(1, {{"Plendo.zav", "<PLENDO/>"}})));
    ASSERT_TRUE(writeFile(content + "/b.qcf", "not a container"));
    ASSERT_TRUE(writeFile(content + "/c.txt", "not matched"));
    QStringList warnings;
    // Warnings are collected here instead of logged; the handler is set back to logging after the
    // block.
    TQuilImageFiles::SetWarningHandler([&](const QString &text) { warnings << text; });
    StartLogging();
    {
        TDataFolders folders;
        folders.SetDefaults();
        folders.basePath = content + "\\";
        // No global container set exists before the first call; CheckFilenames(false) creates it
        // and loads the matching files.
        ASSERT_EQ(GlobalImageFiles, nullptr);
        folders.CheckFilenames(false);
        ASSERT_NE(GlobalImageFiles, nullptr);
        EXPECT_EQ(GlobalImageFiles->GetFileList(), QStringList{content + "/a.qcf"});
        // The base file is found inside the loaded container, not on disk.
        EXPECT_TRUE(GlobalImageFiles->FileExists(folders.baseFilename)) << folders.baseFilename.toStdString();
        EXPECT_EQ(warnings, QStringList{"Cannot load " + content + "/b.qcf"});
        // A second call adds nothing and, silent, shows nothing.
        folders.CheckFilenames(true);
        // The second call loads no container twice.
        EXPECT_EQ(GlobalImageFiles->ContainerCount(), 1);
        EXPECT_EQ(warnings.size(), 1);
    }
    // Destroying the folders object releases the set it made.
    EXPECT_EQ(GlobalImageFiles, nullptr) << "the set made by the folders goes with them";
    TQuilImageFiles::SetWarningHandler([](const QString &text) { WriteLog(text); });
    const QString log = LogText();
    // The pattern, then (after the loader's own lines) the list and the count, once per call.
    // The pattern as the disk is asked for it: "/" separators only.
    EXPECT_EQ(log.count("\r\nLoading QCF files: " + content + "/*.qcf\r\n"), 2) << log.toStdString();
    EXPECT_EQ(log.count("\r\n" + content + "/a.qcf\r\n1 QCF files loaded\r\n"), 2) << log.toStdString();
    EXPECT_LT(log.indexOf("Loading QCF files: "), log.indexOf("1 QCF files loaded"));
}

TEST_F(TempHome, ThumbnailFolderThatCannotBeMadeRaises)
{
    TDataFolders folders;
    folders.SetDefaults();
    // A plain file where the cache folder should go makes its creation fail, which CheckFilenames
    // reports by throwing EImageCache.
    ASSERT_TRUE(writeFile(root + "/data/plendo/common/PlendoV5/thumbCache", "in the way"));
    EXPECT_THROW(folders.CheckFilenames(true), EImageCache);
}

TEST(PreviousDataFolder, NamedForTheMajorVersionBefore)
{
    // The folder is named for the given major version minus one; a version that is not a number
    // still gives PlendoV1.
    EXPECT_EQ(TDataFolders::PreviousDataFolder("5"), QStringLiteral("%appdata%\\PlendoV4\\"));
    EXPECT_EQ(TDataFolders::PreviousDataFolder("12"), QStringLiteral("%appdata%\\PlendoV11\\"));
    EXPECT_EQ(TDataFolders::PreviousDataFolder("x"), QStringLiteral("%appdata%\\PlendoV1\\"));
}

// The previous version's folder R/PlendoV4 with files of known dates and a subfolder.
class Migration : public TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        R = root + "/data/plendo";
        previous = R + "/PlendoV4";
        user = R + "/PlendoV5";
        staging = user + ".migrating";
        // The statistics file is 3 << 20 = 3,145,728 bytes, so its copy needs several buffer
        // reads.
        files = {{".hidden", "h"}, {"Plendo.dad", "<PLENDO>old user data</PLENDO>"},
                 {"Plendo.stats", QByteArray(3 << 20, 's')}}; // more than one copy buffer
        // Each file gets its own nanosecond (…789, …790, …791), so a copy given another file's
        // time is noticed.
        long ns = 123456789;
        for (const auto &[name, bytes] : files) {
            ASSERT_TRUE(writeFile(previous + "/" + name, bytes));
            SetModificationTime(previous + "/" + name, 1600000000, ns++);
        }
        // A file in a subfolder, which the migration must leave behind.
        ASSERT_TRUE(writeFile(previous + "/sub/not-copied.txt", "x"));
    }

    // The user's folder holds exactly the previous files, with their dates, readable by the user only.
    void ExpectMigrated(const QStringList &others = {})
    {
        // Others are entries already in the user's folder that must survive the migration.
        QStringList expected = others;
        for (const auto &f : files)
            expected << f.first;
        expected.sort();
        EXPECT_EQ(Entries(user), expected);
        EXPECT_EQ(Mode(user), 0700);
        for (const auto &[name, bytes] : files) {
            const QString copy = user + "/" + name;
            EXPECT_EQ(readFile(copy), bytes) << name.toStdString();
            EXPECT_EQ(Mode(copy), 0600) << name.toStdString();
            const timespec a = ModificationTime(previous + "/" + name), b = ModificationTime(copy);
            // Both seconds and nanoseconds must match for the date to count as kept.
            EXPECT_TRUE(a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec) << name.toStdString();
        }
        // The staging folder is gone once the copy has been moved into place.
        EXPECT_FALSE(QFileInfo::exists(staging));
        EXPECT_EQ(NamesWithBackslash(root), QStringList());
    }

    QString R, previous, user, staging;
    QList<QPair<QString, QByteArray>> files;
};

TEST_F(Migration, FirstStartCopiesWithDatesAndSecondCopiesNothing)
{
    {
        TDataFolders folders;
        folders.SetDefaults();
        EXPECT_TRUE(folders.resetUpdated);
        ExpectMigrated();
    }
    // Once the user's folder holds files, later changes in the previous folder are not copied
    // again.
    ASSERT_TRUE(writeFile(previous + "/Plendo.dad", "newer"));
    ASSERT_TRUE(writeFile(previous + "/new.txt", "new"));
    TDataFolders again;
    again.SetDefaults();
    EXPECT_FALSE(again.resetUpdated);
    EXPECT_EQ(readFile(user + "/Plendo.dad"), files[1].second);
    EXPECT_FALSE(QFileInfo::exists(user + "/new.txt"));
}

TEST_F(Migration, NoPreviousFolderMakesNoUserFolder)
{
    ASSERT_TRUE(QDir(previous).removeRecursively());
    TDataFolders folders;
    folders.SetDefaults();
    EXPECT_FALSE(folders.resetUpdated);
    EXPECT_FALSE(QFileInfo::exists(user));
    EXPECT_FALSE(QFileInfo::exists(staging));
}

TEST_F(Migration, FolderWithoutFilesCountsAsMissing)
{
    struct Case {
        const char *what;
        QStringList made; // folders inside the user's folder before the start
    };
    // A user folder holding no files, even with subfolders, is migrated; its subfolders stay where
    // they were.
    const Case cases[] = {{"empty", {}}, {"holding only folders", {"keep", "keep/inner"}}};
    for (const Case &c : cases) {
        ASSERT_TRUE(QDir(user).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(user));
        for (const QString &folder : c.made)
            ASSERT_TRUE(QDir().mkpath(user + "/" + folder));
        TDataFolders folders;
        folders.SetDefaults();
        EXPECT_TRUE(folders.resetUpdated) << c.what;
        ExpectMigrated(c.made.isEmpty() ? QStringList() : QStringList{"keep"});
        if (!c.made.isEmpty()) {
            EXPECT_TRUE(QFileInfo(user + "/keep/inner").isDir()) << c.what;
        }
    }
}

TEST_F(Migration, FailureAfterTheFirstFileLeavesNoUserFolderAndTheNextStartCompletes)
{
    QStringList copied;
    {
        TDataFolders folders;
        // Called after each copied file; returning false stops the migration after the first one,
        // ".hidden".
        folders.OnMigratedFile = [&](const QString &name) {
            copied << name;
            return false;
        };
        folders.SetDefaults();
        EXPECT_FALSE(folders.resetUpdated);
    }
    // Exactly one file was copied before the stop, and neither the user's folder nor the staging
    // folder remains.
    EXPECT_EQ(copied, QStringList{".hidden"});
    EXPECT_FALSE(QFileInfo::exists(user));
    EXPECT_FALSE(QFileInfo::exists(staging));
    TDataFolders next;
    next.SetDefaults();
    EXPECT_TRUE(next.resetUpdated);
    ExpectMigrated();
}

TEST_F(Migration, KilledAfterTheFirstFileLeavesNoUserFolderAndTheNextStartCompletes)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child runs a migration and writes a "COPIED <name>" line for each file; it is killed
    // once the first appears.
    child.start(QStringLiteral(MIGRATION_CHILD), {program, root + "/desktop"});
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray out;
    // Reads the child's output until a "COPIED" line arrives, the child exits, or 120 seconds
    // pass.
    for (QDeadlineTimer cap(120000); !out.contains("COPIED") && !cap.hasExpired();) {
        if (child.state() == QProcess::NotRunning)
            break;
        child.waitForReadyRead(1000);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("COPIED .hidden")) << out.toStdString();
    // Killed with no chance to clean up, the child leaves its staging folder behind.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_FALSE(QFileInfo::exists(user));
    // The staging folder holds just the file copied before the kill, and the user's folder was
    // never made.
    EXPECT_EQ(Entries(staging), QStringList{".hidden"});

    TDataFolders next;
    // The next start redoes the copy from the leftover staging folder and completes it.
    next.SetDefaults();
    EXPECT_TRUE(next.resetUpdated);
    ExpectMigrated();
}

TEST_F(Migration, LeftoverCopyGivesBackTheFoldersItHeld)
{
    // Stopped after the user's folder gave its folders to the copy and before the rename.
    ASSERT_TRUE(writeFile(staging + "/Plendo.dad", "partial"));
    ASSERT_TRUE(writeFile(staging + "/keep/mine.txt", "mine"));
    TDataFolders folders;
    folders.SetDefaults();
    EXPECT_TRUE(folders.resetUpdated);
    // "keep" is returned to the user's folder and the partial file is replaced by the previous
    // version's.
    ExpectMigrated({"keep"});
    EXPECT_EQ(readFile(user + "/keep/mine.txt"), QByteArray("mine"));
}
