// The program on small screens: on an X server of 1024x768 of its own, and at twice the scale on
// 1280x1024. Text that does not fit wraps between words or ends in an ellipsis: the blank row's
// placeholder, the session title in the preview, the help's heading. The screens are kept under
// build-test/shots/ (small_*.png).
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "../ProgramRun.h"

namespace {

// An X server of its own at a size (the test's own display is 1280x1024), gone with the object.
class OwnScreen {
public:
    bool Start(const QSize &size)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() || !fDir.isValid())
            return false;
        const QString file = fDir.filePath(QStringLiteral("display"));
        // -displayfd: the server picks a free display and writes it once it takes clients.
        fServer.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("exec Xvfb -displayfd 3 -screen 0 %1x%2x24 -noreset -nolisten tcp 3>\"$0\"")
                           .arg(size.width())
                           .arg(size.height()),
                       file});
        if (!fServer.waitForStarted(10000))
            return false;
        return WaitUntil([&] {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            const QByteArray n = f.readAll().trimmed();
            if (n.isEmpty())
                return false;
            display = QStringLiteral(":") + QString::fromLatin1(n);
            return true;
        }, 30000);
    }
    ~OwnScreen()
    {
        if (fServer.state() == QProcess::NotRunning)
            return;
        fServer.terminate();
        if (!fServer.waitForFinished(10000))
            fServer.kill();
        fServer.waitForFinished(10000);
    }

    QString display;

private:
    QTemporaryDir fDir;
    QProcess fServer;
};

// The last log line that begins with prefix, without it ("" when none).
QString LastLine(const QString &log, const QString &prefix)
{
    const qsizetype at = log.lastIndexOf(QStringLiteral("\n") + prefix);
    return at < 0 ? QString() : log.mid(at + 1 + prefix.size()).section(QStringLiteral("\r\n"), 0, 0);
}

// The window lies on the screen.
void ExpectOnScreen(const QString &window)
{
    const QStringList screen = ProgramRun::Xdotool({QStringLiteral("getdisplaygeometry")}).split(u' ');
    const QRect place = ProgramRun::Geometry(window);
    const QRect all(0, 0, screen.value(0).toInt(), screen.value(1).toInt());
    EXPECT_TRUE(all.contains(place)) << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
}

const QString kPlaceholder = QStringLiteral("Drag an animation or picture here to create a new Presentation.");

// On a 1024x768 screen: the blank row shows its whole placeholder text (wrapped), and a session
// title longer than the preview is wide ends in an ellipsis before its Edit button.
TEST(SmallScreen, At1024x768ThePlaceholderWrapsAndALongTitleEndsInAnEllipsis)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program is driven with xdotool on an X server";
    OwnScreen screen;
    if (!screen.Start(QSize(1024, 768)))
        GTEST_SKIP() << "no X server of 1024x768 (Xvfb) to start";
    testsupport::EnvScope scope;
    scope.Set("DISPLAY", screen.display);
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    run.env.insert(QStringLiteral("DISPLAY"), screen.display);
    // Debug level 2: the placeholder's lines as drawn go to the log.
    ASSERT_TRUE(run.Start({QStringLiteral("-D")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    const QString window = run.Window();
    ASSERT_FALSE(window.isEmpty());
    ExpectOnScreen(window);

    run.FocusOffSearch();
    const QImage before = ProgramRun::WindowImage(window);
    qsizetype from = run.Log().size();
    run.Key(QStringLiteral("ctrl+a"));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Animations"), from)) << run.Log().mid(from).toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
    // The placeholder as it is drawn once the pane has its width: the whole text, in lines.
    QString lines;
    const bool whole = WaitUntil([&] {
        const QString line = LastLine(run.Log(), QStringLiteral("Placeholder "));
        lines = line.section(QStringLiteral(": "), 1, -1);
        return lines.split(QStringLiteral(" | ")).join(u' ') == kPlaceholder;
    }, 60000);
    // The page on the screen.
    EXPECT_TRUE(WaitUntil([&] { return ProgramRun::Differing(before, ProgramRun::WindowImage(window)) > 10000; }, 60000));
    ProgramRun::Shot(QStringLiteral("small_1024_animations.png"));
    EXPECT_TRUE(whole) << "drawn: " << lines.toStdString();
    EXPECT_FALSE(lines.contains(QChar(0x2026))) << lines.toStdString();

    // A session with a title too long for the preview.
    const QString title = QStringLiteral("Follow-up examination of the lower jaw with extended chewing exercises");
    run.Key(QStringLiteral("alt+s"));
    const QString dialog = run.WindowNamed(QStringLiteral("Record Plendo Session"));
    ASSERT_FALSE(dialog.isEmpty()) << run.Log().toStdString();
    ASSERT_TRUE(ProgramRun::TypeShown(dialog, title));
    ProgramRun::KeysTo(dialog, QStringLiteral("Return"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Record Plendo Session")));
    from = run.Log().size();
    run.Key(QStringLiteral("ctrl+e"));
    QString shown;
    ASSERT_TRUE(WaitUntil([&] {
        shown = LastLine(run.Log().mid(from - 1), QStringLiteral("Session preview title: "));
        return !shown.isEmpty();
    }, 60000)) << run.Log().toStdString();
    ProgramRun::Shot(QStringLiteral("small_1024_preview.png"));
    // "<shown title> (to <its right edge>, Edit from <the button's left>)"
    static const QRegularExpression parts(QStringLiteral("^(.*) \\(to (-?\\d+), Edit from (-?\\d+)\\)$"));
    const QRegularExpressionMatch m = parts.match(shown);
    ASSERT_TRUE(m.hasMatch()) << shown.toStdString();
    EXPECT_TRUE(m.captured(1).endsWith(QChar(0x2026))) << m.captured(1).toStdString();
    EXPECT_TRUE(title.startsWith(m.captured(1).chopped(1))) << m.captured(1).toStdString();
    EXPECT_LT(m.captured(2).toInt(), m.captured(3).toInt()) << "the title runs under the Edit button";
}

// The lines of a heading in a colour (within a tolerance): each line's ink box. Rows whose
// coloured run is long and solid (a picture's band) are left out.
QList<QRect> HeadingLines(const QImage &shot, const QRect &area, QRgb colour)
{
    auto near = [colour](QRgb p) {
        return std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) + std::abs(qBlue(p) - qBlue(colour)) < 40;
    };
    QList<QRect> lines;
    bool inLine = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int left = -1, right = -1, run = 0, longest = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(shot.pixel(x, y))) {
                if (left < 0)
                    left = x;
                right = x;
                longest = std::max(longest, ++run);
            } else {
                run = 0;
            }
        }
        const bool text = left >= 0 && longest < 40;
        if (text && !inLine)
            lines.append(QRect(QPoint(left, y), QPoint(right, y)));
        else if (text)
            lines.last() = lines.last().united(QRect(QPoint(left, y), QPoint(right, y)));
        inLine = text;
    }
    return lines;
}

// At twice the scale on 1280x1024 the help shows its heading's words whole: the first line of
// "Welcome to Plendo" is at least as wide as "Welcome" at the size its letters are drawn (scaled
// by their height), where a line broken inside the word held "Welcom".
TEST(SmallScreen, AtScaleTwoTheHelpBreaksItsHeadingBetweenWords)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program runs on an X server";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    run.env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    const QString window = run.Window();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(run.WaitLog(QStringLiteral("PlendoWelcomeAndHelp.html"))) << "the help shows at the start";
    ExpectOnScreen(window);
    // The help pane lies at the left of the window; its heading in the help's own green.
    const QRect place = ProgramRun::Geometry(window);
    QList<QRect> lines;
    WaitUntil([&] {
        ProgramRun::Shot(QStringLiteral("small_scale2_help.png"));
        const QImage shot(testsupport::buildDir() + QStringLiteral("/shots/small_scale2_help.png"));
        if (shot.isNull())
            return false;
        // The pane ends where its background (#f6fbf2) ends, below the title bar.
        int right = -1;
        for (int y = place.y() + 60; y < std::min(shot.height(), place.y() + 900); y += 4)
            for (int x = place.x(); x < std::min(shot.width(), place.x() + place.width() / 2); ++x)
                if (shot.pixel(x, y) == qRgb(0xf6, 0xfb, 0xf2))
                    right = std::max(right, x);
        if (right < 0)
            return false;
        const QRect pane(place.x(), place.y() + 60, right - place.x() + 1, 600);
        lines = HeadingLines(shot, pane.intersected(shot.rect()), qRgb(0x54, 0x82, 0x35));
        return !lines.isEmpty();
    }, 60000);
    ASSERT_FALSE(lines.isEmpty()) << "no heading in small_scale2_help.png";
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPointSize(16);
    heading.setBold(true);
    const QRect welcome = QFontMetrics(heading).tightBoundingRect(QStringLiteral("Welcome"));
    const QRect first = lines.first();
    const double scale = double(first.height()) / welcome.height();
    EXPECT_GE(first.width(), 0.93 * scale * welcome.width())
        << "the heading's first line (" << first.width() << "x" << first.height() << ") is narrower than \"Welcome\" ("
        << welcome.width() << "x" << welcome.height() << " unscaled): a word is broken (small_scale2_help.png)";
}

} // namespace
