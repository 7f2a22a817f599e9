// The per-user folder of the hand-over socket and the start-up lock.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Folders.h"
#include "TestSupport.h"

namespace {

using testsupport::EnvScope;

// Owner, kind and mode as the system reports them, without following a link.
bool isPrivateFolderOfOurs(const QString &path)
{
    struct stat st {};
    // The mask 077 requires no group or other bits at all, so even a 0750 folder fails.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

// Redirects the cache folder and TMPDIR into the temporary folder, so both the own fallback and
// Qt's fallback path are known and can be prepared per case.
class RuntimeFolderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("tmp"))));
        // Together with the "own" path below, this sets where RuntimeFolder's own folder is
        // expected: the cache folder followed by plendo/run.
        env.Set("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
        // Qt's own fallback without XDG_RUNTIME_DIR is "$TMPDIR/runtime-<user>".
        env.Set("TMPDIR", dir.filePath(QStringLiteral("tmp")));
        const passwd *pw = ::getpwuid(::geteuid());
        ASSERT_NE(pw, nullptr);
        qtFallback = dir.filePath(QStringLiteral("tmp/runtime-") + QString::fromLocal8Bit(pw->pw_name));
        own = dir.filePath(QStringLiteral("cache/plendo/run"));
    }
    void reset()
    {
        // Qt's fallback may have been made as a folder or as a file, so both removals are needed
        // before the next case.
        QDir(qtFallback).removeRecursively();
        QFile::remove(qtFallback);
        QDir(dir.filePath(QStringLiteral("cache"))).removeRecursively();
        QDir(dir.filePath(QStringLiteral("session"))).removeRecursively();
    }
    static bool giveToAnotherUser(const QString &path)
    {
        // Changing ownership succeeds only with enough privilege, so cases that need it cannot be
        // set up for an ordinary user.
        return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
    }

    QTemporaryDir dir;
    EnvScope env;
    QString qtFallback;
    QString own;
};

} // namespace

TEST_F(RuntimeFolderFixture, SessionFolderOrAPrivateOneOfOurOwn)
{
    const QString session = dir.filePath(QStringLiteral("session"));
    const bool root = ::geteuid() == 0;
    struct Case {
        const char *what;
        // Here "expected" is the folder RuntimeFolder must return, and it must end up private and
        // owned by this user.
        std::function<bool()> prepare; // false: the case cannot be made by this user
        QString expected;
    } cases[] = {
        {"session folder of ours",
         [&] {
             env.Set("XDG_RUNTIME_DIR", session);
             return QDir().mkpath(session) && QFile::setPermissions(session, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         },
         session},
        {"no session folder, Qt's fallback is a file",
         [&] {
             env.Unset("XDG_RUNTIME_DIR");
             // A file at Qt's fallback path makes that path unusable, forcing the program's own
             // folder.
             return testsupport::writeFile(qtFallback, "x");
         },
         own},
        {"no session folder, Qt's fallback belongs to another user",
         [&] {
             env.Unset("XDG_RUNTIME_DIR");
             return root && QDir().mkpath(qtFallback) && giveToAnotherUser(qtFallback);
         },
         own},
        {"session folder missing",
         [&] {
             env.Set("XDG_RUNTIME_DIR", session);
             return true;
         },
         own},
        {"session folder of another user",
         [&] {
             env.Set("XDG_RUNTIME_DIR", session);
             return root && QDir().mkpath(session) && giveToAnotherUser(session);
         },
         own},
        {"our own folder there already, open to others",
         [&] {
             env.Unset("XDG_RUNTIME_DIR");
             // The result is still expected to pass isPrivateFolderOfOurs, so RuntimeFolder must
             // close an existing own folder that others can read or the group can write.
             return testsupport::writeFile(qtFallback, "x") && QDir().mkpath(own)
                 && QFile::setPermissions(own, QFile::permissions(own) | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::WriteGroup);
         },
         own},
    };
    for (const Case &c : cases) {
        reset();
        // A case may be skipped only when not running as root, because root can always prepare it.
        if (!c.prepare()) {
            EXPECT_FALSE(root) << c.what;
            continue;
        }
        const QString folder = folders::RuntimeFolder();
        EXPECT_EQ(folder.toStdString(), c.expected.toStdString()) << c.what;
        EXPECT_TRUE(isPrivateFolderOfOurs(folder)) << c.what;
    }
}

TEST_F(RuntimeFolderFixture, OwnFolderThatIsNotOursIsRefused)
{
    env.Unset("XDG_RUNTIME_DIR");
    const bool root = ::geteuid() == 0;
    struct Case {
        const char *what;
        std::function<bool()> prepare;
    } cases[] = {
        {"a link to a folder elsewhere",
         [&] {
             return QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))) && QDir().mkpath(dir.filePath(QStringLiteral("cache/plendo")))
                 && QFile::link(dir.filePath(QStringLiteral("elsewhere")), own);
         }},
        {"a file", [&] { return testsupport::writeFile(own, "x"); }},
        {"a folder of another user", [&] { return root && QDir().mkpath(own) && giveToAnotherUser(own); }},
    };
    for (const Case &c : cases) {
        reset();
        // A file at Qt's fallback rules that fallback out, so each case reaches the program's own
        // folder.
        ASSERT_TRUE(testsupport::writeFile(qtFallback, "x"));
        if (!c.prepare()) {
            EXPECT_FALSE(root) << c.what;
            continue;
        }
        // Never "" turned into "/" by a caller: no folder at all.
        EXPECT_EQ(folders::RuntimeFolder().toStdString(), std::string()) << c.what;
    }
}

// A folder the program keeps private data in, when it is there already, must be the user's own
// and closed to others' writes: another user's, or one others may write to, is refused and left
// as it is. The parents it makes are private; the ones already there (the home) are not touched.
TEST_F(RuntimeFolderFixture, PrivateFolderThatIsThereAlreadyIsChecked)
{
    // Returns the permission bits, or -1 if the path cannot be stat'ed.
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString parent = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(parent));
    // The parent is left readable by others, so the test can show that MakePrivateFolder does not
    // tighten it.
    ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), 0755), 0);
    struct Case {
        const char *what;
        int existing; // -1: not there
        bool otherUser;
        bool accepted;
        int modeAfter;
    } const cases[] = {
        {"made", -1, false, true, 0700},
        {"ours, private", 0700, false, true, 0700},
        {"ours, readable by others", 0755, false, true, 0755},
        {"ours, writable by the group", 0770, false, false, 0770},
        {"ours, writable by everyone", 0777, false, false, 0777},
        {"another user's", 0700, true, false, 0700},
    };
    for (const Case &c : cases) {
        // Each case gets its own subfolder of the parent, and the folder under test is inside it,
        // so the cases never meet.
        const QString folder = parent + QStringLiteral("/") + QString::fromLatin1(c.what) + QStringLiteral("/plendo");
        if (c.existing >= 0) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(c.existing)), 0);
            // Without privilege, the other-user case is reported and skipped instead of failing.
            if (c.otherUser && !giveToAnotherUser(folder)) {
                std::printf("skipped \"%s\": this user cannot give a folder away\n", c.what);
                continue;
            }
        }
        // A folder that is already there is accepted only if it is ours and neither the group nor
        // others can write it. Mode 0755 is accepted and left open to reads.
        EXPECT_EQ(folders::MakePrivateFolder(folder), c.accepted) << c.what;
        // Refused folders keep their mode as well: refusing changes nothing.
        EXPECT_EQ(mode(folder), c.modeAfter) << c.what;
    }
    // The "made" case also created its parent folder, and that parent must be private, while the
    // parent that was already there keeps 0755.
    EXPECT_EQ(mode(parent), 0755) << "a parent that was there is not the program's to close";
    EXPECT_EQ(mode(parent + QStringLiteral("/made")), 0700) << "a parent it makes is private";
}
