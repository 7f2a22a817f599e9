// The program as a process on the demo content. With -D and the live memory read-out on: the debug
// commands are shown, the idle handler fills the read-out (build-test/shots/diag_program_debug.png),
// "Memory usage..." is chosen from the main menu and its report box comes up
// (diag_program_memory.png), and the program closes in order. Without -D the main menu ends at
// "Close": the debug items and the session log items are not in it.
#include <gtest/gtest.h>

#include "ProgramRun.h"

namespace {

// Up presses from the end of the main menu to "Memory usage..." under -D.
constexpr int kUpToMemoryUsage = 12;

// The visible windows of the program's process (the main window, its native children, an open
// menu or box).
QStringList VisibleWindows(const ProgramRun &run)
{
    return ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), QString::number(run.process->processId()), QStringLiteral("--class"),
                                QStringLiteral("Plendo")})
        .split(u'\n', Qt::SkipEmptyParts);
}

// A visible window of the process that is not among those given; empty while none is.
QString NewWindow(const ProgramRun &run, const QStringList &before)
{
    for (const QString &w : VisibleWindows(run))
        if (!before.contains(w))
            return w;
    return QString();
}

// Opens the main menu with a click on its button (the top left one of the control bar, in the
// window's first layout). The keys that follow reach the menu once it is up: the program takes its
// input in order and hands keys to an open menu.
void OpenMainMenu(const ProgramRun &run) { run.Click(879, 44); }

void Keys(const QString &key, int times)
{
    for (int i = 0; i < times; ++i)
        ProgramRun::Xdotool({QStringLiteral("key"), key});
}

TEST(DiagnosticsProgram, DebugLevelShowsTheDebugCommandsAndTheReadOut)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program runs on an X server";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start({QStringLiteral("--OPTION=MemoryStatus=True")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().right(2000).toStdString();
    const QString log = run.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("AdjustDebugMenus: aDebugShowXML aDebugShow aSessionLogSaveAs aSessionlogSave "
                                            "aSessionLogOpen aViewFile aMovieInfo aSupportLibraryInfo aMemoryUsage "
                                            "aMovieDebugInfo aWindowInfo aException")))
        << log.right(4000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Seam: AdjustDebugMenus")));
    EXPECT_FALSE(log.contains(QStringLiteral("Seam: PlendoIdle")));
    EXPECT_FALSE(run.Window().isEmpty());
    ProgramRun::Shot(QStringLiteral("diag_program_debug.png"));
    run.process->terminate();
    EXPECT_TRUE(run.process->waitForFinished(60000));
    EXPECT_TRUE(run.Log().contains(QStringLiteral("FormClose - end")));
}

// The main menu through Alt+M, its "Memory usage..." item and the report box.
TEST(DiagnosticsProgram, DebugLevelOpensMemoryUsageFromTheMainMenu)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program runs on an X server";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().right(2000).toStdString();
    ASSERT_FALSE(run.Window().isEmpty());

    // "Memory usage..." from the main menu: from the menu's end upwards past "Clear session log",
    // the three session log commands and the seven debug commands below it.
    run.FocusOffSearch();
    const QStringList before = VisibleWindows(run);
    OpenMainMenu(run);
    Keys(QStringLiteral("Up"), kUpToMemoryUsage);
    ProgramRun::Shot(QStringLiteral("diag_program_menu_debug.png"));
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QString box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = NewWindow(run, before)).isEmpty(); }, 60000))
        << "no report box came up" << run.Log().right(2000).toStdString();
    ProgramRun::Shot(QStringLiteral("diag_program_memory.png"));
    // A box, not the main window nor the menu: the menu closed when the item was chosen.
    EXPECT_NE(box, run.Window());
    EXPECT_TRUE(run.process->state() == QProcess::Running);
    // The box is closed with its key; the program goes on.
    ProgramRun::Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(WaitUntil([&] { return NewWindow(run, before).isEmpty(); }, 60000)) << "the report box stayed";
    EXPECT_TRUE(run.process->state() == QProcess::Running);

    run.process->terminate();
    EXPECT_TRUE(run.process->waitForFinished(60000));
    EXPECT_TRUE(run.Log().contains(QStringLiteral("FormClose - end")));
}

// Without -D the debug items are not in the main menu: "Close" is its last item.
TEST(DiagnosticsProgram, WithoutDebugLevelTheMainMenuEndsAtClose)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the program runs on an X server";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.StartWith({QStringLiteral("--Logging"), QStringLiteral("--SuppressSplashScreen"), QStringLiteral("-P"), run.Run()}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().right(2000).toStdString();
    EXPECT_FALSE(run.Log().contains(QStringLiteral("AdjustDebugMenus: ")));
    ASSERT_FALSE(run.Window().isEmpty());

    // The last item shown is "Close": choosing it ends the program in order.
    run.FocusOffSearch();
    OpenMainMenu(run);
    Keys(QStringLiteral("Up"), 1);
    ProgramRun::Shot(QStringLiteral("diag_program_menu_plain.png"));
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(run.process->waitForFinished(120000)) << run.Log().right(2000).toStdString();
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(run.Log().contains(QStringLiteral("FormClose - end")));
}

} // namespace
