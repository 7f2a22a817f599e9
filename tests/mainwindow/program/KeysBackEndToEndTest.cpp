// The keys after a window of the program closes: the window it came from takes them again. What's
// new takes the keys at the start by itself; from then on every key goes through the X server's
// keyboard to whatever has the focus, never to a window named by the test: each dialog and window
// in turn is opened by its key, closed by its key, and the next key opens the next one, which
// shows only when the keys came back. What's new at the start, the notes (Ctrl+N), the report
// (Alt+P) with its configuration (Alt+C) and its close (Alt+L), the session log page (Alt+E), the
// options (Alt+O), the updates (Ctrl+U), the session's title (Alt+S), and from the main menu the
// about box and a question. Bare and under openbox.
#include <gtest/gtest.h>

#include <functional>

#include "ProgramRun.h"
#include "WindowManager.h"

namespace {

// Real key strokes (XTEST) to whatever has the keyboard.
void Keys(const QString &keys) { ProgramRun::Xdotool({QStringLiteral("key"), keys}); }

// The program's shown windows (top-level windows and their native children).
QStringList Shown(const ProgramRun &run)
{
    return ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                QString::number(run.process->processId()), QStringLiteral("--name"), QStringLiteral(".*")})
        .split(u'\n', Qt::SkipEmptyParts);
}

class KeysBack : public ::testing::TestWithParam<bool> {
protected:
    bool Manager() const { return GetParam(); }

    // Presses keys and waits for the window they open: one of that title, or (without a title
    // pattern) a large window that was not shown before (a menu). "" when none came.
    QString Opens(const QString &keys, const QString &pattern = {})
    {
        const QStringList before = Shown(run);
        Keys(keys);
        QString opened;
        WaitUntil([&] {
            if (!pattern.isEmpty())
                return !(opened = run.WindowMatching(pattern)).isEmpty();
            // A large one (a menu): not a tip that comes and goes meanwhile, nor a part of the
            // main window that shows meanwhile.
            for (const QString &w : Shown(run))
                if (const QRect g = ProgramRun::Geometry(w); !before.contains(w) && g.width() > 100 && g.height() > 100)
                    opened = w;
            return !opened.isEmpty();
        }, 60000);
        return opened;
    }

    // Presses keys and waits until the window has gone.
    bool Closes(const QString &window, const QString &keys)
    {
        Keys(keys);
        return WaitUntil([&] { return !Shown(run).contains(window); }, 60000);
    }

    // Presses keys and waits for the log line they lead to.
    bool Logs(const QString &keys, const QString &line)
    {
        const qsizetype from = run.Log().size();
        Keys(keys);
        return run.WaitLog(line, from);
    }

    // The main menu (Alt+M), once it shows settled (drawn, its keyboard taken), and the item of
    // that underlined letter: the window the item opens.
    QString FromTheMenu(const QString &letter, const QString &pattern = {})
    {
        const QString menu = Opens(QStringLiteral("alt+m"));
        if (menu.isEmpty()) {
            ADD_FAILURE() << "Alt+M opened no menu";
            return {};
        }
        QImage last;
        const bool settled = WaitUntil([&] {
            const QImage now = ProgramRun::WindowImage(menu);
            const bool same = !now.isNull() && now == last && now.pixel(0, 0) != now.pixel(now.width() / 2, now.height() / 2);
            last = now;
            return same;
        }, 30000);
        if (!settled) {
            ProgramRun::Shot(QStringLiteral("keys_back_menu_not_drawn.png"));
            const QRect g = ProgramRun::Geometry(menu);
            ADD_FAILURE() << "the menu was not drawn: window " << menu.toStdString() << " " << g.width() << "x" << g.height() << " at "
                          << g.x() << "," << g.y() << " (keys_back_menu_not_drawn.png)";
            return {};
        }
        return Opens(letter, pattern);
    }

    void Step(const char *what)
    {
        ProgramRun::Shot(QStringLiteral("keys_back_") + QString::fromLatin1(what) + (Manager() ? QStringLiteral("_wm") : QString()) +
                         QStringLiteral(".png"));
    }

    ProgramRun run;
};

TEST_P(KeysBack, EveryWindowHandsTheKeysBackWhenItCloses)
{
    if (!ProgramRun::CanDrive() || (Manager() && !WindowManager::Available()))
        GTEST_SKIP() << "needs an X server, xdotool and openbox";
    WindowManager wm(Manager());
    ASSERT_EQ(wm.Running(), Manager());
    ASSERT_TRUE(run.IsValid());
    // What's new is there to read: it opens over the window and takes the keys by itself.
    run.SetSettings({{QStringLiteral("LastWhatsNew"), QString()}});
    // A session records, so that its report and notes have something to show.
    ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=Client")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    // The notes need the start's first movie.
    ASSERT_TRUE(WaitUntil([&] { return !run.LoadedMovie().isEmpty(); }, 120000)) << run.Log().toStdString();
    const QString main = run.Window();
    ASSERT_FALSE(main.isEmpty());
    const QString whatsNew = run.WhatsNew();
    ASSERT_FALSE(whatsNew.isEmpty()) << run.Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return ProgramRun::ActiveWithin(whatsNew); }, 30000)) << "what's new did not take the keys";
    Step("whatsnew");
    ASSERT_TRUE(Closes(whatsNew, QStringLiteral("Escape")));

    // Each window in turn: what opens it (keys to whatever has the focus, or the main menu's
    // letter), its title, and the key that closes it. The next one opens only when the keys came
    // back to the window this one came from.
    struct Visit {
        const char *name;
        QString keys;
        bool fromMenu;
        QString title;
        QString close;
    };
    const Visit visits[] = {
        {"notes", QStringLiteral("ctrl+n"), false, QStringLiteral("^Plendo Session Notes$"), QStringLiteral("Escape")},
        {"options", QStringLiteral("alt+o"), false, QStringLiteral("^Options$"), QStringLiteral("Escape")},
        {"updates", QStringLiteral("ctrl+u"), false, QStringLiteral("^Plendo Update$"), QStringLiteral("Escape")},
        {"about", QStringLiteral("a"), true, QStringLiteral("^About"), QStringLiteral("Escape")},
        // "Clear Session Now": a question.
        {"question", QStringLiteral("s"), true, QStringLiteral("^Clear session log$"), QStringLiteral("Escape")},
    };
    for (const Visit &v : visits) {
        SCOPED_TRACE(v.name);
        const QString window = v.fromMenu ? FromTheMenu(v.keys, v.title) : Opens(v.keys, v.title);
        Step(v.name);
        ASSERT_FALSE(window.isEmpty()) << "nothing opened\n" << run.Log().right(3000).toStdString();
        ASSERT_TRUE(Closes(window, v.close));
    }

    // The report and its configuration: the configuration hands the keys back to the report,
    // whose own key (Alt+L) closes it.
    const QString report = Opens(QStringLiteral("alt+p"), QStringLiteral("^Plendo Session Report$"));
    Step("report");
    ASSERT_FALSE(report.isEmpty()) << "Alt+P opened no report";
    const QString config = Opens(QStringLiteral("alt+c"), QStringLiteral("^Plendo Session Report Configuration$"));
    ASSERT_FALSE(config.isEmpty()) << "Alt+C opened no configuration";
    ASSERT_TRUE(Closes(config, QStringLiteral("Escape")));
    ASSERT_TRUE(Closes(report, QStringLiteral("alt+l"))) << "Alt+L after the configuration did not close the report";
    ASSERT_TRUE(Logs(QStringLiteral("alt+e"), QStringLiteral("AdjustMainArea Go: "))) << "Alt+E after the report showed no page";

    // The session ends (Alt+S: its END is saved at once); a new one asks for its title.
    ASSERT_FALSE(testsupport::readFile(run.UserFile()).contains("MARKTYPE=\"END\""));
    Keys(QStringLiteral("alt+s"));
    ASSERT_TRUE(WaitUntil([&] { return testsupport::readFile(run.UserFile()).contains("MARKTYPE=\"END\""); }, 60000))
        << "Alt+S did not end the session";
    const QString title = Opens(QStringLiteral("alt+s"), QStringLiteral("^Record Plendo Session$"));
    Step("title");
    ASSERT_FALSE(title.isEmpty()) << "Alt+S opened no title";
    ASSERT_TRUE(Closes(title, QStringLiteral("Return")));

    // And the window's keys once more.
    ASSERT_TRUE(Logs(QStringLiteral("ctrl+a"), QStringLiteral("AdjustMainArea Go: Animations"))) << "Ctrl+A after the title did nothing";
    Step("end");

    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(BareAndManaged, KeysBack, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "WithWindowManager" : "BareServer"; });

} // namespace
