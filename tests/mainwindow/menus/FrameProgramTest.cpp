// The main window's frame through the real program under a user's mouse and keys (xdotool), on a
// bare X server and under openbox: the menu button after Escape closed its menu, the keys after
// the window's activation and the search box's Escape beside the help, the search box's clear
// button, the "i" and "?" buttons' lights, the keys back at the window once a search ended, and
// the what's-new viewer closed without "Got it" or ended with the program.
// Screenshots go under shots/ (frame_*.png).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QImage>
#include <QMap>

#include "ProgramRun.h"
#include "WindowManager.h"

namespace frametest {

// The control column's buttons stand in its top row, centred in the column at the window's right
// edge: "i" in the middle, the menu button left of it, "?" right of it (shots/frame_buttons*.png).
constexpr int kInfoFromRight = 116;
constexpr int kButtonPitch = 28;
constexpr int kButtonY = 44;
// The search box in the title bar ends left of the column; its clear button stands left of its
// search button (shots/frame_search*.png).
constexpr int kSearchRightFromRight = 228;
constexpr int kClearLeftFromSearchRight = 44;

const QRgb kLit = qRgb(221, 163, 40);
const QRgb kSearchFace = qRgb(205, 205, 205);

QPoint InfoButton(const QSize &window) { return {window.width() - kInfoFromRight, kButtonY}; }
QPoint MenuButton(const QSize &window) { return InfoButton(window) - QPoint(kButtonPitch, 0); }
QPoint HelpButton(const QSize &window) { return InfoButton(window) + QPoint(kButtonPitch, 0); }

// Whether a button of the column shows lit: its face in the light colour.
bool Lit(const QImage &shot, QPoint centre)
{
    int lit = 0;
    for (int y = centre.y() - 8; y <= centre.y() + 8; ++y)
        for (int x = centre.x() - 10; x <= centre.x() + 10; ++x)
            lit += shot.valid(x, y) && shot.pixel(x, y) == kLit;
    return lit > 60;
}

// Whether the search box shows its clear button: the place left of the search button is not
// all the box's face.
bool ClearButtonShown(const QImage &shot)
{
    const QRect place(shot.width() - kSearchRightFromRight - kClearLeftFromSearchRight, 8, 18, 13);
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
            if (shot.valid(x, y) && shot.pixel(x, y) != kSearchFace)
                return true;
    return false;
}


class FrameProgram : public ::testing::TestWithParam<bool> {
protected:
    bool Manager() const { return GetParam(); }
    QString Shot(const char *name) const
    {
        return QStringLiteral("frame_") + QString::fromLatin1(name) + (Manager() ? QStringLiteral("_wm") : QString()) + QStringLiteral(".png");
    }
    bool CanRun() const { return ProgramRun::CanDrive() && (!Manager() || WindowManager::Available()); }

    // A window manager for the test when it asks for one.
    void SetUp() override
    {
        if (!CanRun())
            GTEST_SKIP() << "needs an X server, xdotool and openbox";
        wm = std::make_unique<WindowManager>(Manager());
        ASSERT_EQ(wm->Running(), Manager());
        ASSERT_TRUE(run.IsValid());
    }

    // Starts the program and gives its window the keyboard as a user does.
    void StartAndActivate(const QStringList &extra = {})
    {
        ASSERT_TRUE(run.Start(extra));
        ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
        window = run.Window();
        ASSERT_FALSE(window.isEmpty());
        WindowManager::Focus(window, Manager());
    }

    // The run (its program) ends before the window manager.
    std::unique_ptr<WindowManager> wm;
    ProgramRun run;
    QString window;
};

// Escape closes the main menu while the pointer rests on the menu button: the button goes up, so
// that one click opens the menu again. A click on the button while its menu is open closes it.
TEST_P(FrameProgram, OneClickOpensTheMenuAfterEscapeClosedIt)
{
    ASSERT_NO_FATAL_FAILURE(StartAndActivate());
    const QPoint at = MenuButton(ProgramRun::Geometry(window).size());
    const auto clickMenuButton = [&] { ProgramRun::ClickIn(window, at.x(), at.y()); };

    for (int round = 0; round < 2; ++round) {
        const QMap<QString, int> before = ShownWindows(run);
        clickMenuButton();
        QString menu;
        ASSERT_TRUE(WaitUntil([&] { return !(menu = NewTallWindow(run, before)).isEmpty(); }, 60000))
            << "round " << round << ": the click did not open the menu (" << Shot("menu_button").toStdString() << ")";
        ProgramRun::Shot(Shot(round == 0 ? "menu_open" : "menu_open_again"));
        // The menu has the keyboard: Escape closes it, the pointer stays on the button.
        ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(WaitUntil([&] { return !ShownWindows(run).contains(menu); }, 60000)) << "round " << round;
    }
    ProgramRun::Shot(Shot("menu_button"));

    // Open, then closed by a click on the button itself: it does not open again at once.
    QMap<QString, int> before = ShownWindows(run);
    clickMenuButton();
    QString menu;
    ASSERT_TRUE(WaitUntil([&] { return !(menu = NewTallWindow(run, before)).isEmpty(); }, 60000));
    clickMenuButton();
    ASSERT_TRUE(WaitUntil([&] { return !ShownWindows(run).contains(menu); }, 60000));
    // ... and the next click opens it.
    before = ShownWindows(run);
    clickMenuButton();
    ASSERT_TRUE(WaitUntil([&] { return !NewTallWindow(run, before).isEmpty(); }, 60000));
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Escape")});

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
}

// After the start and the window's activation the search box does not have the keys: typed text
// goes into it only once the user went to it (its key, Ctrl+F). Its clear button shows with text
// only. With text in the box the first Escape ends the search and leaves the help shown; the
// next Escape closes the help.
TEST_P(FrameProgram, TheSearchBoxTakesTheKeysOnlyWhenTheUserGoesToIt)
{
    // A new user's start shows the help.
    run.SetSettings({{QStringLiteral("HelpShowing"), QStringLiteral("True")}});
    ASSERT_NO_FATAL_FAILURE(StartAndActivate());
    ASSERT_TRUE(run.Log().contains(QStringLiteral("ViewHelp: on"))) << run.Log().toStdString();

    // A letter typed now is not the box's ...
    ProgramRun::Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("q")});
    // ... the box's key gives it the keys; empty, it shows no clear button.
    qsizetype from = run.Log().size();
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")});
    ProgramRun::Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("chew")});
    // The search runs a moment after the typing; the box keeps the keys meanwhile.
    ASSERT_TRUE(WaitUntil([&] {
        const QString log = run.Log().mid(from);
        return log.contains(QStringLiteral("Title: Search found")) || log.contains(QStringLiteral("Title: Sorry"));
    }, 60000)) << run.Log().mid(from).toStdString();
    ProgramRun::Shot(Shot("search_typed"));
    EXPECT_TRUE(run.Log().mid(from).contains(QStringLiteral("Title: Search found")))
        << "the box got more than \"chew\": a key typed before Ctrl+F went into it\n" << run.Log().mid(from).toStdString();
    // The search ran with text in the box: its clear button shows.
    EXPECT_TRUE(WaitUntil([&] { return ClearButtonShown(ProgramRun::WindowImage(window)); }, 30000)) << Shot("search_typed").toStdString();

    // One Escape: the search ends, the help stays.
    from = run.Log().size();
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(run.WaitLog(QStringLiteral("WMRefreshAll: 91"), from)) << run.Log().mid(from).toStdString();
    EXPECT_FALSE(run.Log().mid(from).contains(QStringLiteral("ViewHelp: off"))) << "one Escape also closed the help";
    // Still in the box, now empty: no clear button.
    EXPECT_TRUE(WaitUntil([&] { return !ClearButtonShown(ProgramRun::WindowImage(window)); }, 30000));
    ProgramRun::Shot(Shot("search_ended"));
    // The next Escape is the window's: the help closes.
    from = run.Log().size();
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(run.WaitLog(QStringLiteral("ViewHelp: off"), from)) << run.Log().mid(from).toStdString();

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
}

// A search that ends gives the keys back to the window: letters typed after Escape or Return no
// longer go into the box (the next search, from Ctrl+F, finds what it is given alone). On the main
// screen the title names the item shown again once the search has ended.
TEST_P(FrameProgram, ASearchThatEndsGivesTheKeysBackToTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartAndActivate());
    const auto keys = [](const QString &k) { ProgramRun::Xdotool({QStringLiteral("key"), k}); };
    const auto type = [](const QString &t) {
        ProgramRun::Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), t});
    };
    // The main screen with the start's item.
    qsizetype from = run.Log().size();
    keys(QStringLiteral("ctrl+m"));
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !run.LoadedMovie().isEmpty(); }, 120000));
    const QString titleLine = QStringLiteral("Title: ");
    QString itemTitle;
    ASSERT_TRUE(WaitUntil([&] {
        const QString log = run.Log();
        itemTitle = log.mid(log.lastIndexOf(titleLine)).section(QStringLiteral("\r\n"), 0, 0);
        return itemTitle.contains(QStringLiteral("[ \u2139 ]"));
    }, 60000)) << "no item's title\n" << run.Log().mid(from).toStdString();

    for (const QString &end : {QStringLiteral("Escape"), QStringLiteral("Return")}) {
        SCOPED_TRACE(end.toStdString());
        from = run.Log().size();
        keys(QStringLiteral("ctrl+f"));
        type(QStringLiteral("g"));
        ASSERT_TRUE(run.WaitLog(QStringLiteral("Title: Search found"), from)) << run.Log().mid(from).toStdString();
        from = run.Log().size();
        keys(end);
        if (end == QLatin1String("Escape")) {
            ASSERT_TRUE(run.WaitLog(QStringLiteral("WMRefreshAll: 91"), from)) << run.Log().mid(from).toStdString();
            // The item's title again, not the page's, once the emptied box's search came back.
            QString last;
            EXPECT_TRUE(WaitUntil([&] {
                const QString log = run.Log();
                last = log.mid(log.lastIndexOf(titleLine)).section(QStringLiteral("\r\n"), 0, 0);
                return run.Log().mid(from).contains(titleLine) && last == itemTitle;
            }, 60000)) << last.toStdString() << "\n" << run.Log().mid(from).toStdString();
        } else {
            ASSERT_TRUE(run.WaitLog(QStringLiteral("Title: Search found"), from)) << run.Log().mid(from).toStdString();
        }
        ProgramRun::Shot(Shot(end == QLatin1String("Escape") ? "search_escape" : "search_return"));
        // Letters now: the window's, not the box's. Then the box again (Ctrl+F), its last
        // letter taken back ("g" after Return; none after Escape) and a word: found only when
        // the box held nothing else.
        type(QStringLiteral("xq"));
        from = run.Log().size();
        keys(QStringLiteral("ctrl+f"));
        keys(QStringLiteral("BackSpace"));
        type(QStringLiteral("chew"));
        keys(QStringLiteral("Return"));
        ASSERT_TRUE(WaitUntil([&] {
            const QString log = run.Log().mid(from);
            return log.contains(QStringLiteral("Title: Search found")) || log.contains(QStringLiteral("Title: Sorry"));
        }, 60000)) << run.Log().mid(from).toStdString();
        EXPECT_FALSE(run.Log().mid(from).contains(QStringLiteral("Title: Sorry")))
            << "letters typed after the search ended went into the box\n" << run.Log().mid(from).toStdString();
        // Ended for the next round, in the box (Return gave the keys back).
        from = run.Log().size();
        keys(QStringLiteral("ctrl+f"));
        keys(QStringLiteral("Escape"));
        ASSERT_TRUE(run.WaitLog(QStringLiteral("WMRefreshAll: 91"), from)) << run.Log().mid(from).toStdString();
    }

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
}

// "i" is lit only while the information pane shows the information: not while the help takes
// its place, whichever the user asked for first; "?" is lit while the help shows.
TEST_P(FrameProgram, TheInformationButtonIsLitOnlyWhileTheInformationShows)
{
    // The information pane on, and the help shown, as the last run left them.
    run.SetSettings({{QStringLiteral("InfoPane"), QStringLiteral("True")}, {QStringLiteral("HelpShowing"), QStringLiteral("True")}});
    ASSERT_NO_FATAL_FAILURE(StartAndActivate());
    const QSize size = ProgramRun::Geometry(window).size();
    const auto lights = [&](bool info, bool help) {
        return WaitUntil([&] {
            const QImage shot = ProgramRun::WindowImage(window);
            return Lit(shot, InfoButton(size)) == info && Lit(shot, HelpButton(size)) == help;
        }, 30000);
    };
    EXPECT_TRUE(lights(false, true)) << Shot("buttons_help").toStdString();
    ProgramRun::Shot(Shot("buttons_help"));

    // The animations page with its item, the help closed: the information shows, "i" is lit.
    qsizetype from = run.Log().size();
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
    from = run.Log().size();
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("F1")});
    ASSERT_TRUE(run.WaitLog(QStringLiteral("ViewHelp: off"), from)) << run.Log().mid(from).toStdString();
    EXPECT_TRUE(lights(true, false)) << Shot("buttons_info").toStdString();
    ProgramRun::Shot(Shot("buttons_info"));

    // Help again over the information: only "?" is lit; a click on "i" brings the information back.
    from = run.Log().size();
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("F1")});
    ASSERT_TRUE(run.WaitLog(QStringLiteral("ViewHelp: on"), from)) << run.Log().mid(from).toStdString();
    EXPECT_TRUE(lights(false, true)) << Shot("buttons_help_again").toStdString();
    ProgramRun::Shot(Shot("buttons_help_again"));
    from = run.Log().size();
    ProgramRun::ClickIn(window, InfoButton(size).x(), InfoButton(size).y());
    ASSERT_TRUE(run.WaitLog(QStringLiteral("ViewHelp: off"), from)) << run.Log().mid(from).toStdString();
    EXPECT_TRUE(lights(true, false)) << Shot("buttons_info_again").toStdString();

    // The information pane is still wanted at the next start.
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
    EXPECT_EQ(run.Setting(QStringLiteral("InfoPane")).toString().toLower(), QStringLiteral("true"));
}

INSTANTIATE_TEST_SUITE_P(BareAndManaged, FrameProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "WithWindowManager" : "BareServer"; });

// The what's-new viewer closed without "Got it" (Escape, its close button "X", the window
// manager's close), or ended with the program (the main window's own close button, bare and
// under a window manager), is not shown again at the next start.
TEST(FrameProgramWhatsNew, ClosedAnyWayItStaysClosedAtTheNextStart)
{
    struct Way {
        const char *name;
        bool manager;
        std::function<void(const ProgramRun &run, const QString &viewer)> close;
        bool endsProgram = false;
    };
    // The main window's close button, the last of its title bar's.
    const auto closeProgram = [](const ProgramRun &run, const QString &) {
        const QString main = run.Window();
        ProgramRun::ClickIn(main, ProgramRun::Geometry(main).width() - 14, 15);
    };
    const Way ways[] = {
        {"Escape", false, [](const ProgramRun &, const QString &viewer) { ProgramRun::KeysTo(viewer, QStringLiteral("Escape")); }},
        {"X", false,
         [](const ProgramRun &, const QString &viewer) {
             // The close button is the last of the viewer's top row.
             const QRect g = ProgramRun::Geometry(viewer);
             ProgramRun::ClickIn(viewer, g.width() - 20, 18);
         }},
        {"window manager", true,
         [](const ProgramRun &, const QString &viewer) {
             WindowManager::Focus(viewer, true);
             ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
         }},
        {"program closed bare", false, closeProgram, true},
        {"program closed managed", true, closeProgram, true},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        if (!ProgramRun::CanDrive() || (way.manager && !WindowManager::Available()))
            GTEST_SKIP() << "needs an X server, xdotool and openbox";
        WindowManager wm(way.manager);
        ASSERT_EQ(wm.Running(), way.manager);
        ProgramRun run;
        ASSERT_TRUE(run.IsValid());
        // Nothing read yet.
        const QString viewer = run.StartShowingWhatsNew();
        ASSERT_FALSE(viewer.isEmpty()) << run.Log().toStdString();
        ASSERT_TRUE(run.Log().contains(QStringLiteral("WhatsNew: showing ")));
        ProgramRun::Shot(QStringLiteral("frame_whatsnew_") + QString::fromLatin1(way.name).replace(u' ', u'_') + QStringLiteral(".png"));
        way.close(run, viewer);
        if (way.endsProgram) {
            ASSERT_TRUE(run.process->waitForFinished(60000)) << run.Log().right(3000).toStdString();
        } else {
            ASSERT_TRUE(WaitUntil([&] { return run.WhatsNew().isEmpty(); }, 60000)) << run.Log().toStdString();
            run.process->terminate();
            ASSERT_TRUE(run.process->waitForFinished(60000));
        }
        EXPECT_EQ(run.process->exitCode(), 0);
        EXPECT_FALSE(run.Setting(QStringLiteral("LastWhatsNew")).toString().isEmpty());

        // The next start: the form's start ends without the viewer.
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
        EXPECT_FALSE(run.Log().contains(QStringLiteral("WhatsNew: showing "))) << run.Log().toStdString();
        run.process->terminate();
        ASSERT_TRUE(run.process->waitForFinished(60000));
    }
}

} // namespace frametest
