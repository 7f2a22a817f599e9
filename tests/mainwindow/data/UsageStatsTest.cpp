// The statistics file and the stand-in usage counter: the file comes back byte for byte, a damaged
// one is kept aside and never handed on, a new file is the user's only, counting follows tracking.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "UsageStats.h"
#include "XML.h"

namespace {

// A statistics document as the collector writes it: dates, named counts and one count whose name
// is no XML name.
QByteArray StatsDocument()
{
    TXML doc;
    TXMLElement *stats = doc.NewElement(QStringLiteral("STATS"));
    stats->SetAttribute(QStringLiteral("MARKER"), QStringLiteral("Val-"));
    stats->SetAttribute(QStringLiteral("BASE"), QStringLiteral("100"));
    TXMLElement *dates = stats->NewElement(QStringLiteral("DATES"));
    dates->SetAttribute(QStringLiteral("DATESTART"), QStringLiteral("2026/11/02 08:15:00"));
    dates->SetAttribute(QStringLiteral("DATEOFRECORD"), QStringLiteral("2026/12/01 17:40:12"));
    TXMLElement *data = stats->NewElement(QStringLiteral("DATA"));
    data->SetAttribute(QStringLiteral("Val-7"), QStringLiteral("3"));
    data->SetAttribute(QStringLiteral("aLoop"), QStringLiteral("12"));
    data->SetAttribute(QStringLiteral("x-2"), QStringLiteral("Option[Language:DEU]=1"));
    return doc.XMLAsBytes();
}

mode_t FileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(UsageStats, FileComesBackByteForByteAndIsTheUsersOnly)
{
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("Plendo.stats"));
    ASSERT_TRUE(testsupport::writeFile(original, StatsDocument()));
    TUsageStandIn counter;
    const TStatsLoad load = LoadStatsFile(original, counter);
    EXPECT_TRUE(load.exists && load.loaded && load.error.isEmpty());

    const mode_t old = ::umask(022);
    const QString saved = dir.filePath(QStringLiteral("saved.stats"));
    QString error;
    const bool ok = SaveStatsFile(saved, counter, &error);
    ::umask(old);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(testsupport::readFile(saved), StatsDocument());
    EXPECT_EQ(FileMode(saved), mode_t(0600)) << "a new file would have the umask's 0644";

    // Read the saved file again and save it over itself: still the same bytes.
    TUsageStandIn again;
    ASSERT_TRUE(LoadStatsFile(saved, again).loaded);
    ASSERT_TRUE(SaveStatsFile(saved, again));
    EXPECT_EQ(testsupport::readFile(saved), StatsDocument());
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
        TUsageStandIn counter;
        const TStatsLoad load = LoadStatsFile(file, counter);
        EXPECT_TRUE(load.exists) << c.what;
        EXPECT_FALSE(load.loaded) << c.what;
        EXPECT_FALSE(load.error.isEmpty()) << c.what;
        EXPECT_FALSE(counter.HasKept()) << c.what;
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

TEST(UsageStats, MissingFileIsSkipped)
{
    QTemporaryDir dir;
    TUsageStandIn counter;
    const TStatsLoad load = LoadStatsFile(dir.filePath(QStringLiteral("none.stats")), counter);
    EXPECT_FALSE(load.exists);
    EXPECT_FALSE(load.loaded);
    EXPECT_TRUE(load.error.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(UsageStats, StandInRecordsOnlyWhileTracking)
{
    TUsageStandIn counter;
    QAction loop;
    loop.setObjectName(QStringLiteral("aLoop"));
    counter.TrackString(QStringLiteral("before"), false);
    EXPECT_TRUE(counter.Calls().isEmpty()) << "off until the option turns it on";
    counter.SetTracking(true);
    counter.TrackAction(&loop, false);
    counter.TrackString(QStringLiteral("Option[Language:DEU]"), false);
    counter.TrackStringChange(QStringLiteral("MOVIE\\A"));
    counter.TrackStringChange(QStringLiteral("MOVIE\\A"));
    counter.TrackControl(&loop, true);
    counter.TrackClearLast();
    EXPECT_EQ(counter.Calls(), (QStringList{"TrackAction:aLoop", "TrackString:Option[Language:DEU]",
                                            "TrackStringChange:MOVIE\\A", "TrackControl:aLoop", "TrackClearLast"}));
}

} // namespace
