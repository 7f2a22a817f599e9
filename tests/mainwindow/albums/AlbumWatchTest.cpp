// The album folder watch alone: a new file, a renamed file and a file rewritten in place are each
// reported once for their folder; many folders are watched (no limit of 64); an ended watch and
// a folder that went report as they should.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../form/FormWait.h"
#include "AlbumWatch.h"
#include "TestSupport.h"

namespace {

bool Write(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Waits for the watch to report a folder; the folder, or empty when none came.
QString NextReport(TAlbumWatch &watch)
{
    QString folder;
    WaitUntil([&] { return !(folder = watch.Check()).isEmpty(); }, 10000);
    return folder;
}

} // namespace

TEST(AlbumWatch, EachKindOfChangeIsReportedOnceForItsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("A")), b = dir.filePath(QStringLiteral("B"));
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
    ASSERT_TRUE(Write(a + QStringLiteral("/old.png"), testsupport::pngBytes(Qt::red, 8, 8)));
    TAlbumWatch watch;
    ASSERT_TRUE(watch.Add(a));
    ASSERT_TRUE(watch.Add(b));
    EXPECT_TRUE(watch.Add(a)) << "a watched folder stays watched";
    EXPECT_EQ(watch.Folders(), (QStringList{a, b}));
    EXPECT_TRUE(watch.Check().isEmpty());

    struct Change {
        const char *what;
        std::function<bool()> make;
    } changes[] = {
        {"new file", [&] { return Write(a + QStringLiteral("/new.png"), testsupport::pngBytes(Qt::blue, 8, 8)); }},
        {"renamed", [&] { return QFile::rename(a + QStringLiteral("/new.png"), a + QStringLiteral("/renamed.png")); }},
        {"rewritten in place", [&] { return Write(a + QStringLiteral("/old.png"), testsupport::pngBytes(Qt::green, 9, 9)); }},
        {"removed", [&] { return QFile::remove(a + QStringLiteral("/renamed.png")); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        EXPECT_EQ(NextReport(watch), a);
        EXPECT_TRUE(watch.Check().isEmpty()) << "one report per change";
    }
    // Two folders changed: the first added is reported first, the other on the next call.
    ASSERT_TRUE(Write(b + QStringLiteral("/x.png"), testsupport::pngBytes(Qt::red, 8, 8)));
    ASSERT_TRUE(Write(a + QStringLiteral("/y.png"), testsupport::pngBytes(Qt::red, 8, 8)));
    QStringList reported;
    WaitUntil([&] {
        if (const QString f = watch.Check(); !f.isEmpty())
            reported << f;
        return reported.size() == 2;
    }, 10000);
    EXPECT_EQ(reported, (QStringList{a, b}));

    // An ended watch reports nothing more.
    watch.End(a);
    EXPECT_EQ(watch.Folders(), QStringList{b});
    ASSERT_TRUE(Write(a + QStringLiteral("/z.png"), testsupport::pngBytes(Qt::red, 8, 8)));
    ASSERT_TRUE(Write(b + QStringLiteral("/z.png"), testsupport::pngBytes(Qt::red, 8, 8)));
    EXPECT_EQ(NextReport(watch), b);
    EXPECT_TRUE(watch.Check().isEmpty());
}

TEST(AlbumWatch, ManyFoldersAreWatchedAndAMissingOneIsNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TAlbumWatch watch;
    QStringList folders;
    for (int i = 0; i < 70; ++i) {
        folders << dir.filePath(QStringLiteral("f%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(folders.last()));
        ASSERT_TRUE(watch.Add(folders.last()));
    }
    ASSERT_TRUE(Write(folders.last() + QStringLiteral("/p.png"), testsupport::pngBytes(Qt::red, 8, 8)));
    EXPECT_EQ(NextReport(watch), folders.last());
    EXPECT_FALSE(watch.Add(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(watch.Watching(dir.filePath(QStringLiteral("missing"))));

    // A watched folder that goes away reports its change and is waited for under its name.
    ASSERT_TRUE(QDir(folders.first()).removeRecursively());
    EXPECT_EQ(NextReport(watch), folders.first());
    EXPECT_TRUE(watch.Watching(folders.first()));
    EXPECT_TRUE(watch.Check().isEmpty());
}

TEST(AlbumWatch, AFolderRenamedAwayAndMadeAgainIsWatchedAgainAndTheOldOneIsNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.filePath(QStringLiteral("F")), old = dir.filePath(QStringLiteral("F.old"));
    ASSERT_TRUE(QDir().mkpath(f));
    TAlbumWatch watch;
    ASSERT_TRUE(watch.Add(f));
    for (const char *how : {"renamed away", "removed"}) {
        SCOPED_TRACE(how);
        if (QLatin1String(how) == QLatin1String("removed")) {
            ASSERT_TRUE(QDir(f).removeRecursively());
        } else {
            ASSERT_TRUE(QDir().rename(f, old)); // mv F F.old
        }
        EXPECT_EQ(NextReport(watch), f);
        // The old folder is no album: a change there is not the album's.
        if (QFileInfo(old).isDir()) {
            ASSERT_TRUE(Write(old + QStringLiteral("/stale.png"), testsupport::pngBytes(Qt::red, 8, 8)));
        }
        ASSERT_TRUE(QDir().mkpath(f)); // mkdir F
        EXPECT_EQ(NextReport(watch), f) << "the folder made again";
        EXPECT_TRUE(watch.Check().isEmpty()) << "nothing from the old folder";
        ASSERT_TRUE(Write(f + QStringLiteral("/new.png"), testsupport::pngBytes(Qt::blue, 8, 8)));
        EXPECT_EQ(NextReport(watch), f) << "the new folder is watched";
        if (QFileInfo(old).isDir()) {
            ASSERT_TRUE(Write(old + QStringLiteral("/stale2.png"), testsupport::pngBytes(Qt::red, 8, 8)));
            // A change in the new folder after it is still the only report.
            ASSERT_TRUE(Write(f + QStringLiteral("/new2.png"), testsupport::pngBytes(Qt::blue, 8, 8)));
            EXPECT_EQ(NextReport(watch), f);
            EXPECT_TRUE(watch.Check().isEmpty());
        }
        EXPECT_EQ(watch.Folders(), QStringList{f});
    }
}
