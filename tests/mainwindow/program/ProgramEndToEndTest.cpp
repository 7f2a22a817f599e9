// The real program as a process on the demo content under an X server, driven with xdotool the way
// a user drives it: a click on an animation tile shows the movie (the start's current item, which
// the player holds since the start), play records it in RECORDING with today's day number (read
// back from the user data file after an orderly close, and found there before any close when the
// program is killed during the session); a second start with -R hands its line over to the first,
// which plays that presentation and comes forward; a tile dragged onto the blank row of the
// user's presentations makes a new presentation.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

#include <sys/types.h>

#include "ProgramRun.h"
#include "TimeStamp.h"
#include "XML.h"

namespace {

// Turns to the animations page, clicks the first tile and plays its movie, as a user does; clicked
// is the item's name as the log gives it ("MOVIE\\...").
void PlayFirstTile(ProgramRun &run, QString &clicked)
{
    run.FocusOffSearch();
    qsizetype from = run.Log().size();
    run.Key(QStringLiteral("ctrl+a"));
    const bool page = run.WaitLog(QStringLiteral("AdjustMainArea Go: Animations"), from);
    if (!page)
        ProgramRun::Shot(QStringLiteral("program_no_page.png"));
    ASSERT_TRUE(page) << run.Log().toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();

    from = run.Log().size();
    ASSERT_FALSE(run.Window().isEmpty());
    ProgramRun::Shot(QStringLiteral("program_animations.png"));
    const bool clickedTile = run.ClickTile(kFirstTileX, kFirstTileY, from);
    if (!clickedTile)
        ProgramRun::Shot(QStringLiteral("program_tile_missed.png"));
    ASSERT_TRUE(clickedTile) << "no tile at the click (program_tile_missed.png)\n" << run.Log().mid(from).toStdString();
    // The library page gives way to the movie.
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Movies"), from)) << run.Log().mid(from).toStdString();
    const qsizetype shown = run.Log().indexOf(QStringLiteral("AdjustMainArea Go: Movies"), from);
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), shown)) << run.Log().mid(from).toStdString();
    ProgramRun::Shot(QStringLiteral("program_tile_click.png"));
    const QStringList lines = run.Log().mid(from).split(QStringLiteral("\r\n"));
    clicked = lines.filter(QStringLiteral("iDropClick: ")).value(0).section(QStringLiteral("iDropClick: "), 1);
    ASSERT_FALSE(clicked.isEmpty());
    // The clicked item's movie is the one the player holds.
    const QString bare = clicked.section(u'\\', -1);
    EXPECT_TRUE(run.LoadedMovie().contains(bare, Qt::CaseInsensitive)) << lines.join(u'\n').toStdString();

    // Play: the entry is committed once the player reports frames.
    from = run.Log().size();
    run.Key(QStringLiteral("p"));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("Session entry: ") + clicked, from)) << run.Log().mid(from).toStdString();
    ProgramRun::Shot(QStringLiteral("program_tile_play.png"));
}

// RECORDING of the user file on disk as "tag:MARKTYPE:TITLE" or "tag:Name" items (empty while the
// file is missing).
QStringList RecordOnDisk(const ProgramRun &run)
{
    TXML doc;
    try {
        doc.XMLFromFile(run.UserFile());
    } catch (const std::exception &) {
        return {};
    }
    TXMLElement *root = doc.ElementCount() > 0 ? doc.Element(0) : nullptr;
    TXMLElement *record = root ? root->FirstElement(QStringLiteral("RECORDING")) : nullptr;
    QStringList items;
    if (record)
        for (const TXMLElement *e : record->Elements())
            items << (e->Name() == QStringLiteral("SESSIONMARKER")
                          ? e->Name() + u':' + e->GetAttribute(QStringLiteral("MARKTYPE")) + u':' + e->GetAttribute(QStringLiteral("TITLE"))
                          : e->Name() + u':' + e->GetAttribute(QStringLiteral("Name")));
    return items;
}

TEST(ProgramEndToEnd, ATileClickShowsPlaysAndRecordsTheMovie)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the clicks go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=End to end")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    // The start shows the current item, the first tile's movie, on the hidden main page, once
    // FFmpeg's libraries are in (the window shows without waiting for them).
    ASSERT_TRUE(run.WaitLog(QStringLiteral("OpenMovie: "))) << run.Log().toStdString();
    const QString started = run.LoadedMovie();
    EXPECT_TRUE(started.contains(QStringLiteral("GoodOpenNoMusclesSide"), Qt::CaseInsensitive)) << run.Log().toStdString();
    const qsizetype beforeClick = run.Log().size();
    QString clicked;
    ASSERT_NO_FATAL_FAILURE(PlayFirstTile(run, clicked));
    const QString bare = clicked.section(u'\\', -1);
    // The click on that tile showed and played the movie the player held: it was not opened again.
    EXPECT_EQ(bare.compare(QStringLiteral("GoodOpenNoMusclesSide"), Qt::CaseInsensitive), 0) << bare.toStdString();
    EXPECT_FALSE(run.Log().mid(beforeClick).contains(QStringLiteral("OpenMovie: "))) << run.Log().mid(beforeClick).toStdString();

    // An orderly close saves the user data.
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);
    TXML doc;
    ASSERT_NO_THROW(doc.XMLFromFile(run.UserFile()));
    TXMLElement *root = doc.ElementCount() > 0 ? doc.Element(0) : nullptr;
    ASSERT_NE(root, nullptr);
    TXMLElement *record = root->FirstElement(QStringLiteral("RECORDING"));
    ASSERT_NE(record, nullptr) << doc.XMLAsString().toStdString();
    const qint64 today = DateTimeToTimeStampValue(QDateTime::currentDateTime()) / kMSecsPerDay;
    bool found = false;
    for (TXMLElement *entry : record->Elements())
        if (entry->Name() == QStringLiteral("MOVIE") && entry->GetAttribute(QStringLiteral("Name")).compare(bare, Qt::CaseInsensitive) == 0) {
            found = true;
            EXPECT_EQ(entry->GetAttribute(QStringLiteral("TIMESTAMP")).toLongLong() / kMSecsPerDay, today);
        }
    EXPECT_TRUE(found) << doc.XMLAsString().toStdString();
}

TEST(ProgramEndToEnd, ThePlayerIsMadeReadyOnceTheStartHasSettledAndTheFirstClickShowsItsMovie)
{
    // The player's SDL window and renderer are made at idle after the start, behind the page,
    // not during the start and not on the way from the first click to the movie's picture.
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the clicks go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("Player: made ready for drawing"))) << run.Log().toStdString();
    const QString log = run.Log();
    const qsizetype ready = log.indexOf(QStringLiteral("Player: made ready for drawing"));
    EXPECT_LT(log.indexOf(QStringLiteral("FormShow - end")), ready);
    EXPECT_LT(log.indexOf(QStringLiteral("OpenMovie: ")), ready) << "made ready for the start's movie";
    const qsizetype renderer = log.indexOf(QStringLiteral("Player renderer: "));
    EXPECT_TRUE(renderer < 0 || renderer > ready) << "no renderer before it is made ready\n" << log.toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("Player renderer: "), ready)) << run.Log().mid(ready).toStdString();

    QString clicked;
    ASSERT_NO_FATAL_FAILURE(PlayFirstTile(run, clicked));
    EXPECT_EQ(clicked.section(u'\\', -1).compare(QStringLiteral("GoodOpenNoMusclesSide"), Qt::CaseInsensitive), 0)
        << clicked.toStdString();
    EXPECT_EQ(run.Log().count(QStringLiteral("Player: made ready for drawing")), 1);
}

// Killed during a session (kill -9, a power cut): the START is on disk at once and an entry a few
// seconds after it was committed, without any close. The next start ends that session at its last
// entry, so that a session recorded after the restart stays a session of its own: after a further
// restart both are whole, each with its title.
TEST(ProgramEndToEnd, KilledDuringASessionLosesAtMostTheLastSecondsAndTheNextSessionStaysWhole)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the clicks go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=Killed")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    const QString start = QStringLiteral("SESSIONMARKER:START:Killed");
    ASSERT_TRUE(WaitUntil([&] { return RecordOnDisk(run).contains(start); }, 60000)) << RecordOnDisk(run).join(u' ').toStdString();
    QString clicked;
    ASSERT_NO_FATAL_FAILURE(PlayFirstTile(run, clicked));
    const QString entry = QStringLiteral("MOVIE:") + clicked.section(u'\\', -1);
    const auto hasEntry = [&](const QStringList &record) {
        return std::any_of(record.begin(), record.end(), [&](const QString &e) { return e.compare(entry, Qt::CaseInsensitive) == 0; });
    };
    ASSERT_TRUE(WaitUntil([&] { return hasEntry(RecordOnDisk(run)); }, 60000)) << RecordOnDisk(run).join(u' ').toStdString();
    ::kill(pid_t(run.process->processId()), SIGKILL);
    ASSERT_TRUE(run.process->waitForFinished(120000));
    QStringList record = RecordOnDisk(run);
    EXPECT_TRUE(record.contains(start)) << record.join(u' ').toStdString();
    EXPECT_FALSE(record.last().startsWith(QStringLiteral("SESSIONMARKER:END"))) << "no close ended the session";

    // A new session after the restart, closed in order.
    ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=After the restart")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    ASSERT_NO_FATAL_FAILURE(PlayFirstTile(run, clicked));
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    // A further start that records nothing loads the record and saves it again.
    ASSERT_TRUE(run.Start({QStringLiteral("--NORECORD")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    record = RecordOnDisk(run);
    const QStringList expected{start, entry, QStringLiteral("SESSIONMARKER:END:"), QStringLiteral("SESSIONMARKER:START:After the restart"),
                               entry, QStringLiteral("SESSIONMARKER:END:")};
    ASSERT_EQ(record.size(), expected.size()) << record.join(u' ').toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(record[i].compare(expected[i], Qt::CaseInsensitive), 0) << record.join(u' ').toStdString();
    // The cut session ends at its last entry's time.
    TXML doc;
    ASSERT_NO_THROW(doc.XMLFromFile(run.UserFile()));
    TXMLElement *recording = doc.Element(0)->FirstElement(QStringLiteral("RECORDING"));
    EXPECT_EQ(recording->GetElement(2)->GetAttribute(QStringLiteral("TIMESTAMP")),
              recording->GetElement(1)->GetAttribute(QStringLiteral("TIMESTAMP")));
}

// The hand-over; with checkActive also that the first program's window ends up the active one
// after the user had put the focus elsewhere.
void HandOver(bool checkActive)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the activation goes through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    const QString window = run.Window();
    ASSERT_FALSE(window.isEmpty());
    const qsizetype from = run.Log().size();
    if (checkActive) {
        ASSERT_TRUE(run.FocusElsewhere()) << "active " << ProgramRun::ActiveWindow().toStdString();
    }

    std::unique_ptr<QProcess> second = run.Make();
    second->setArguments({QStringLiteral("-R"), QStringLiteral("OpeningExercise")});
    QElapsedTimer clock;
    clock.start();
    second->start();
    ASSERT_TRUE(second->waitForStarted(10000));
    ASSERT_TRUE(second->waitForFinished(60000)) << "the second start ends once it handed its line over";
    // A figure, not a check: timings are the benchmarks'.
    std::printf("second start ended after %lld ms\n", static_cast<long long>(clock.elapsed()));
    ::testing::Test::RecordProperty("second_start_ms", int(clock.elapsed()));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);

    ASSERT_TRUE(run.WaitLog(QStringLiteral("Sideload: -R"), from)) << run.Log().mid(from).toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AutoPlay on"), from)) << run.Log().mid(from).toStdString();
    // The presentation's first item is shown.
    ASSERT_TRUE(run.WaitLog(QStringLiteral("OpenMovie: "), from)) << run.Log().mid(from).toStdString();
    const QStringList lines = run.Log().mid(from).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.filter(QStringLiteral("OpenMovie: ")).value(0).contains(QStringLiteral("GoodOpenNoMusclesSide"), Qt::CaseInsensitive))
        << lines.join(u'\n').toStdString();
    // The page gives way to the movie.
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Movies"), from)) << run.Log().mid(from).toStdString();
    const qsizetype shown = run.Log().indexOf(QStringLiteral("AdjustMainArea Go: Movies"), from);
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), shown)) << run.Log().mid(from).toStdString();
    if (checkActive) {
        EXPECT_TRUE(WaitUntil([&] { return ProgramRun::ActiveWithin(window); }, 30000))
        << "active " << ProgramRun::ActiveWindow().toStdString() << ", the program's " << window.toStdString();
    }
    ProgramRun::Shot(QStringLiteral("program_handover.png"));
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(120000)) << run.Log().right(4000).toStdString();
    EXPECT_EQ(run.process->exitCode(), 0) << run.Log().right(4000).toStdString();
}

TEST(ProgramEndToEnd, ASecondStartHandsOverAndTheFirstPlaysThePresentation)
{
    HandOver(false);
}

TEST(ProgramEndToEnd, AfterTheHandOverTheFirstWindowIsActive)
{
    HandOver(true);
}

// The info part of the blank row that ends the user's presentation list ("My Presentations", under
// the item lists) once the list is scrolled to its end, on the animations page of a new user's
// window, in window coordinates: build-test/shots/program_drag_page.png shows it.
constexpr int kBlankRowX = 420;
constexpr int kBlankRowY = 630;

// Moves the pointer (held or not) to a point of the window.
void MoveTo(const QString &window, QPoint at)
{
    ProgramRun::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
                         QString::number(at.x()), QString::number(at.y())});
}

// The user's presentations in the user data file: each one's name and its items' names.
QList<QPair<QString, QStringList>> UserPresentations(const QString &file, QString &text)
{
    QList<QPair<QString, QStringList>> result;
    TXML doc;
    doc.XMLFromFile(file);
    text = doc.XMLAsString();
    TXMLElement *root = doc.ElementCount() > 0 ? doc.Element(0) : nullptr;
    TXMLElement *sequences = root ? root->FirstElement(QStringLiteral("SEQUENCES")) : nullptr;
    if (!sequences)
        return result;
    std::function<void(TXMLElement *)> walk = [&](TXMLElement *e) {
        for (TXMLElement *child : e->Elements()) {
            if (child->Name() == QStringLiteral("SEQUENCE")) {
                QStringList items;
                for (TXMLElement *item : child->Elements())
                    items << item->GetAttribute(QStringLiteral("Name"));
                result.append({child->GetAttribute(QStringLiteral("Name")), items});
            } else
                walk(child);
        }
    };
    walk(sequences);
    return result;
}

// A tile of the animations page dragged with the real pointer (pressed, held past the drag delay,
// moved in steps, released) onto the blank row of the user's presentation list becomes a new
// presentation holding that animation, and a new blank row follows it; an orderly close saves it.
TEST(ProgramEndToEnd, DraggingATileOntoTheBlankRowMakesANewPresentation)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the drag goes through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start({QStringLiteral("--OPTION=DragDelay=50"), QStringLiteral("--OPTION=WarnLocalPictureWhenSharing=False")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();
    qsizetype from = run.Log().size();
    run.Key(QStringLiteral("ctrl+a"));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Animations"), from)) << run.Log().toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
    const QString window = run.Window();
    ASSERT_FALSE(window.isEmpty());
    // The user's list ends below the window: scrolled to its end with the wheel.
    MoveTo(window, QPoint(kBlankRowX, kBlankRowY));
    for (int k = 0; k < 6; ++k)
        ProgramRun::Xdotool({QStringLiteral("click"), QStringLiteral("5")});
    ProgramRun::Shot(QStringLiteral("program_drag_page.png"));

    from = run.Log().size();
    const QPoint tile(kFirstTileX, kFirstTileY), blank(kBlankRowX, kBlankRowY);
    MoveTo(window, tile);
    ProgramRun::Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    // The user holds the button still a moment before moving off: past the drag delay (50 ms),
    // well short of the long press whose menu comes after a second and a half at rest.
    QTest::qWait(400);
    constexpr int kSteps = 8;
    for (int k = 1; k <= kSteps; ++k)
        MoveTo(window, tile + (blank - tile) * k / kSteps);
    ProgramRun::Shot(QStringLiteral("program_drag_over.png"));
    ProgramRun::Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    // The drop rebuilds the list and activates the row of the new presentation.
    const bool dropped = run.WaitLog(QStringLiteral("WMRrefeshSequences: Click to activate"), from);
    ProgramRun::Shot(QStringLiteral("program_drag_dropped.png"));
    ASSERT_TRUE(dropped) << "no drop on the list (program_drag_over.png)\n" << run.Log().mid(from).toStdString();

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);
    QString text;
    const auto presentations = UserPresentations(run.UserFile(), text);
    // The demo's own presentation as it was, then the former blank row named and holding the
    // dragged animation (the first tile of the page), then a new blank row.
    ASSERT_EQ(presentations.size(), 3) << text.toStdString();
    EXPECT_EQ(presentations[0].first, QStringLiteral("MyFirstPresentation"));
    EXPECT_EQ(presentations[0].second.size(), 3) << text.toStdString();
    EXPECT_EQ(presentations[1].first, QStringLiteral("New Presentation"));
    EXPECT_EQ(presentations[1].second, QStringList{QStringLiteral("GoodOpenNoMusclesSide")}) << text.toStdString();
    EXPECT_TRUE(presentations[2].first.isEmpty()) << text.toStdString();
    EXPECT_TRUE(presentations[2].second.isEmpty()) << text.toStdString();
}

} // namespace
