// The data files on disk around the saves: what a save cut short leaves beside a data file, the
// shared file's mode in a folder shared by a group, and a shared file this user may not write.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "GeneralLog.h"
#include "KilledSave.h"
#include "SaveFile.h"
#include "UserDataFixture.h"

using namespace datatest;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class DataFilesTest : public UserDataTest {
protected:
    void TearDown() override
    {
        if (!immutable.isEmpty())
            SetImmutable(immutable, false);
        UserDataTest::TearDown();
    }
    // The shared information file on, in root/shared.
    void ShareIn(const QString &folder)
    {
        shared = folder;
        ASSERT_TRUE(QDir().mkpath(shared));
        sharedDisk = shared + "/Plendo.dad";
        for (const char *option : {"SharedDAD", "SharedPresentation", "SharedReportConfig", "SharedNotes"})
            host.options[option] = true;
        host.options["SharedDADFile"] = QString(shared).replace('/', '\\');
    }
    static void SetNote(TUserData &d, const QString &movie, const QString &name)
    {
        TUserData::XMLFromParallel(d.userNotesXML, Find(d.MoviesXML, movie), true, 0)->SetAttribute("DISPLAYNAME", name);
    }
    static struct stat Stat(const QString &path)
    {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st;
    }
    // The flag that refuses every write, even the superuser's (who may write any file otherwise).
    static bool SetImmutable(const QString &path, bool on)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    QString shared;
    QString sharedDisk;
    QString immutable;
};

// A kill in a save's rename leaves "<file>.XXXXXX" (six letters) with a whole copy of the data.
// The next load removes those of this computer's saves (the save journal names them: the user
// file's, the statistics file's, the shared file's), and nothing else of that shape: not the
// user's own copies ("Plendo.dad.backup", also an administrator's in the shared folder), not a
// save still at work in a second instance, not another computer's.
TEST_F(DataFilesTest, LeftoversOfSavesCutShortAreRemovedAndNothingElse)
{
    SetSaveJournalFolder(root + "/state/plendo/saving");
    ASSERT_TRUE(writeFile(userDisk, "<PLENDO><USERNOTES><MOVIE Name=\"m1\" DISPLAYNAME=\"saved\"/></USERNOTES></PLENDO>"));
    ShareIn(root + "/shared");
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"3\"/>"));
    const QString statsDisk = userFolder + "/Plendo.stats";
    ASSERT_TRUE(writeFile(statsDisk, "<STATS/>"));
    const QStringList leftovers{KilledSave::Kill(userDisk, "iTyevb"), KilledSave::Kill(statsDisk, "AbCdEz"),
                                KilledSave::Kill(sharedDisk, "QwErTy")};
    ASSERT_FALSE(leftovers.contains(QString()));
    // The user's copies, of the shape and not.
    const QStringList kept{"Plendo.dad.backup", "Plendo.dad.BACKUP", "Plendo.dad.before", "Plendo.dad.manual",
                           "Plendo.stats.backup", "Plendo.dad.bad", "Plendo.dad.lock", "Plendo.dad.iTyev",
                           "Plendo.dad.iTyevbX", "Plendo.dad.2.bad", "Plendo.stats.iTyevb"};
    for (const QString &name : kept)
        ASSERT_TRUE(QFile::copy(userDisk, userFolder + "/" + name));
    ASSERT_TRUE(QFile::copy(sharedDisk, shared + "/Plendo.dad.backup"));
    // A second instance's save at work, holding its file open.
    KilledSave working(userDisk, "HeldOp");
    ASSERT_TRUE(working.Ok());
    StartLogging();

    TUserData &d = Load();
    EXPECT_EQ(d.DisplayNameFromXML(Find(d.MoviesXML, "m1")), "saved") << "the user file, not a leftover, is loaded";
    for (const QString &path : leftovers) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_TRUE(LogText().contains("Removed " + path + ", left by a save that did not finish")) << path.toStdString();
    }
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(userFolder + "/" + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(shared + "/Plendo.dad.backup"));
    EXPECT_TRUE(QFileInfo::exists(working.Temporary()));

    // Another computer's leftover in the shared folder is that computer's to remove.
    ASSERT_TRUE(QFile::copy(sharedDisk, sharedDisk + ".XbnMre"));
    SetNote(d, "m2", "now");
    ASSERT_TRUE(d.SaveXML(false));
    EXPECT_EQ(ReadDoc(sharedDisk)->FirstElement("PLENDO")->GetAttribute("REVISION"), "4");
    EXPECT_TRUE(QFileInfo::exists(sharedDisk + ".XbnMre"));
    EXPECT_TRUE(QFileInfo::exists(shared + "/Plendo.dad.backup"));

    // Once the other instance is gone, the next start removes its file.
    working.End();
    Reopen();
    Load();
    EXPECT_FALSE(QFileInfo::exists(working.Temporary()));
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(userFolder + "/" + name)) << name.toStdString();
}

// In a folder its group may write in (group-writable, setgid, as folders shared between users are
// made) the shared file is made writable for that group and takes the folder's group, whatever the
// umask gives; in a folder only its owner writes in, it keeps the umask's mode.
TEST_F(DataFilesTest, SharedFileIsGroupWritableInAFolderItsGroupWritesIn)
{
    const mode_t umaskBefore = ::umask(022);
    const struct {
        const char *folder;
        mode_t folderMode;
        mode_t fileMode;
    } cases[] = {{"group", 02775, 0664}, {"own", 0755, 0644}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        ShareIn(root + "/" + c.folder);
        // The superuser can hand the folder to another group, as an administrator would.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), uid_t(-1), gid_t(100)), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), c.folderMode), 0);
        Reopen();
        TUserData &d = Load();
        SetNote(d, "m1", c.folder);
        ASSERT_TRUE(d.SaveXML(true));
        EXPECT_TRUE(boxes.isEmpty());
        const struct stat file = Stat(sharedDisk);
        EXPECT_EQ(file.st_mode & 07777, c.fileMode);
        if (c.folderMode & S_IWGRP) {
            EXPECT_EQ(file.st_gid, Stat(shared).st_gid);
        }
        // A second save replaces the file: the mode stays.
        SetNote(d, "m1", QString(c.folder) + " again");
        ASSERT_TRUE(d.SaveXML(true));
        EXPECT_EQ(Stat(sharedDisk).st_mode & 07777, c.fileMode);
        EXPECT_EQ(ReadDoc(sharedDisk)->FirstElement("PLENDO")->GetAttribute("REVISION"), "2");
    }
    ::umask(umaskBefore);
}

// A shared file this user may not write (another user's, made before it was shared with the group)
// is told as such once a run, by the first save that may ask; the changes wait in the user file
// marked for the shared file, and no save asks to try again.
TEST_F(DataFilesTest, ARefusedSharedWriteIsToldOnceAndWaitsInTheUserFile)
{
    ShareIn(root + "/shared");
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"7\"/>"));
    if (::geteuid() == 0) {
        if (!SetImmutable(sharedDisk, true))
            GTEST_SKIP() << "the superuser writes any file, and this file system has no immutable flag";
        immutable = sharedDisk;
    } else {
        ASSERT_TRUE(QFile::setPermissions(sharedDisk, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    }
    StartLogging();
    TUserData &d = Load();
    SetNote(d, "m1", "mine");
    EXPECT_TRUE(d.SaveXML(false));
    EXPECT_TRUE(boxes.isEmpty()) << "a save that may not ask shows nothing";
    EXPECT_TRUE(d.SharedWritePending());

    SetNote(d, "m1", "mine, at the close");
    EXPECT_TRUE(d.SaveXML(true));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, "Shared information file refused");
    EXPECT_TRUE(boxes[0].text.startsWith("This user may not write the shared information file %1:\r\n%2\r\n"));
    EXPECT_EQ(boxes[0].args.value(0), d.getSharedDADFilename());
    EXPECT_FALSE(boxes[0].args.value(1).isEmpty()) << "the system's reason";
    EXPECT_EQ(boxes[0].buttons, 0);
    EXPECT_TRUE(LogText().contains("This user may not write the shared file " + d.getSharedDADFilename() + ": "));

    SetNote(d, "m1", "mine, once more");
    EXPECT_TRUE(d.SaveXML(true));
    EXPECT_EQ(boxes.size(), 1) << "told once a run";
    EXPECT_TRUE(d.SharedWritePending());
    EXPECT_EQ(ReadDoc(sharedDisk)->FirstElement("PLENDO")->GetAttribute("REVISION"), "7");
    EXPECT_NE(readFile(userDisk).indexOf("mine, once more"), -1);
    EXPECT_NE(readFile(userDisk).indexOf("SHAREDPENDING=\"7\""), -1);
}

} // namespace
