// The data files on disk around the saves: what a save cut short leaves beside a data file, the
// shared file's mode in a folder shared by a group, and a shared file this user may not write.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "GeneralLog.h"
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

// A kill between a save's write and its rename leaves "<file>.XXXXXX" (six letters) with a whole
// copy of the data. The next load removes those of the user file and the statistics file, and of
// the shared file at the next shared save (under its lock); nothing else that looks alike, and no
// such file a process still holds open (a save at work in a second instance).
TEST_F(DataFilesTest, LeftoversOfSavesCutShortAreRemovedAndNothingElse)
{
    const QByteArray copy = "<PLENDO><USERNOTES><MOVIE Name=\"m1\" DISPLAYNAME=\"leftover\"/></USERNOTES></PLENDO>";
    ASSERT_TRUE(writeFile(userDisk, "<PLENDO><USERNOTES><MOVIE Name=\"m1\" DISPLAYNAME=\"saved\"/></USERNOTES></PLENDO>"));
    const QStringList leftovers{"Plendo.dad.iTyevb", "Plendo.stats.AbCdEz"};
    const QStringList kept{"Plendo.dad.bad",    "Plendo.dad.lock",    "Plendo.dad.iTyev",  "Plendo.dad.iTyevbX",
                           "Plendo.dad.iTy3vb", "Plendo.dad.iTy-vb",  "Other.dad.iTyevb",  "Plendo.dadXiTyevb",
                           "plendo.dad.iTyevb", "Plendo.dad.2.bad"};
    for (const QString &name : leftovers + kept)
        ASSERT_TRUE(writeFile(userFolder + "/" + name, copy));
    // Under the pattern but no leftover of a save: a folder, a link (its target elsewhere), and a
    // file this process holds open.
    ASSERT_TRUE(QDir().mkpath(userFolder + "/Plendo.dad.Folder/inside"));
    ASSERT_TRUE(writeFile(root + "/target.txt", "target"));
    ASSERT_TRUE(QFile::link(root + "/target.txt", userFolder + "/Plendo.dad.Linked"));
    ASSERT_TRUE(writeFile(userFolder + "/Plendo.dad.HeldOp", copy));
    QFile held(userFolder + "/Plendo.dad.HeldOp");
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ShareIn(root + "/shared");
    ASSERT_TRUE(writeFile(sharedDisk, "<PLENDO REVISION=\"3\"/>"));
    ASSERT_TRUE(writeFile(sharedDisk + ".QwErTy", copy));
    StartLogging();

    TUserData &d = Load();
    EXPECT_EQ(d.DisplayNameFromXML(Find(d.MoviesXML, "m1")), "saved") << "the user file, not a leftover, is loaded";
    for (const QString &name : leftovers) {
        EXPECT_FALSE(QFileInfo::exists(userFolder + "/" + name)) << name.toStdString();
        EXPECT_TRUE(LogText().contains("Removed " + userFolder + "/" + name + ", left by a save that did not finish"))
            << name.toStdString();
    }
    for (const QString &name : kept + QStringList{"Plendo.dad.Folder/inside", "Plendo.dad.Linked", "Plendo.dad.HeldOp"})
        EXPECT_TRUE(QFileInfo::exists(userFolder + "/" + name)) << name.toStdString();
    EXPECT_EQ(readFile(root + "/target.txt"), "target");
    EXPECT_TRUE(QFileInfo::exists(sharedDisk + ".QwErTy")) << "another workstation may be writing it";

    SetNote(d, "m2", "now");
    ASSERT_TRUE(d.SaveXML(false));
    EXPECT_EQ(ReadDoc(sharedDisk)->FirstElement("PLENDO")->GetAttribute("REVISION"), "4");
    EXPECT_FALSE(QFileInfo::exists(sharedDisk + ".QwErTy")) << "removed under the lock";

    // Once nobody holds it, the next start removes it.
    held.close();
    Reopen();
    Load();
    EXPECT_FALSE(QFileInfo::exists(userFolder + "/Plendo.dad.HeldOp"));
    EXPECT_TRUE(QFileInfo::exists(userFolder + "/Plendo.dad.Linked"));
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
