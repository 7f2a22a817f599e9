// The program as a process under an X server, for what shows only in the running program: the
// what's-new viewer and Escape, with and without a window manager.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "../ProgramRun.h"

namespace {

// openbox on the test's own display for as long as it lives.
class WindowManager {
public:
    bool Start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            return false;
        fProcess.start(QStringLiteral("openbox"), {});
        if (!fProcess.waitForStarted(10000))
            return false;
        // Running once it announces itself on the root window.
        return WaitUntil([] {
            QProcess p;
            p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            p.waitForFinished(10000);
            return p.readAllStandardOutput().contains("window id");
        }, 30000);
    }
    ~WindowManager()
    {
        if (fProcess.state() != QProcess::NotRunning) {
            fProcess.terminate();
            if (!fProcess.waitForFinished(10000))
                fProcess.kill();
            fProcess.waitForFinished(10000);
        }
    }

private:
    QProcess fProcess;
};

// The program's what's-new window ("" when none shows). By a pattern of its own: xdotool's
// patterns take no escaped quote.
QString WhatsNewWindow(const ProgramRun &run)
{
    return ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), QString::number(run.process->processId()), QStringLiteral("--name"),
                                QStringLiteral("^What.s New$")})
        .section(u'\n', 0, 0);
}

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
    run.SetSettings({{QStringLiteral("LastWhatsNew"), QString()}});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    QString viewer;
    ASSERT_TRUE(WaitUntil([&] { return !(viewer = WhatsNewWindow(run)).isEmpty(); }, 60000)) << run.Log().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return ProgramRun::ActiveWithin(viewer); }, 30000))
        << "active: " << ProgramRun::ActiveWindow().toStdString() << ", viewer " << viewer.toStdString();
    ProgramRun::Shot(withWindowManager ? QStringLiteral("whatsnew_escape_wm.png") : QStringLiteral("whatsnew_escape.png"));
    // The key as a user presses it: to whatever has the focus.
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(WaitUntil([&] { return WhatsNewWindow(run).isEmpty(); }, 30000));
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

} // namespace
