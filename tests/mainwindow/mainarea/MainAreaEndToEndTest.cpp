// The main area of the real program on the demo content, driven as a user does (xdotool under a
// bare X server): the frame slider and frame number show below a movie only; Ctrl+N opens the notes
// of the movie a start loads while the feature-set page shows; the title names what the page shows
// (the feature sets, the session log and preview after a restart, the log after Clear Log, the
// main screen's item). Screenshots: build-test/shots/mainarea_*.png.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "ProgramRun.h"

namespace {

// Where a new user's window (1024 x 700) puts things, in window coordinates
// (build-test/shots/mainarea_*.png show them).
constexpr QRect kTrackerBar(6, 654, 792, 40);   // the bar below the main screen: frame slider, frame number
constexpr QPoint kFirstPicture(580, 70);        // "Jaw model (front)", first tile of the pictures page
constexpr QPoint kClearLog(378, 676);           // the session bar's "Clear Log"
constexpr QRect kPicture(340, 180, 440, 320);   // inside the first picture on the main screen

constexpr char kMovieTitle[] = "Good opening, no muscles (side)   [ \u2139 ]";
constexpr char kFeatureSetsTitle[] = "Click on a picture to see the presentation templates";
constexpr char kLogTitle[] = "Session Recording Event Log";
constexpr char kPreviewTitle[] = "Review/Edit Session Notes [untitled]";

// The titles the program set (its "Title: " lines) in a part of its log, in order.
QStringList Titles(const QString &log)
{
    QStringList titles;
    static const QRegularExpression line(QStringLiteral("Title: ([^\r\n]*)"));
    for (auto it = line.globalMatch(log); it.hasNext();)
        titles << it.next().captured(1);
    return titles;
}

// Whether nothing is drawn on a bar: each of its rows one colour (its own gradient only).
bool EmptyBar(const QImage &bar)
{
    for (int y = 0; y < bar.height(); ++y)
        for (int x = 1; x < bar.width(); ++x)
            if (bar.pixel(x, y) != bar.pixel(0, y))
                return false;
    return true;
}

class MainAreaEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ProgramRun::CanDrive())
            GTEST_SKIP() << "the clicks go through an X server and xdotool";
        ASSERT_TRUE(run.IsValid());
    }
    void TearDown() override
    {
        if (run.process && run.process->state() == QProcess::Running) {
            run.process->terminate();
            run.process->waitForFinished(60000);
        }
    }

    // Starts the program and waits until the start's movie is in the player.
    void StartWithMovie()
    {
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
        ASSERT_TRUE(run.WaitLog(QStringLiteral("OpenMovie: "))) << run.Log().toStdString();
        run.FocusOffSearch();
    }

    // Ends the program in order (it stores the page shown) and starts it again.
    void Restart()
    {
        run.process->terminate();
        ASSERT_TRUE(run.process->waitForFinished(60000));
        ASSERT_NO_FATAL_FAILURE(StartWithMovie());
    }

    // A page key; returns the log's position where the switch began, once the page shows.
    qsizetype Page(const QString &key)
    {
        const qsizetype from = run.Log().size();
        run.Key(key);
        EXPECT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
        return run.Log().indexOf(QStringLiteral("AdjustMainArea Aim: "), from);
    }

    // The title set last before a position of the log.
    QString TitleBefore(qsizetype at) const { return Titles(run.Log().left(at)).value(Titles(run.Log().left(at)).size() - 1); }
    QString TitleNow() const { return TitleBefore(run.Log().size()); }

    // Shows the first picture of the pictures page on the main screen.
    void ShowFirstPicture()
    {
        Page(QStringLiteral("ctrl+i"));
        const qsizetype from = run.Log().size();
        run.Click(kFirstPicture.x(), kFirstPicture.y());
        ASSERT_TRUE(run.WaitLog(QStringLiteral("iDropClick: "), from)) << "no tile at the first picture";
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Movies"), from)) << run.Log().mid(from).toStdString();
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from));
    }

    QImage Part(const QRect &part) const { return ProgramRun::WindowImage(run.Window()).copy(part); }

    ProgramRun run;
};

TEST_F(MainAreaEndToEnd, FrameSliderStandsBelowAMovieOnly)
{
    ASSERT_NO_FATAL_FAILURE(StartWithMovie());
    Page(QStringLiteral("ctrl+m"));
    const QString window = run.Window();
    EXPECT_TRUE(WaitUntil([&] { return !EmptyBar(Part(kTrackerBar)); }, 30000)) << "no frame slider below the movie";
    ProgramRun::ShotOf(window, QStringLiteral("mainarea_slider_movie.png"));

    ASSERT_NO_FATAL_FAILURE(ShowFirstPicture());
    const bool empty = WaitUntil([&] { return EmptyBar(Part(kTrackerBar)); }, 30000);
    ProgramRun::ShotOf(window, QStringLiteral("mainarea_slider_picture.png"));
    EXPECT_TRUE(empty) << "the frame slider or number stays below the picture (mainarea_slider_picture.png)";

    // The next movie brings them back.
    Page(QStringLiteral("ctrl+a"));
    const qsizetype from = run.Log().size();
    ASSERT_TRUE(run.ClickTile(kFirstTileX, kFirstTileY, from)) << run.Log().mid(from).toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Movies"), from)) << run.Log().mid(from).toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !EmptyBar(Part(kTrackerBar)); }, 30000)) << "no frame slider below the next movie";
}

TEST_F(MainAreaEndToEnd, NotesOfTheLoadedMovieFromTheFeatureSetPage)
{
    // A new user starts on the feature-set page; the start loads the first movie.
    ASSERT_NO_FATAL_FAILURE(StartWithMovie());
    ASSERT_TRUE(run.Log().contains(QStringLiteral("AdjustMainArea Go: ") + QLatin1String(kFeatureSetsTitle)));
    run.Key(QStringLiteral("ctrl+n"));
    const QString notes = run.WindowNamed(QStringLiteral("Plendo Session Notes"));
    ASSERT_FALSE(notes.isEmpty()) << "Ctrl+N opened no notes window\n" << run.Log().right(3000).toStdString();
    ProgramRun::Shot(QStringLiteral("mainarea_notes_from_feature_sets.png"));
    ProgramRun::KeysTo(notes, QStringLiteral("Escape"));
    EXPECT_TRUE(run.Gone(QStringLiteral("Plendo Session Notes")));
}

// Without a window manager the notes window opens centred on the form, which at 1024 x 700 covers
// the whole picture (only the main screen's black bars show around it): the picture stays drawn
// beneath it, shows whole once the window is dragged aside, and the window opens where it was left.
// It shares the X server with the test above, which opens the notes by Ctrl+N too: a key left
// down there would swallow this test's Ctrl+N.
TEST_F(MainAreaEndToEnd, ThePictureStaysBesideTheNotesWindowMovedAside)
{
    ASSERT_NO_FATAL_FAILURE(StartWithMovie());
    ASSERT_NO_FATAL_FAILURE(ShowFirstPicture());
    QImage before;
    ASSERT_TRUE(WaitUntil([&] {
        const QImage now = Part(kPicture);
        const bool same = !before.isNull() && ProgramRun::Differing(before, now) == 0;
        before = now;
        return same;
    }, 30000)) << "the picture never settled";
    ProgramRun::ShotOf(run.Window(), QStringLiteral("mainarea_notes_before.png"));

    run.Key(QStringLiteral("ctrl+n"));
    QString notes = run.WindowNamed(QStringLiteral("Plendo Session Notes"));
    ASSERT_FALSE(notes.isEmpty()) << "Ctrl+N opened no notes window";
    // Below the form: the notes window covers nothing of it.
    const QPoint aside(0, 720);
    ProgramRun::Xdotool({QStringLiteral("windowmove"), notes, QString::number(aside.x()), QString::number(aside.y())});
    ASSERT_TRUE(WaitUntil([&] { return ProgramRun::Geometry(notes).topLeft() == aside; }, 30000));
    const bool whole = WaitUntil([&] { return ProgramRun::Differing(before, Part(kPicture)) < kPicture.width() * kPicture.height() / 100; }, 30000);
    ProgramRun::Shot(QStringLiteral("mainarea_notes_open.png"));
    EXPECT_TRUE(whole) << "the picture is not whole beside the notes window (mainarea_notes_open.png)";

    ProgramRun::KeysTo(notes, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Plendo Session Notes")));
    run.Key(QStringLiteral("ctrl+n"));
    notes = run.WindowNamed(QStringLiteral("Plendo Session Notes"));
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return ProgramRun::Geometry(notes).topLeft() == aside; }, 30000))
        << "the notes window did not open where it was left";
    ProgramRun::KeysTo(notes, QStringLiteral("Escape"));
}

TEST_F(MainAreaEndToEnd, TitleNamesWhatThePageShows)
{
    const QString movie = QString::fromUtf8(kMovieTitle);
    // The feature-set page keeps its own title when the start's movie comes in; the next page key
    // is handled after that movie's show.
    ASSERT_NO_FATAL_FAILURE(StartWithMovie());
    qsizetype aim = Page(QStringLiteral("alt+e"));
    EXPECT_EQ(TitleBefore(aim), QLatin1String(kFeatureSetsTitle));
    EXPECT_FALSE(Titles(run.Log().left(aim)).contains(movie));
    EXPECT_EQ(TitleNow(), QLatin1String(kLogTitle));

    // Clear Log on the log page: the preview's rebuild behind it leaves the log's title (the
    // preview page's key that follows is handled after that rebuild).
    qsizetype from = run.Log().size();
    run.Click(kClearLog.x(), kClearLog.y());
    const QString question = run.WindowNamed(QStringLiteral("Clear session log"));
    ASSERT_FALSE(question.isEmpty()) << "Clear Log asked nothing";
    ProgramRun::KeysTo(question, QStringLiteral("Return"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Clear session log")));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("Title: "), from));
    ProgramRun::ShotOf(run.Window(), QStringLiteral("mainarea_title_cleared_log.png"));
    aim = Page(QStringLiteral("ctrl+e"));
    EXPECT_EQ(Titles(run.Log().mid(from, aim - from)), QStringList{QLatin1String(kLogTitle)});
    EXPECT_TRUE(run.WaitLog(QStringLiteral("Title: ") + QLatin1String(kPreviewTitle), aim));

    // Started again on the preview page, then on the log page: the start's movie leaves their titles.
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_TRUE(run.WaitLog(QStringLiteral("Title: ") + QLatin1String(kPreviewTitle)));
    ProgramRun::ShotOf(run.Window(), QStringLiteral("mainarea_title_preview_restarted.png"));
    aim = Page(QStringLiteral("alt+e"));
    EXPECT_EQ(TitleBefore(aim), QLatin1String(kPreviewTitle));
    EXPECT_FALSE(Titles(run.Log().left(aim)).contains(movie));
    EXPECT_EQ(TitleNow(), QLatin1String(kLogTitle));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ProgramRun::ShotOf(run.Window(), QStringLiteral("mainarea_title_log_restarted.png"));
    aim = Page(QStringLiteral("ctrl+m"));
    EXPECT_EQ(TitleBefore(aim), QLatin1String(kLogTitle));
    EXPECT_FALSE(Titles(run.Log().left(aim)).contains(movie));
    // The main screen names its movie.
    EXPECT_EQ(TitleNow(), movie);
}

} // namespace
