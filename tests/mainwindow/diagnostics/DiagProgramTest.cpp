// The program as a process on the demo content with -D and the live memory read-out on: the debug
// commands are shown, the idle handler fills the read-out (build-test/shots/diag_program_debug.png),
// and the program closes in order.
#include <gtest/gtest.h>

#include "ProgramRun.h"

namespace {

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

} // namespace
