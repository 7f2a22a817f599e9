// The statistics file with the usage collector: the file comes back byte for byte but for the time
// of writing, a damaged one is kept aside and never handed on, a new file is the user's only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CollectStats.h"
#include "TestSupport.h"
#include "UsageStats.h"
#include "XML.h"

namespace {

// The fixture made by tests/data/usage/make-stats.py: as the collector writes it, with a preset
// code, a named count and "x-" attributes (one of them a name holding "=").
QByteArray StatsDocument()
{
    return testsupport::readFile(QStringLiteral(PLENDO_STATS_FIXTURE));
}

mode_t FileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(UsageStats, FileComesBackByteForByteButTheTimeOfWritingAndIsTheUsersOnly)
{
    const QByteArray fixture = StatsDocument();
    ASSERT_TRUE(fixture.contains("x-2=")) << "made by the build";
    const QDateTime written(QDate(2026, 12, 14), QTime(9, 30, 5), Qt::UTC);
    QByteArray expected = fixture;
    expected.replace("DATEOFRECORD=\"2026/12/01 17:40:12\"", "DATEOFRECORD=\"2026/12/14 09:30:05\"");
    ASSERT_NE(expected, fixture);

    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("Plendo.stats"));
    ASSERT_TRUE(testsupport::writeFile(original, fixture));
    TQuilCollectStats counter([&] { return written; });
    const TStatsLoad load = LoadStatsFile(original, counter);
    EXPECT_TRUE(load.exists && load.loaded && load.error.isEmpty());
    EXPECT_EQ(counter.Value(counter.TagFromString(QStringLiteral("Search[a=b]"))), 2);

    const mode_t old = ::umask(022);
    const QString saved = dir.filePath(QStringLiteral("saved.stats"));
    QString error;
    const bool ok = SaveStatsFile(saved, counter, &error);
    ::umask(old);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(testsupport::readFile(saved), expected);
    EXPECT_EQ(FileMode(saved), mode_t(0600)) << "a new file would have the umask's 0644";

    // Read the saved file again and save it over itself: still the same bytes.
    TQuilCollectStats again([&] { return written; });
    ASSERT_TRUE(LoadStatsFile(saved, again).loaded);
    ASSERT_TRUE(SaveStatsFile(saved, again));
    EXPECT_EQ(testsupport::readFile(saved), expected);
}

TEST(UsageStats, UnreadableFileIsKeptAsBadAndNothingIsHandedOn)
{
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"cut short", StatsDocument().left(60)},
        {"not XML", QByteArrayLiteral("\x01\x02 binary junk <<<")},
        {"no element", QByteArrayLiteral("<?xml version=\"1.0\"?>\r\n")},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Plendo.stats"));
        ASSERT_TRUE(testsupport::writeFile(file, c.bytes));
        TQuilCollectStats counter;
        const TStatsLoad load = LoadStatsFile(file, counter);
        EXPECT_TRUE(load.exists) << c.what;
        EXPECT_FALSE(load.loaded) << c.what;
        EXPECT_FALSE(load.error.isEmpty()) << c.what;
        EXPECT_TRUE(counter.Stats().empty()) << c.what;
        EXPECT_EQ(load.keptAs, file + QStringLiteral(".bad")) << c.what;
        EXPECT_FALSE(QFile::exists(file)) << c.what;
        EXPECT_EQ(testsupport::readFile(load.keptAs), c.bytes) << c.what;

        // The next save writes a fresh document beside the kept one.
        ASSERT_TRUE(SaveStatsFile(file, counter)) << c.what;
        TXML fresh;
        fresh.XMLFromFile(file);
        ASSERT_EQ(fresh.ElementCount(), 1) << c.what;
        TXMLElement *stats = fresh.Element(0);
        EXPECT_EQ(stats->Name(), QStringLiteral("STATS"));
        EXPECT_EQ(stats->Attributes(), (QStringList{"MARKER=Val-", "BASE=100"}));
        ASSERT_NE(stats->FirstElement(QStringLiteral("DATES")), nullptr);
        EXPECT_NE(stats->FirstElement(QStringLiteral("DATA")), nullptr);
        EXPECT_EQ(stats->FirstElement(QStringLiteral("DATES"))->GetAttribute(QStringLiteral("DATESTART")).size(), 19);
    }
}

// A FIFO, a folder or a link to a device under the file's name is nobody's damaged statistics:
// it is neither read into the counts nor moved aside, and stays as it is.
TEST(UsageStats, WhatIsNoRegularFileIsLeftAlone)
{
    struct Case {
        const char *what;
        std::function<bool(const QString &)> make;
        std::function<bool(const QFileInfo &)> still;
    };
    const Case cases[] = {
        {"fifo", [](const QString &f) { return ::mkfifo(QFile::encodeName(f).constData(), 0600) == 0; },
         [](const QFileInfo &i) { return i.exists() && !i.isFile() && !i.isDir(); }},
        {"folder", [](const QString &f) { return QDir().mkpath(f); }, [](const QFileInfo &i) { return i.isDir(); }},
        {"link to /dev/zero", [](const QString &f) { return QFile::link(QStringLiteral("/dev/zero"), f); },
         [](const QFileInfo &i) { return i.isSymLink() && i.symLinkTarget() == QStringLiteral("/dev/zero"); }},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Plendo.stats"));
        ASSERT_TRUE(c.make(file)) << c.what;
        TQuilCollectStats counter;
        const TStatsLoad load = LoadStatsFile(file, counter);
        EXPECT_TRUE(load.exists) << c.what;
        EXPECT_FALSE(load.loaded) << c.what;
        EXPECT_TRUE(load.leftAlone) << c.what;
        EXPECT_FALSE(load.error.isEmpty()) << c.what;
        EXPECT_TRUE(load.keptAs.isEmpty()) << c.what;
        EXPECT_TRUE(c.still(QFileInfo(file))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".bad"))) << c.what;
    }
}

TEST(UsageStats, MissingFileIsSkipped)
{
    QTemporaryDir dir;
    TQuilCollectStats counter;
    const TStatsLoad load = LoadStatsFile(dir.filePath(QStringLiteral("none.stats")), counter);
    EXPECT_FALSE(load.exists);
    EXPECT_FALSE(load.loaded);
    EXPECT_TRUE(load.error.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace

// A close that cannot write the statistics file sets its counts aside in the state folder; the
// next start takes the last one in (it holds the earlier ones), and they go once the file holds
// them. A damaged set-aside file is left where it was.
TEST(UsageStats, CountsACloseCannotWriteAreSetAsideAndTakenIn)
{
    QTemporaryDir dir;
    testsupport::EnvScope env;
    env.Set("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")));
    env.Set("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
    const QDateTime written(QDate(2026, 12, 14), QTime(9, 30, 5), Qt::UTC);
    const QString file = dir.filePath(QStringLiteral("data/Plendo.stats"));
    ASSERT_TRUE(testsupport::writeFile(file, StatsDocument()));
    TQuilCollectStats counter([&] { return written; });
    ASSERT_TRUE(LoadStatsFile(file, counter).loaded);
    const int tag = counter.TagFromString(QStringLiteral("Search[a=b]"));
    counter.add1(tag);
    ASSERT_EQ(counter.Value(tag), 3);

    bool untilLogout = true;
    QString error;
    const QString kept = SetAsideStats(file, counter, untilLogout, error);
    ASSERT_FALSE(kept.isEmpty()) << error.toStdString();
    EXPECT_TRUE(kept.startsWith(dir.filePath(QStringLiteral("state/plendo/unsaved/")))) << kept.toStdString();
    EXPECT_TRUE(kept.endsWith(QStringLiteral(".stats")));
    EXPECT_FALSE(untilLogout);
    EXPECT_EQ(FileMode(kept), mode_t(0600));
    // A later one that cannot be read, and the user data's own set-aside name: neither is taken.
    ASSERT_TRUE(testsupport::writeFile(QFileInfo(kept).absolutePath() + QStringLiteral("/Plendo-99991231-000000000.stats"), "cut"));

    TQuilCollectStats next([&] { return written; });
    ASSERT_TRUE(LoadStatsFile(file, next).loaded);
    EXPECT_EQ(next.Value(tag), 2) << "the file has the old count";
    const QStringList taken = TakeInSetAsideStats(file, next);
    EXPECT_EQ(taken, QStringList{kept});
    EXPECT_EQ(next.Value(tag), 3) << "the count the close could not write";
}
