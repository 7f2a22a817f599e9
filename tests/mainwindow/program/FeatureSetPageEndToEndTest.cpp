// The feature-set page of the real program on the demo content, driven with a real pointer
// (xdotool under Xvfb), as a practitioner who starts on it: only a tile's picture and its name glow
// and open the set, never the empty part of its column below; the set's name in the corner of the
// templates pane is light text on a dark band over the dark rows; at twice the scale on a
// 1280x1024 screen the tiles' names stay within their tiles, and with the help pane beside them
// the rows of the set's templates and of the user's presentations lay their tiles out within the
// pane, bare and under openbox. Screenshots: build-test/shots/featureset_e2e_*.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSet>

#include "ProgramRun.h"
#include "WindowManager.h"

namespace {

// The new user's window (1024 x 700) starts on the feature-set page, whose two tiles stand side
// by side at its top, each stretched down to the pane's bottom (build-test/shots/featureset_e2e_*.png):
// the Chewing picture, a point of it, and the empty part of its column well below it.
constexpr QRect kChewingColumn(560, 30, 238, 660);
constexpr QPoint kChewingPicture(683, 120);
constexpr QPoint kBelowChewing(683, 420);
// The top of the templates pane, whose top right corner holds the set's name.
constexpr QRect kTemplatesTop(430, 30, 368, 32);

bool Near(QRgb p, int r, int g, int b, int tolerance)
{
    return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance && std::abs(qBlue(p) - b) <= tolerance;
}

// The pixels of a region in the hover frame's glow colour RGB(253, 204, 87) (its full-strength
// outer ring).
int GlowPixels(const QImage &shot, const QRect &region)
{
    int n = 0;
    const QRect r = region.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += Near(shot.pixel(x, y), 253, 204, 87, 8);
    return n;
}

class FeatureSetPageEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ProgramRun::CanDrive())
            GTEST_SKIP() << "the pointer goes through an X server and xdotool";
        ASSERT_TRUE(run.IsValid());
        shots = testsupport::buildDir() + QStringLiteral("/shots/");
        QDir().mkpath(shots);
    }

    void StartOnTheFeatureSets()
    {
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
        window = run.Window();
        ASSERT_FALSE(window.isEmpty());
    }

    // The window as the X server shows it, kept under build-test/shots.
    QImage Shot(const QString &name) const
    {
        const QString file = shots + QStringLiteral("featureset_e2e_") + name + QStringLiteral(".png");
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), window, file});
        return QImage(file);
    }

    void PointAt(QPoint at) const
    {
        ProgramRun::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
                             QString::number(at.y())});
    }

    void ClickAt(QPoint at) const
    {
        PointAt(at);
        ProgramRun::Xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // Waits until the Chewing tile glows (or no longer does); the last picture taken is kept.
    bool WaitGlow(bool on, const QString &name) const
    {
        return WaitUntil([&] {
            const int glow = GlowPixels(Shot(name), kChewingColumn);
            return on ? glow > 300 : glow < 20;
        }, 30000);
    }

    ProgramRun run;
    QString shots;
    QString window;
};

TEST_F(FeatureSetPageEndToEnd, OnlyThePictureGlowsAndOpensTheSetNotTheEmptyColumnBelowIt)
{
    ASSERT_NO_FATAL_FAILURE(StartOnTheFeatureSets());
    PointAt(kChewingPicture);
    ASSERT_TRUE(WaitGlow(true, QStringLiteral("hover_picture"))) << "featureset_e2e_hover_picture.png";
    PointAt(kBelowChewing);
    EXPECT_TRUE(WaitGlow(false, QStringLiteral("pointer_below"))) << "the tile glows with the pointer 300 px below its "
                                                                      "picture (featureset_e2e_pointer_below.png)";

    // A click there opens nothing: the page still shows the tiles, which glow under the pointer again.
    const qsizetype from = run.Log().size();
    ClickAt(kBelowChewing);
    PointAt(kChewingPicture);
    ASSERT_TRUE(WaitGlow(true, QStringLiteral("after_click_below"))) << "featureset_e2e_after_click_below.png";
    EXPECT_FALSE(run.Log().mid(from).contains(QStringLiteral("AdjustMainArea Go: Presentation Templates")))
        << run.Log().mid(from).toStdString();
    EXPECT_FALSE(run.Log().mid(from).contains(QStringLiteral("FeatureSet: Chewing")));

    // A click on the picture opens the set.
    ClickAt(kChewingPicture);
    EXPECT_TRUE(run.WaitLog(QStringLiteral("FeatureSet: Chewing"), from)) << run.Log().mid(from).toStdString();
    EXPECT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Presentation Templates"), from));
}

// The top left of the set's icon (four orange squares of 7 pixels) in a region of a picture;
// (-1, -1) when it is not there. The names of the tiles in the same orange have no such block.
QPoint IconIn(const QImage &shot, const QRect &region)
{
    const QRect r = region.intersected(shot.rect());
    for (int y = r.top(); y + 6 <= r.bottom(); ++y)
        for (int x = r.left(); x + 6 <= r.right(); ++x) {
            bool block = true;
            for (int j = 0; j < 7 && block; ++j)
                for (int i = 0; i < 7 && block; ++i)
                    block = Near(shot.pixel(x + i, y + j), 255, 160, 0, 12);
            if (block)
                return QPoint(x, y);
        }
    return QPoint(-1, -1);
}

// The set's name over the templates pane's dark rows: white text on a band darker still. (Over a
// white, yellow or grey background the in-process test of the overlay checks the same.)
TEST_F(FeatureSetPageEndToEnd, TheSetsNameReadsOverTheDarkTemplateRows)
{
    ASSERT_NO_FATAL_FAILURE(StartOnTheFeatureSets());
    const qsizetype from = run.Log().size();
    ClickAt(QPoint(449, 120)); // the set "Opening and closing"
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Presentation Templates"), from)) << run.Log().mid(from).toStdString();
    PointAt(QPoint(100, 600)); // off the panes, on the help
    // The name's letters: the last 45 pixels of the drop-down's text, which ends 32 pixels left of
    // the icon (its arrow between), over the icon's 20 rows; waited for (the name shows after the
    // page switch).
    QImage shot;
    QRect letters;
    int light = 0;
    const bool shown = WaitUntil([&] {
        shot = Shot(QStringLiteral("name_over_dark_rows"));
        const QPoint icon = IconIn(shot, kTemplatesTop);
        if (icon.x() < 0)
            return false;
        letters = QRect(icon.x() - 2 - 32 - 45, icon.y() - 2, 45, 20);
        light = 0;
        for (int y = letters.top(); y <= letters.bottom(); ++y)
            for (int x = letters.left(); x <= letters.right(); ++x)
                light += qGray(shot.pixel(x, y)) > 220;
        return light >= 15;
    }, 30000);
    ASSERT_TRUE(shown) << light << " light pixels where the name shows (featureset_e2e_name_over_dark_rows.png)";
    // The band: the rows there above and below the letters (and their soft edges). Darkened by
    // three quarters, even white behind it is 63 at most.
    int first = -1, last = -1;
    for (int y = letters.top(); y <= letters.bottom(); ++y)
        for (int x = letters.left(); x <= letters.right(); ++x)
            if (qGray(shot.pixel(x, y)) > 100) {
                first = first < 0 ? y : first;
                last = y;
            }
    int bandRows = 0, lightest = 0;
    for (int y = letters.top(); y <= letters.bottom(); ++y) {
        if (y >= first - 1 && y <= last + 1)
            continue;
        ++bandRows;
        for (int x = letters.left(); x <= letters.right(); ++x)
            lightest = std::max(lightest, qGray(shot.pixel(x, y)));
    }
    EXPECT_GE(bandRows, 2);
    EXPECT_LE(lightest, 64) << "the band round the name (featureset_e2e_name_over_dark_rows.png)";
}

// At twice the scale on a 1280x1024 screen each tile's name (orange on its backdrop) lies within
// its picture with room on both sides: a name cut at the tile's edge touches the pane's
// background there.
TEST_F(FeatureSetPageEndToEnd, AtScaleTwoTheTileNamesStayWholeWithinTheirTiles)
{
    run.env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    ASSERT_NO_FATAL_FAILURE(StartOnTheFeatureSets());
    PointAt(QPoint(100, 900)); // on the help pane, so that no name shows its hover colour
    // The feature-set pane in screen pixels, left of the control bar.
    const QRect pane(330, 60, 495, 700);
    const QRgb background = qRgb(0xEF, 0xEF, 0xEF);
    QImage shot;
    QList<QRect> names;
    const bool drawn = WaitUntil([&] {
        shot = Shot(QStringLiteral("scale2_names"));
        names.clear();
        // The names' pixels by column, a column gap of more than 24 pixels between two names.
        int lastColumn = -100;
        for (int x = pane.left(); x <= pane.right() && x < shot.width(); ++x)
            for (int y = pane.top(); y <= pane.bottom() && y < shot.height(); ++y) {
                if (!Near(shot.pixel(x, y), 255, 160, 0, 12))
                    continue;
                if (x - lastColumn > 24 || names.isEmpty())
                    names << QRect(x, y, 1, 1);
                else
                    names.back() |= QRect(x, y, 1, 1);
                lastColumn = x;
            }
        return names.size() == 2;
    }, 30000);
    ASSERT_TRUE(drawn) << names.size() << " names found (featureset_e2e_scale2_names.png)";
    for (const QRect &name : names) {
        SCOPED_TRACE(QStringLiteral("the name at %1,%2 %3x%4").arg(name.x()).arg(name.y()).arg(name.width()).arg(name.height()).toStdString());
        int edge = 0;
        for (int y = name.top(); y <= name.bottom(); ++y)
            for (int d = 1; d <= 10; ++d) {
                edge += Near(shot.pixel(name.left() - d, y), qRed(background), qGreen(background), qBlue(background), 3);
                edge += Near(shot.pixel(name.right() + d, y), qRed(background), qGreen(background), qBlue(background), 3);
            }
        EXPECT_EQ(edge, 0) << "the name reaches its tile's edge (featureset_e2e_scale2_names.png)";
    }
}

// At twice the scale on a 1280x1024 screen with the help pane open (a first start), the Chewing set
// shows its templates above the user's presentations in a narrow pane: every row keeps its tiles
// within the pane, wrapping them below the row's name where they do not fit beside it. A tile cut
// by the pane's scroll bar shows its picture's many colours in the pixels just left of the bar;
// rows that fit show only their own backgrounds there.
TEST_F(FeatureSetPageEndToEnd, AtScaleTwoWithTheHelpOpenTheRowsKeepTheirTilesWithinThePane)
{
    run.env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    for (const bool manager : {false, true}) {
        SCOPED_TRACE(manager ? "under openbox" : "bare");
        if (manager && !WindowManager::Available())
            continue;
        WindowManager wm(manager);
        ASSERT_EQ(wm.Running(), manager);
        // Again on the feature sets with the help, whatever the run before left.
        run.SetSettings({{QStringLiteral("CurrentPage"), QStringLiteral("7")}, {QStringLiteral("HelpShowing"), QStringLiteral("True")}});
        ASSERT_NO_FATAL_FAILURE(StartOnTheFeatureSets());
        const QString suffix = manager ? QStringLiteral("_wm") : QString();
        ASSERT_TRUE(run.Log().contains(QStringLiteral("ViewHelp: on"))) << "a first start shows the help";
        // The Chewing set's picture, right of the help pane (featureset_e2e_scale2_help*.png).
        const qsizetype from = run.Log().size();
        ClickAt(QPoint(700, 200));
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
        PointAt(QPoint(100, 900));
        // The pane's right edge: its scroll bar, light grey, left of the control column.
        QImage shot;
        int bar = -1;
        int black = 0;
        const bool drawn = WaitUntil([&] {
            shot = Shot(QStringLiteral("scale2_help_rows") + suffix);
            const int y = shot.height() * 6 / 10;
            bar = -1;
            for (int x = shot.width() * 2 / 3; x > shot.width() / 3 && bar < 0; --x) {
                const QRgb p = shot.pixel(x, y);
                if (qRed(p) >= 180 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qGray(shot.pixel(x - 1, y)) < 120)
                    bar = x;
            }
            // The tiles (black) are in.
            black = 0;
            for (int y2 = 140; y2 < shot.height() - 30; y2 += 2)
                for (int x = shot.width() / 4; x < bar; x += 2)
                    black += shot.pixel(x, y2) == qRgb(0, 0, 0);
            return bar > 0 && black > 2000;
        }, 60000);
        ASSERT_TRUE(drawn) << "no pane with tiles found (bar at " << bar << ", " << black << " black pixels)";
        // The strip of six pixels left of the bar, below the set's name in the pane's corner.
        QSet<QRgb> colours;
        for (int y = 140; y < shot.height() - 30; ++y)
            for (int x = bar - 6; x < bar; ++x)
                colours.insert(shot.pixel(x, y));
        EXPECT_LE(colours.size(), 12) << "a tile reaches the pane's scroll bar at x " << bar << " (featureset_e2e_scale2_help_rows"
                                      << suffix.toStdString() << ".png)";
        run.process->terminate();
        ASSERT_TRUE(run.process->waitForFinished(60000));
        EXPECT_EQ(run.process->exitCode(), 0);
    }
}

} // namespace
