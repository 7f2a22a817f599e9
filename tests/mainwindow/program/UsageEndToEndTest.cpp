// The usage counts of the real program on the demo content, driven with xdotool: with the user's
// consent the commands and the shown movie are counted ("Track: " lines in the log) and kept in
// the statistics file beside the user file at an orderly close; a second run adds to them; with
// tracking off nothing new is counted.
#include <gtest/gtest.h>

#include <map>

#include "CollectStats.h"
#include "ProgramRun.h"
#include "RegConfig.h"
#include "UsageStats.h"

namespace {

// The first animation tile on the animations page of the demo content, in window coordinates (as
// in ProgramEndToEndTest.cpp; build-test/shots/program_animations.png shows it).
constexpr int kFirstTileX = 580;
constexpr int kFirstTileY = 70;

using Counted = std::map<QString, int>;

std::string Text(const Counted &m)
{
    std::string s;
    for (const auto &[k, v] : m)
        s += k.toStdString() + '=' + std::to_string(v) + ' ';
    return s;
}

// The answers to the usage question as a user gave them before the run.
void SetUsageOptions(ProgramRun &run, bool consent)
{
    testsupport::EnvScope scope;
    scope.Set("XDG_CONFIG_HOME", run.Path(QStringLiteral("config")));
    QObject owner;
    TRegConfig rc(&owner);
    rc.SetDefaultKeyBase();
    const QString value = consent ? QStringLiteral("True") : QStringLiteral("False");
    rc.SetString(QStringLiteral("SendUsage"), value);
    rc.SetString(QStringLiteral("TrackUsage"), value);
}

QString StatsFile(const ProgramRun &run)
{
    QString file = run.UserFile();
    return file.left(file.lastIndexOf(u'.')) + QStringLiteral(".stats");
}

// The counts in the statistics file, by name.
Counted FileCounts(const QString &file)
{
    TQuilCollectStats c;
    const TStatsLoad load = LoadStatsFile(file, c);
    EXPECT_TRUE(load.error.isEmpty()) << load.error.toStdString();
    Counted counts;
    for (const TStat &s : c.Stats())
        counts[c.StringFromTag(s.tag)] = s.value;
    return counts;
}

// What the log says was counted: one "Track: " line per count.
Counted LoggedCounts(const QString &log)
{
    Counted counts;
    for (const QString &line : log.split(QStringLiteral("\r\n"))) {
        const qsizetype at = line.indexOf(QStringLiteral("Track: "));
        if (at >= 0)
            ++counts[line.mid(at + 7)];
    }
    return counts;
}

Counted Sum(Counted a, const Counted &b)
{
    for (const auto &[k, v] : b)
        a[k] += v;
    return a;
}

// A command key; waits until the page it turns to has been laid out.
void PageKey(ProgramRun &run, const QString &keys, const QString &page)
{
    const qsizetype from = run.Log().size();
    run.Key(keys);
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: ") + page, from)) << run.Log().mid(from).toStdString();
    const qsizetype go = run.Log().indexOf(QStringLiteral("AdjustMainArea Go: ") + page, from);
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), go)) << run.Log().mid(from).toStdString();
}

// Starts the program again; the earlier run's log goes first, so that the waits read the new one.
bool StartAgain(ProgramRun &run)
{
    QDir pub(run.Path(QStringLiteral("pub")));
    for (const QString &log : pub.entryList({QStringLiteral("Plendo *.log")}, QDir::Files))
        pub.remove(log);
    return run.Start() && run.WaitShown();
}

void OrderlyClose(ProgramRun &run)
{
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);
}

TEST(UsageEndToEnd, CountsAreKeptAddedToAndNotMadeWithoutConsent)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys and clicks go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    SetUsageOptions(run, true);
    const QString stats = StatsFile(run);

    // First run: two pages by their keys and a tile.
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();
    PageKey(run, QStringLiteral("ctrl+i"), QStringLiteral("Pictures"));
    PageKey(run, QStringLiteral("ctrl+a"), QStringLiteral("Animations"));
    const qsizetype from = run.Log().size();
    run.Click(kFirstTileX, kFirstTileY);
    const bool clicked = run.WaitLog(QStringLiteral("iDropClick: "), from) && run.WaitLog(QStringLiteral("AdjustMainArea Go: Movies"), from);
    if (!clicked)
        ProgramRun::Shot(QStringLiteral("usage_tile_missed.png"));
    ASSERT_TRUE(clicked) << run.Log().mid(from).toStdString();
    // The movie shown is counted: the start already shows the first tile's movie and a click on the
    // movie shown counts no change, so the count may be the start's.
    EXPECT_TRUE(run.Log().contains(QStringLiteral("Track: MOVIE:"))) << run.Log().toStdString();
    OrderlyClose(run);
    const QString log1 = run.Log();
    EXPECT_FALSE(log1.contains(QStringLiteral("Seam: UsageCollectorParameters")));
    const Counted logged1 = LoggedCounts(log1);
    EXPECT_GE(logged1.count(QStringLiteral("aViewAnimations")) ? logged1.at(QStringLiteral("aViewAnimations")) : 0, 1);
    EXPECT_GE(logged1.count(QStringLiteral("aViewPictures")) ? logged1.at(QStringLiteral("aViewPictures")) : 0, 1);
    const Counted file1 = FileCounts(stats);
    EXPECT_EQ(file1, logged1) << "the file holds what the log says was counted\n" << Text(file1) << "\n" << Text(logged1);
    const bool movie = std::any_of(file1.begin(), file1.end(), [](const auto &e) { return e.first.startsWith(QStringLiteral("MOVIE:")); });
    EXPECT_TRUE(movie) << Text(file1);

    // Second run: the keys again; the counts add to the file's.
    ASSERT_TRUE(StartAgain(run)) << run.Log().toStdString();
    run.FocusOffSearch();
    PageKey(run, QStringLiteral("ctrl+i"), QStringLiteral("Pictures"));
    PageKey(run, QStringLiteral("ctrl+a"), QStringLiteral("Animations"));
    OrderlyClose(run);
    const QString log2 = run.Log();
    const Counted logged2 = LoggedCounts(log2);
    ASSERT_TRUE(logged2.count(QStringLiteral("aViewPictures"))) << log2.toStdString();
    const Counted file2 = FileCounts(stats);
    EXPECT_EQ(file2, Sum(file1, logged2)) << Text(file2) << "\n" << Text(logged2);
    EXPECT_GT(file2.at(QStringLiteral("aViewPictures")), file1.at(QStringLiteral("aViewPictures")));

    // Third run without consent: the same keys count nothing and the file keeps its counts.
    SetUsageOptions(run, false);
    ASSERT_TRUE(StartAgain(run)) << run.Log().toStdString();
    run.FocusOffSearch();
    PageKey(run, QStringLiteral("ctrl+i"), QStringLiteral("Pictures"));
    PageKey(run, QStringLiteral("ctrl+a"), QStringLiteral("Animations"));
    OrderlyClose(run);
    EXPECT_FALSE(run.Log().contains(QStringLiteral("Track: ")));
    EXPECT_EQ(FileCounts(stats), file2);
}

} // namespace
