// The usage counts of the real program on the demo content, driven with xdotool: with the user's
// consent the commands and the shown movie are counted ("Track: " lines in the log) and kept in
// the statistics file beside the user file at an orderly close; a second run adds to them; with
// tracking off nothing new is counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "CollectStats.h"
#include "FakeService.h"
#include "ProgramRun.h"
#include "RegConfig.h"
#include "UsageStats.h"

namespace {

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
    const QString value = consent ? QStringLiteral("True") : QStringLiteral("False");
    run.SetSettings({{QStringLiteral("SendUsage"), value}, {QStringLiteral("TrackUsage"), value}});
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
    ASSERT_TRUE(run.process->waitForFinished(120000)) << run.Log().right(4000).toStdString();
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
    const bool clicked = run.ClickTile(kFirstTileX, kFirstTileY, from) && run.WaitLog(QStringLiteral("AdjustMainArea Go: Movies"), from);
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

namespace {

const QString kCheck = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// Points on the options window at a new user's first opening (the shots options_hidden*.png
// show them): the page "Hidden" in the page list (the last, there with -O only), and its buttons.
constexpr QPoint kHiddenPage{43, 283};
constexpr QPoint kViewButton{313, 171};
constexpr QPoint kClearButton{457, 171};
constexpr QPoint kSendButton{621, 171};

// The program's usage upload goes to the service, whose authority comes through the environment.
void PointAt(ProgramRun &run, const TFakeService &service)
{
    run.SetSettings({{QStringLiteral("SendUsage"), QStringLiteral("True")},
                     {QStringLiteral("TrackUsage"), QStringLiteral("True")},
                     {QStringLiteral("StatsURL"), service.Url(QStringLiteral("/stats/"))},
                     {QStringLiteral("StatsCheck"), kCheck}});
    run.env.insert(QStringLiteral("PLENDO_TEST_CA_FILE"), service.CaFile());
}

void Route(TFakeService &service, const QJsonObject &route)
{
    QJsonObject r = route;
    r.insert(QStringLiteral("path"), QStringLiteral("/stats/"));
    service.SetRoutes(QJsonArray{r});
}

// Alt+O, then the page "Hidden"; the options window.
QString OpenHiddenPage(ProgramRun &run)
{
    run.Key(QStringLiteral("alt+o"));
    const QString options = run.WindowNamed(QStringLiteral("Options"));
    if (!options.isEmpty())
        ProgramRun::ClickIn(options, kHiddenPage.x(), kHiddenPage.y());
    return options;
}

// Clicks the View button until the viewer opens (the page is laid out a little after the click
// on its row); the viewer's window, "" when it never came (the shot shows where the click went).
QString OpenViewer(ProgramRun &run, const QString &options, const QString &shot)
{
    QString viewer;
    for (int i = 0; i < 10 && viewer.isEmpty(); ++i) {
        ProgramRun::ClickIn(options, kViewButton.x(), kViewButton.y());
        viewer = run.WindowNamed(QStringLiteral("Usage Data"), 3000);
    }
    ProgramRun::ShotOf(viewer.isEmpty() ? options : viewer, shot);
    return viewer;
}

void CloseOptions(ProgramRun &run, const QString &options)
{
    ProgramRun::KeysTo(options, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Options")));
}

// A command key that the log shows counted, once its page change has ended (a key turns to its
// page, or back from it when it is shown).
void CountedKey(ProgramRun &run, const QString &keys, const QString &command)
{
    const qsizetype from = run.Log().size();
    run.Key(keys);
    ASSERT_TRUE(run.WaitLog(QStringLiteral("Track: ") + command, from)) << run.Log().mid(from).toStdString();
    const qsizetype counted = run.Log().indexOf(QStringLiteral("Track: ") + command, from);
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), counted)) << run.Log().mid(from).toStdString();
}

// The log's "Track: " lines of one name after a position.
int Tracked(const ProgramRun &run, const QString &name, qsizetype from)
{
    const Counted counted = LoggedCounts(run.Log().mid(from));
    return counted.count(name) ? counted.at(name) : 0;
}

} // namespace

// The page "Hidden" of a start with -O: View lists the counts, Send uploads them to the service
// (a good digest; the reply shows under the buttons), Clear empties them; a close while the
// service stalls an upload is orderly and keeps the counts in the statistics file.
TEST(UsageEndToEnd, HiddenPageSendsViewsAndClearsAndACloseInAStallKeepsTheCounts)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys and clicks go through an X server and xdotool";
    TFakeService service;
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    PointAt(run, service);
    const QString sent = run.Path(QStringLiteral("sent.xml"));
    Route(service, {{"kind", "stats"}, {"check", kCheck}, {"reply", "Thank you\r\nOK"}, {"save", sent}});

    ASSERT_TRUE(run.Start({QStringLiteral("-O")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();
    ASSERT_NO_FATAL_FAILURE(PageKey(run, QStringLiteral("ctrl+i"), QStringLiteral("Pictures")));
    ASSERT_NO_FATAL_FAILURE(PageKey(run, QStringLiteral("ctrl+a"), QStringLiteral("Animations")));

    // View: the viewer opens over the options with the counts so far.
    QString options = OpenHiddenPage(run);
    ASSERT_FALSE(options.isEmpty()) << run.Log().toStdString();
    const QString viewer = OpenViewer(run, options, QStringLiteral("options_hidden_view.png"));
    ASSERT_FALSE(viewer.isEmpty()) << "the View button was not hit (options_hidden_view.png)";
    ProgramRun::KeysTo(viewer, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Usage Data")));

    // Send: one POST with a good digest carrying the commands used; the reply under the buttons.
    ProgramRun::ClickIn(options, kSendButton.x(), kSendButton.y());
    ASSERT_TRUE(WaitUntil([&] { return service.LogText().contains(QStringLiteral("\"digest\"")); }, 120000))
        << "the Send button was not hit (options_hidden_view.png shows the page)";
    QList<QJsonObject> posts = service.Log();
    ASSERT_EQ(posts.size(), 1) << service.LogText().toStdString();
    EXPECT_EQ(posts[0].value("method").toString(), QStringLiteral("POST"));
    EXPECT_EQ(posts[0].value("digest").toString(), QStringLiteral("good"));
    const QString body = QString::fromUtf8(testsupport::readFile(sent));
    for (const char *command : {"aViewPictures", "aViewAnimations"})
        EXPECT_TRUE(body.contains(QLatin1String(command))) << command << "\n" << body.toStdString();
    const QString reply = run.Path(QStringLiteral("pub/PlendoStats.log"));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(reply); }, 60000));
    EXPECT_EQ(testsupport::readFile(reply), QByteArray("Thank you\r\nOK"));
    // The viewer once more (the counts are gone with the upload); meanwhile the page has made
    // room for the reply, which the shot shows under the buttons.
    const QString after = OpenViewer(run, options, QStringLiteral("options_hidden_after_send.png"));
    ASSERT_FALSE(after.isEmpty());
    ProgramRun::KeysTo(after, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Usage Data")));
    ProgramRun::ShotOf(options, QStringLiteral("options_hidden_reply.png"));
    CloseOptions(run, options);

    // Clear: counts made after the upload are gone, so the next upload carries none of them.
    qsizetype from = run.Log().size();
    ASSERT_NO_FATAL_FAILURE(CountedKey(run, QStringLiteral("ctrl+i"), QStringLiteral("aViewPictures")));
    ASSERT_GE(Tracked(run, QStringLiteral("aViewPictures"), from), 1);
    options = OpenHiddenPage(run);
    ASSERT_FALSE(options.isEmpty());
    const QString before = OpenViewer(run, options, QStringLiteral("options_hidden_before_clear.png"));
    ASSERT_FALSE(before.isEmpty());
    ProgramRun::KeysTo(before, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Usage Data")));
    ProgramRun::ClickIn(options, kClearButton.x(), kClearButton.y());
    const QString emptied = OpenViewer(run, options, QStringLiteral("options_hidden_cleared.png"));
    ASSERT_FALSE(emptied.isEmpty());
    ProgramRun::KeysTo(emptied, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Usage Data")));
    service.ClearLog();
    QFile::remove(sent);
    ProgramRun::ClickIn(options, kSendButton.x(), kSendButton.y());
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(sent); }, 120000)) << service.LogText().toStdString();
    EXPECT_FALSE(QString::fromUtf8(testsupport::readFile(sent)).contains(QStringLiteral("aViewPictures")));
    CloseOptions(run, options);

    // A close while the service stalls the upload: orderly, and the counts are in the file.
    Route(service, {{"kind", "stall"}});
    service.ClearLog();
    from = run.Log().size();
    ASSERT_NO_FATAL_FAILURE(CountedKey(run, QStringLiteral("ctrl+i"), QStringLiteral("aViewPictures")));
    ASSERT_NO_FATAL_FAILURE(CountedKey(run, QStringLiteral("ctrl+i"), QStringLiteral("aViewPictures")));
    const int pictures = Tracked(run, QStringLiteral("aViewPictures"), from);
    ASSERT_GE(pictures, 1);
    options = OpenHiddenPage(run);
    ASSERT_FALSE(options.isEmpty());
    const QString shown = OpenViewer(run, options, QStringLiteral("options_hidden_stall.png"));
    ASSERT_FALSE(shown.isEmpty());
    ProgramRun::KeysTo(shown, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Usage Data")));
    ProgramRun::ClickIn(options, kSendButton.x(), kSendButton.y());
    ASSERT_TRUE(WaitUntil([&] { return service.LogText().contains(QStringLiteral("\"event\": \"stall\"")); }, 120000))
        << service.LogText().toStdString();
    CloseOptions(run, options);
    QElapsedTimer stopping;
    stopping.start();
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000)) << "the close did not end within the watchdog";
    std::printf("closing during a stalled upload took %lld ms\n", static_cast<long long>(stopping.elapsed()));
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);
    const QString log = run.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Last line"))) << log.toStdString();
    for (const char *seam : {"aViewUsageDataExecute", "aClearUsageDataExecute", "aSendUsageDataExecute", "TrackMessageBox"})
        EXPECT_FALSE(log.contains(QStringLiteral("Seam: ") + QLatin1String(seam))) << seam;
    const Counted file = FileCounts(StatsFile(run));
    EXPECT_EQ(file.count(QStringLiteral("aViewPictures")) ? file.at(QStringLiteral("aViewPictures")) : 0, pictures) << Text(file);
}
