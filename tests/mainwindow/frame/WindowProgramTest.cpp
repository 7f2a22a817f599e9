// The program as a process under an X server, for what shows only in the running program: the
// what's-new viewer and Escape, with and without a window manager; the window at a scale factor.
#include <gtest/gtest.h>

#include <QImage>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <tuple>

#include "../ProgramRun.h"
#include "../WindowManager.h"

namespace {

// A first start shows what's new over the main window: it has the keys, and Escape closes it
// without confirming it.
void EscapeClosesWhatsNew(bool withWindowManager)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    WindowManager manager;
    if (withWindowManager && !manager.Start())
        GTEST_SKIP() << "no window manager (openbox) to run";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    const QString viewer = run.StartShowingWhatsNew();
    ASSERT_FALSE(viewer.isEmpty()) << run.Log().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return ProgramRun::ActiveWithin(viewer); }, 30000))
        << "active: " << ProgramRun::ActiveWindow().toStdString() << ", viewer " << viewer.toStdString();
    ProgramRun::Shot(withWindowManager ? QStringLiteral("whatsnew_escape_wm.png") : QStringLiteral("whatsnew_escape.png"));
    // The key as a user presses it: to whatever has the focus.
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(WaitUntil([&] { return run.WhatsNew().isEmpty(); }, 30000));
    EXPECT_FALSE(run.Window().isEmpty()) << "the main window stays";
}

TEST(WindowProgram, EscapeClosesWhatsNewWithoutAWindowManager)
{
    EscapeClosesWhatsNew(false);
}

TEST(WindowProgram, EscapeClosesWhatsNewWithAWindowManager)
{
    EscapeClosesWhatsNew(true);
}

// Without a window manager nothing keeps a window at its least size: a resize from outside (here
// xdotool's) is answered by growing back. The what's-new viewer's least size holds its title, list
// and buttons side by side; the main window's its title bar and control bar.
TEST(WindowProgram, WindowsGrowBackToTheirLeastSizeWithoutAWindowManager)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the windows are resized on an X server with xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    const QString viewer = run.StartShowingWhatsNew();
    ASSERT_FALSE(viewer.isEmpty()) << run.Log().toStdString();
    const QString main = run.Window();
    ASSERT_FALSE(main.isEmpty());
    for (const auto &[window, asked, least] : {std::tuple{viewer, QSize(120, 80), QSize(250, 150)},
                                               std::tuple{main, QSize(200, 150), QSize(500, 300)}}) {
        ProgramRun::Xdotool({QStringLiteral("windowsize"), window, QString::number(asked.width()), QString::number(asked.height())});
        QRect g;
        EXPECT_TRUE(WaitUntil([&] {
            g = ProgramRun::Geometry(window);
            return g.width() >= least.width() && g.height() >= least.height();
        }, 30000)) << "asked " << asked.width() << "x" << asked.height() << ", stays " << g.width() << "x" << g.height();
    }
    ProgramRun::Shot(QStringLiteral("window_least_sizes.png"));
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
}

// The log names the files the program reads as the disk has them, "/" between all their parts
// (the folders of the disk joined with names stored with "\\").
TEST(WindowProgram, TheLogNamesDiskFilesWithOneSeparator)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program runs on an X server";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("QIF.Opened File: "))) << run.Log().toStdString();
    int named = 0;
    for (const QString &line : run.Log().split(QStringLiteral("\r\n"))) {
        for (const char *start : {"Loading QCF files: ", "Loading XML: ", "Merging ZAV: ", "QIF.Opened File: ",
                                  "CheckInitialIfComplete: ", "Checking "}) {
            if (!line.startsWith(QLatin1String(start)))
                continue;
            ++named;
            EXPECT_FALSE(line.contains(u'\\')) << line.toStdString();
        }
    }
    EXPECT_GE(named, 4);
}

// The window's place on the screen and the screen's size, in the X server's pixels.
struct TPlace {
    QRect window;
    QSize screen;
};
TPlace PlaceOf(const QString &window)
{
    TPlace place;
    const QStringList screen = ProgramRun::Xdotool({QStringLiteral("getdisplaygeometry")}).split(u' ');
    place.screen = QSize(screen.value(0).toInt(), screen.value(1).toInt());
    place.window = ProgramRun::Geometry(window);
    return place;
}

// The height in pixels of the light text (white or the instruction's green) in a dark strip of a
// screenshot (0: none).
int TextHeight(const QImage &shot, const QRect &strip)
{
    int top = -1, bottom = -1;
    for (int y = strip.top(); y <= strip.bottom() && y < shot.height(); ++y)
        for (int x = strip.left(); x <= strip.right() && x < shot.width(); ++x) {
            if (qGray(shot.pixel(x, y)) > 100) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    return top < 0 ? 0 : bottom - top + 1;
}

// At twice the scale on a 1280x1024 screen the window fits the screen (its close button on it)
// and the title keeps a legible size.
TEST(WindowProgram, AtScaleTwoTheWindowFitsTheScreenAndTheTitleReads)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the window is measured on an X server with xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    run.env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    const QString window = run.Window();
    ASSERT_FALSE(window.isEmpty());
    TPlace place;
    const bool fits = WaitUntil([&] {
        place = PlaceOf(window);
        return place.window.isValid() && QRect(QPoint(), place.screen).contains(place.window);
    }, 30000);
    EXPECT_TRUE(fits) << "window " << place.window.x() << "," << place.window.y() << " " << place.window.width() << "x"
                      << place.window.height() << " on " << place.screen.width() << "x" << place.screen.height();
    // The title runs from 98 logical pixels in the 30-pixel bar, left of the search box (white)
    // that ends at the control bar; at scale 2 its 10-pixel smallest size is some 14 pixels from
    // its capitals' tops to its descenders, where the squeezed title was 8. Taken again until the
    // title is drawn.
    int title = 0;
    WaitUntil([&] {
        ProgramRun::Shot(QStringLiteral("scale2_window.png"));
        const QImage shot(testsupport::buildDir() + QStringLiteral("/shots/scale2_window.png"));
        title = shot.isNull() ? 0 : TextHeight(shot, QRect(place.window.x() + 2 * 98, place.window.y(), 2 * 80, 2 * 30));
        return title >= 14;
    }, 30000);
    EXPECT_GE(title, 14);
}

} // namespace
